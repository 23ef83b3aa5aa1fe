// Crash-safe rewriting of the store file.
//
// Truncating the store and rewriting it in place leaves a short file or a
// zeroed header when the process dies or the machine loses power in between;
// the next load reads that as an empty list and the next save makes the loss
// permanent. So the new image goes to a temporary file beside the store, is
// committed to the disk, and then replaces the store in one step: a reader
// sees the old file or the new one, never a part of either.
#ifndef VELMORA_STORE_STORE_REPLACE_H
#define VELMORA_STORE_STORE_REPLACE_H

#include <array>
#include <cstdint>
#include <string>

#include "store/rclist.h"
#include "store/store_format.h"

namespace velmora::store {

enum class replace_outcome {
  replaced,      // the store file now holds the image
  no_temporary,  // no temporary file could be created beside the store
  write_failed,  // writing or committing the temporary file failed
  refused,       // the replacement was refused on every try
};

// Moves `source` over `target` in one step; false, changing nothing, when refused.
using replace_function = bool (*)(const std::string& source, const std::string& target);

// Tries and pause between refused replacements (another process holding the
// store open, a virus scanner) before the caller falls back to an in-place write.
inline constexpr int replace_tries = 4;
inline constexpr unsigned replace_pause_ms = 3;

// Writes the file image of `records` to "<store_path>.<process id>.<n>.tmp"
// (n from `counter`, which advances), commits it and replaces the store with
// it; puts the image's header into `header`. Whatever the outcome, no
// temporary file is left behind.
replace_outcome replace_store_file(const std::string& store_path, const rclist& records,
                                   std::uint32_t& counter, replace_function replace,
                                   std::array<std::uint8_t, header_size>& header);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_REPLACE_H
