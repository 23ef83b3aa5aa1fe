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
#ifndef VELMORA_STORE_STORE_SAVE_H
#define VELMORA_STORE_STORE_SAVE_H

#include <array>
#include <cstdint>
#include <string>

#include "platform/file_ops.h"
#include "platform/file_types.h"
#include "store/rclist.h"
#include "store/store_format.h"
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
  // an older one) before it is replaced.
  bool keep_damaged_copy = false;
  // Look through the store's directory first for what savers that died left
  // there (their temporary files, an old store still aside) and remove it.
  bool remove_leftovers = true;
  replace_step replace = &platform::replace_file;
};

struct save_result {
  save_outcome outcome = save_outcome::failed;
  bool in_place = false;           // written in place (see above)
  platform::file_error error;      // why it was refused or failed, where the system said
  std::array<std::uint8_t, header_size> header{};  // of the image written
};

// Tries and pause between refused replacements (a virus scanner holding the
// store for a moment) before the save fails.
inline constexpr int replace_tries = 4;
inline constexpr unsigned replace_pause_ms = 3;

// Writes the whole of `records` to the store at `path` (or, for a symbolic
// link, to the file it leads to). Whatever the outcome, no temporary file of
// this save is left behind; with remove_leftovers, the temporary files of
// savers that died are removed too.
save_result save_store(const std::string& path, record_pieces& records, const save_options& options);
// The same for a list that nobody changes meanwhile.
save_result save_store(const std::string& path, const rclist& records, const save_options& options);

// After a process died in the middle of a replace that moves the old store
// aside first (Windows, see platform::replace_file), there is no store and
// the old file lies aside: puts it back (the newest, when several). True when
// it did. The version probe and a save call it before they look at the
// store, a reload once it found none.
bool restore_replaced_store(const std::string& path);

// A temporary file of a save is "<store>.<process id>.<random>.tmp"; the old
// store aside during a Windows replace has platform::replaced_aside_suffix
// after that.
inline constexpr char temporary_suffix[] = ".tmp";
inline constexpr char damaged_copy_suffix[] = ".damaged";

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_SAVE_H
