// The one rule for a record's file: what a reload keeps and what is offered.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/file_types.h"
#include "store/file_check.h"
#include "tests/support/temp_dir.h"

namespace velmora::store {
namespace {

using platform::no_file_size;

// What the look found: an entry of `size`, nothing there, or nothing it
// could tell (a directory on the way that may not be searched, say).
platform::file_size_answer found(std::uint64_t size) {
  platform::file_size_answer answer;
  answer.what = platform::file_size_answer::kind::found;
  answer.size = size;
  return answer;
}
const platform::file_size_answer nothing;
platform::file_size_answer cannot_tell() {
  platform::file_size_answer answer;
  answer.what = platform::file_size_answer::kind::unknown;
  answer.error = 13;
  return answer;
}

TEST(FileCheck, AReloadComparesTheSizesAloneAndOnlyAFoundFileIsOffered) {
  struct {
    const char* name;
    std::uint64_t recorded;
    platform::file_size_answer on_disk;
    bool found, reload_keeps, offered;
  } const cases[] = {
      {"present with its size", 10, found(10), true, true, true},
      {"present, empty", 0, found(0), true, true, true},
      {"grown", 10, found(11), true, false, false},
      {"shrunk", 10, found(9), true, false, false},
      {"missing", 10, nothing, false, false, false},
      {"missing, recorded as 0", 0, nothing, false, false, false},
      // The search's "nothing" equals an all-bits-set size: the reload keeps
      // the record, but nothing is there to offer.
      {"missing, all bits set", no_file_size, nothing, false, true, false},
      {"present, all bits set recorded", no_file_size, found(10), true, false, false},
      // A look that could not tell proves nothing gone: kept, never offered.
      {"cannot tell", 10, cannot_tell(), false, true, false},
      {"cannot tell, recorded as 0", 0, cannot_tell(), false, true, false},
      {"cannot tell, all bits set", no_file_size, cannot_tell(), false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const file_check check = check_file(c.recorded, c.on_disk);
    EXPECT_EQ(check.disk_size, c.on_disk.size);
    EXPECT_EQ(check.found, c.found);
    EXPECT_EQ(check.unknown, c.on_disk.what == platform::file_size_answer::kind::unknown);
    EXPECT_EQ(check.error, c.on_disk.error);
    EXPECT_EQ(check.reload_keeps, c.reload_keeps);
    EXPECT_EQ(check.offered, c.offered);
  }
}

TEST(FileCheck, OnDiskAsksTheDirectorySearch) {
  test_support::temp_dir dir;
  const std::string file = dir.file("five");
  ASSERT_TRUE(test_support::write_file(file, "12345"));
  EXPECT_TRUE(check_file_on_disk(5, file).offered);
  EXPECT_EQ(check_file_on_disk(4, file).disk_size, 5u);
  const file_check missing = check_file_on_disk(no_file_size, dir.file("none"));
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.reload_keeps);
  EXPECT_FALSE(missing.offered);
}

}  // namespace
}  // namespace velmora::store
