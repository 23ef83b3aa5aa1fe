// Loading the store file: what a reload of the manager, the inspector and the
// salvage tool all do to get records out of a path, and what they learn.
//
// The attributes that a load remembers are those of the very file it read,
// taken from its open stream before and after the read: a replace by another
// process after the read then shows as a change at the next look, and a
// rewrite in place during the read (the same file growing, shrinking or
// getting a new header) makes the load read again.
#ifndef VELMORA_STORE_STORE_LOAD_H
#define VELMORA_STORE_STORE_LOAD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_types.h"
#include "store/store_format.h"
#include "store/store_reader.h"

namespace velmora::store {

enum class load_outcome {
  loaded,      // a whole, checked store (an empty file counts as an empty store)
  absent,      // no file at the path
  unreadable,  // a file is there but could not be opened or read: a passing
               // failure (a read, a size query or a seek that failed, a list
               // too large for this process's memory), or one this process
               // cannot get past (no right to it, not a regular file); nothing
               // is known of what it holds
  damaged,     // read whole, but short, failing its check, undecodable to its
               // end, or with a header that its body cannot match
};

struct load_result {
  load_outcome outcome = load_outcome::absent;
  read_report report;
  platform::file_error error;  // why the file could not be opened (absent, unreadable)
  // Of the file read (loaded and damaged): its attributes before the read,
  // equal to those after it, and its first bytes as they were then (how
  // many: nothing when no read of the file got that far).
  platform::file_attributes attributes;
  std::array<std::uint8_t, header_size> head{};
  std::optional<std::size_t> head_length;
};

// Tries of a read during which the file kept changing, before it counts as
// unreadable for this load; and as many opens and reads of a file that could
// not be read for a reason that may pass at once (an I/O error, no
// descriptors left, a failed read, seek or size query).
inline constexpr int load_tries = 4;

// How load_store opens the file: a manager opens it for reading and writing,
// as a store that it may not write is one that it does not load; the tools
// that only look at a file open it for reading.
enum class load_access { read_write, read_only };

// Reads the store at `path` into `sink`. The sink's records are to be kept
// for `loaded`, and for `damaged` only where records_usable(report) (a store
// whose decoding stopped early keeps what came before); the sink is emptied
// otherwise.
load_result load_store(const std::string& path, record_sink& sink,
                       load_access access = load_access::read_write);

// Reads the store at `path` for reading only, as load_store does, but leaves
// the sink every record that decodes, in file order, whether or not the
// check passes, and of a body cut short every whole record that the file
// still holds: what can be salvaged from a damaged store.
load_result read_every_record(const std::string& path, record_sink& sink);

// Whether the records of a damaged load stay (see load_store).
inline bool keeps_records(const load_result& result) noexcept {
  return result.outcome == load_outcome::loaded ||
         (result.outcome == load_outcome::damaged && records_usable(result.report));
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_LOAD_H
