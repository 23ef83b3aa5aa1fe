// The one rule for what a record's file on disk means to the module: whether
// a reload that verifies keeps the record, and whether the upload side offers
// its file. The manager's reload, the upload provider and the tools that
// explain them all ask this, so that none of them works it out again.
//
// Both answers start from what the look for the entry at the record's path
// found (platform::look_up_file_size): an entry and its size, nothing there,
// or nothing it could tell (no right to search a directory on the way, a
// device error, a drive or a network path out of reach). A reload keeps a
// record when the size found equals the recorded one as a 64-bit value, and
// when the look could not tell: one failed look is no proof that the file is
// gone, and a record dropped for it would be lost at the next save, for every
// user of the store. Nothing there is the size with all 64 bits set, so a
// record of that size survives a reload while no file is there too. The
// upload side offers only a file that the look found, with exactly the
// recorded size: neither a record whose file could not be looked at, nor one
// of that size with no file.
#ifndef VELMORA_STORE_FILE_CHECK_H
#define VELMORA_STORE_FILE_CHECK_H

#include <cstdint>
#include <string>

#include "platform/file_types.h"

namespace velmora::store {

struct file_check {
  std::uint64_t disk_size = platform::no_file_size;  // the size found, or no_file_size
  bool found = false;                                // the look found an entry at the path
  bool unknown = false;                              // the look could not tell
  std::uint32_t error = 0;    // why not (platform::file_size_error_text), when unknown
  bool reload_keeps = false;  // a reload that verifies keeps the record
  bool offered = false;       // the upload side offers the file
};

// The answers for a record of `recorded_size` whose path the look answered
// with `on_disk`.
constexpr file_check check_file(std::uint64_t recorded_size,
                                const platform::file_size_answer& on_disk) noexcept {
  using kind = platform::file_size_answer::kind;
  file_check check;
  check.disk_size = on_disk.what == kind::found ? on_disk.size : platform::no_file_size;
  check.found = on_disk.what == kind::found;
  check.unknown = on_disk.what == kind::unknown;
  check.error = check.unknown ? on_disk.error : 0;
  const bool same_size = check.disk_size == recorded_size;
  check.reload_keeps = check.unknown || same_size;
  check.offered = check.found && same_size;
  return check;
}

// The same, looking for the file at `path` now.
file_check check_file_on_disk(std::uint64_t recorded_size, const std::string& path);

}  // namespace velmora::store

#endif  // VELMORA_STORE_FILE_CHECK_H
