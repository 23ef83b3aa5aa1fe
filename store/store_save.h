// Saving the store file: the one way from records to disk, for the manager
// and for the import tool.
//
// Truncating the store and rewriting it in place leaves a short file or a
// zeroed header when the process dies or the machine loses power in between;
// the next load reads that as an empty list and the next save makes the loss
// permanent. So the new image goes to a temporary file beside the store, is
// committed to the disk, given the store's owner and mode, and then replaces
// the store in one step: a reader sees the old file or the new one, never a
// part of either.
//
// The save writes in place only for a lasting reason: no temporary file can
// be made beside the store (a directory that this process may not write,
// while the store itself it may), or the replacement could not carry the
// store's owner. Then it first extends the file to the new image's size, so
// that a full disk or a file-size limit fails before a byte is touched; the
// body goes down before the header, which lands last. A process killed in the
// middle of that rewrite still leaves a file whose check fails.
//
// A save never writes what this process could not have written in place: a
// store that it may not open for writing (read-only, another user's, not a
// regular file) is left alone, and the save fails.
//
// Every file that a save makes beside the store carries the save's token in
// its name (see store_names.h), and the saver holds the token's mark
// (platform::save_mark) from before it makes the first of them until it is
// done: a process that finds them tells a live saver's files from a dead
// one's by the mark, never by a process id that the system may have given to
// another process since.
#ifndef VELMORA_STORE_STORE_SAVE_H
#define VELMORA_STORE_STORE_SAVE_H

#include <array>
#include <cstdint>
#include <string>

#include "platform/file_ops.h"
#include "platform/file_types.h"
#include "store/rclist.h"
#include "store/store_format.h"
#include "store/store_leftovers.h"
#include "store/store_names.h"
#include "store/store_writer.h"

namespace velmora::store {

enum class save_outcome {
  saved,        // the store holds the image, durably
  not_durable,  // the store holds the image, but its directory could not be
                // synced: a power loss may still bring the old file back
  refused,      // the store may not be written by this process; untouched
  failed,       // writing failed (disk full, an I/O error, the replace
                // refused); the store is as it was, except after a rewrite in
                // place that failed after its reservation (in_place is set):
                // then it may hold neither list
};

// Moves a written temporary file over the store (tests replace it to refuse
// the step or to end the process exactly there).
using replace_step = platform::replace_result (*)(const std::string& source,
                                                  const std::string& target);

struct save_options {
  // Keep what the store holds now as "<store>.damaged" (one copy, replacing
  // an older one) before it is replaced. Where this process may write the
  // store but not its directory, the copy goes to the temporary directory
  // instead (see save_result::damaged_copy).
  bool keep_damaged_copy = false;
  // Look through the store's directory first for what savers that died left
  // there (their temporary files, an old store still aside) and remove it.
  bool remove_leftovers = true;
  replace_step replace = &platform::replace_file;
};

struct save_result {
  save_outcome outcome = save_outcome::failed;
  bool in_place = false;       // written in place (see above)
  platform::file_error error;  // why it was refused or failed, where the system said
  std::array<std::uint8_t, header_size> header{};  // of the image written
  std::string damaged_copy;  // where the damaged store's copy was kept, if one was
};

// How long a refused replacement is tried again before the save fails.
// Virus scanners, indexers and backup tools open a freshly written file for
// a moment, often without sharing delete access, and the replace is refused
// while they hold it; such holds last tens to hundreds of milliseconds. So
// the pauses double from replace_first_pause_ms up to
// replace_longest_pause_ms, about one second in all, and a hold that outlasts
// that is taken for a lasting refusal: the save fails, and the list stays
// unsaved for the next one. The retries belong to the save's writing of the
// file, which its caller runs without holding what lookups need.
inline constexpr int replace_tries = 11;
inline constexpr unsigned replace_first_pause_ms = 2;
inline constexpr unsigned replace_longest_pause_ms = 250;
// The pause before try `attempt` (1 to replace_tries - 1; the first try,
// 0, has none).
constexpr unsigned replace_pause_ms(int attempt) {
  unsigned pause = replace_first_pause_ms;
  for (int n = 1; n < attempt && pause < replace_longest_pause_ms; ++n) pause *= 2;
  return pause < replace_longest_pause_ms ? pause : replace_longest_pause_ms;
}
constexpr unsigned replace_window_ms() {
  unsigned total = 0;
  for (int attempt = 1; attempt < replace_tries; ++attempt) total += replace_pause_ms(attempt);
  return total;
}
static_assert(replace_window_ms() >= 900 && replace_window_ms() <= 1100,
              "about one second of retries in all");

// Writes the whole of `records` to the store at `path` (or, for a symbolic
// link, to the file it leads to, where platform::resolve_links follows it;
// a link it would not follow refuses the save). Whatever the outcome, no
// temporary file of this save is left behind; with remove_leftovers, the
// files of savers that died are removed too.
save_result save_store(const std::string& path, record_pieces& records,
                       const save_options& options);
// The same for a list that nobody changes meanwhile.
save_result save_store(const std::string& path, const rclist& records, const save_options& options);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_SAVE_H
