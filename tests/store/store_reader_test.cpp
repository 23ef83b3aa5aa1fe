// The reader's own rules over bytes in memory: a failing input is not a
// short file, a hostile count sizes nothing, a list that does not fit ends
// the read without an exception, and a failed check still lets the records
// that decode be seen (what salvage builds on).
#include "store/store_reader.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "tests/store/memory_store.h"
#include "tests/store/store_bytes.h"

namespace velmora::store {
namespace {

using test_bytes::bytes;
using test_bytes::record_bytes;
using test_bytes::sample;

TEST(StoreReader, AnErrorWhileReadingIsNotAShortFile) {
  const bytes image = test_bytes::image_of({sample(1, "C:\\a"), sample(2, "C:\\b")});
  for (const std::size_t fail_at :
       {std::size_t{0}, std::size_t{5}, std::size_t{8}, image.size() - 1}) {
    SCOPED_TRACE(fail_at);
    const test_bytes::collected got = test_bytes::read_image(image, fail_at);
    EXPECT_EQ(got.report.end, read_end::read_failed);
    EXPECT_TRUE(got.records.empty());
  }
}

TEST(StoreReader, RecordsReachTheSinkBeforeTheCheckIsKnown) {
  bytes image = test_bytes::image_of({sample(1, "C:\\a"), sample(2, "C:\\b")});
  image[0] ^= 0x01;  // the stored check
  test_bytes::collected got;
  test_bytes::memory_input input(image);
  test_bytes::collecting_sink sink(got);
  const read_report report = read_store(input, sink);
  EXPECT_EQ(report.end, read_end::check_failed);
  EXPECT_FALSE(records_usable(report));
  EXPECT_EQ(report.records_decoded, 2u);
  EXPECT_EQ(got.records.size(), 2u) << "decoded, for a salvage; a load drops them";
  EXPECT_EQ(report.decoding, decode_end::complete);
}

TEST(StoreReader, TheAnnouncedCountIsWhatTheBodyCanHold) {
  const test_bytes::collected got = test_bytes::read_image(
      test_bytes::image_of(test_bytes::body_of(0xFFFFFFFF, {sample(1, "C:\\a")})));
  ASSERT_TRUE(got.expected.has_value());
  EXPECT_EQ(*got.expected, 1u);
  EXPECT_EQ(got.report.record_count, 0xFFFFFFFFu);
  EXPECT_EQ(got.report.end, read_end::truncated);
}

TEST(StoreReader, ReportSaysWhereDecodingStopped) {
  const record_bytes a = sample(1, "C:\\a");
  const bytes image =
      test_bytes::image_of({a, sample(2, std::string(300, 'x')), sample(3, "C:\\c")});
  const test_bytes::collected got = test_bytes::read_image(image);
  EXPECT_EQ(got.report.end, read_end::path_too_long);
  EXPECT_EQ(got.report.decoded_to, 4 + record_fixed_size + a.path.size());
  EXPECT_EQ(got.report.body_bytes_read, image.size() - header_size) << "the check covers it all";
  EXPECT_EQ(got.records.size(), 1u);
}

// A sink that runs out of memory at its n-th record.
class exhausted_sink final : public record_sink {
 public:
  explicit exhausted_sink(int allowed) : allowed_(allowed) {}
  void begin() override {}
  void expect(std::size_t) override {}
  void add(rclist_item&&) override {
    if (allowed_-- == 0) throw std::bad_alloc();
  }

 private:
  int allowed_;
};

TEST(StoreReader, AListThatDoesNotFitEndsTheReadWithoutAnException) {
  const bytes image = test_bytes::image_of({sample(1, "C:\\a"), sample(2, "C:\\b")});
  test_bytes::memory_input input(image);
  exhausted_sink sink(1);
  read_report report;
  EXPECT_NO_THROW(report = read_store(input, sink));
  EXPECT_EQ(report.end, read_end::too_large);
  EXPECT_FALSE(records_usable(report));
}

}  // namespace
}  // namespace velmora::store
