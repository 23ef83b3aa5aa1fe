// A hostile header under an allocation cap: the load must compare the body
// length it claims with the file's size before it sizes anything, on every
// platform. (Without the cap a sanitizer or a 64-bit heap may simply grant a
// 4 GiB reservation, and the test would prove nothing.) The cap is this
// program's own global operator new (failing_new.h): any single allocation
// above it fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "store/store_load.h"
#include "tests/store/memory_store.h"
#include "tests/store/store_bytes.h"
#include "tests/support/failing_new.h"
#include "tests/support/temp_dir.h"

namespace velmora::store {
namespace {

// The load starts no thread: the rule runs on the test's alone.
constexpr std::size_t allocation_cap = 16u << 20;
std::size_t largest_request = 0;

bool above_cap(std::size_t size) noexcept {
  if (size > largest_request) largest_request = size;
  return size > allocation_cap;
}

TEST(StoreAllocationCap, AClaimedBodyTheFileDoesNotHoldSizesNothing) {
  // A header claiming 0xFFFFFFF0 body bytes, then a record count of 2^32-1,
  // in a file of 200 KiB: more than the reader's first piece, far less than
  // the claim, which would size room for 81 million records.
  test_bytes::bytes image = {0x00, 0x00, 0x00, 0x01, 0xF0, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  image.resize(200 * 1024, 0);
  test_support::temp_dir dir;
  const std::string path = dir.file("hostile.dat");
  ASSERT_TRUE(test_support::write_file(path, std::string(image.begin(), image.end())));
  test_bytes::collected got;
  test_bytes::collecting_sink sink(got);
  largest_request = 0;
  const load_result loaded = [&] {
    const test_support::failing_new capped(&above_cap);
    return load_store(path, sink);
  }();
  EXPECT_EQ(loaded.report.end, read_end::short_body) << "found short, not too large to hold";
  EXPECT_EQ(loaded.outcome, load_outcome::damaged);
  EXPECT_FALSE(got.expected.has_value()) << "no reservation for records the file cannot hold";
  EXPECT_GT(largest_request, 0u) << "the cap saw the load's allocations";
  EXPECT_LT(largest_request, std::size_t{1} << 20);
}

}  // namespace
}  // namespace velmora::store
