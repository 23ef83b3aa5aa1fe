// The one rule for what a record's file on disk means to the module: whether
// a reload that verifies keeps the record, and whether the upload side offers
// its file. The manager's reload, the upload provider and the tools that
// explain them all ask this, so that none of them works it out again.
//
// Both answers start from the size that a directory search finds at the
// record's path (platform::disk_file_size), which is no_file_size when the
// search finds nothing. A reload keeps a record when that size equals the
// recorded one as a 64-bit value, nothing more: so a record whose size has
// all 64 bits set survives a reload while no file is there, because the
// search's "nothing" is that very value. Such a record stays listed, but its
// file is never offered: the upload side offers only a file that the search
// found, with exactly the recorded size.
#ifndef VELMORA_STORE_FILE_CHECK_H
#define VELMORA_STORE_FILE_CHECK_H

#include <cstdint>
#include <string>

#include "platform/file_types.h"

namespace velmora::store {

struct file_check {
  std::uint64_t disk_size = platform::no_file_size;  // what the search found
  bool found = false;                                // the search found an entry at the path
  bool reload_keeps = false;                         // a reload that verifies keeps the record
  bool offered = false;                              // the upload side offers the file
};

// The answers for a record of `recorded_size` whose path the search answered
// with `disk_size`.
constexpr file_check check_file(std::uint64_t recorded_size, std::uint64_t disk_size) noexcept {
  file_check check;
  check.disk_size = disk_size;
  check.found = disk_size != platform::no_file_size;
  check.reload_keeps = disk_size == recorded_size;
  check.offered = check.found && check.reload_keeps;
  return check;
}

// The same, searching for the file at `path` now.
file_check check_file_on_disk(std::uint64_t recorded_size, const std::string& path);

}  // namespace velmora::store

#endif  // VELMORA_STORE_FILE_CHECK_H
