// Loading and saving real files: exact bytes written, what a damaged or short
// file loads and how the load names it, and a hostile header that must not
// make the reader allocate.
#include "store/store_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_save.h"
#include "tests/store/memory_store.h"
#include "tests/store/store_bytes.h"
#include "tests/support/temp_dir.h"

namespace velmora::store {
namespace {

using test_bytes::bytes;
using test_bytes::record_bytes;
using test_bytes::sample;

struct read_result {
  read_end end;
  load_outcome outcome;
  std::size_t counted = 0;
  bool count_called = false;
  std::vector<rclist_item> records;
};

class StoreFileTest : public ::testing::Test {
 protected:
  std::string put(const bytes& content) {
    const std::string path = dir_.file(test_support::unique_name("store"));
    EXPECT_TRUE(test_support::write_file(path, std::string(content.begin(), content.end())));
    return path;
  }

  read_result read(const std::string& path) {
    test_bytes::collected got;
    test_bytes::collecting_sink sink(got);
    const load_result loaded = load_store(path, sink);
    read_result out;
    out.end = loaded.report.end;
    out.outcome = loaded.outcome;
    out.count_called = got.expected.has_value();
    out.counted = got.expected.value_or(0);
    out.records = std::move(got.records);
    return out;
  }

  bytes written(const rclist& list) {
    const std::string path = dir_.file(test_support::unique_name("written"));
    EXPECT_EQ(save_store(path, list, save_options{}).outcome, save_outcome::saved);
    const std::string content = test_support::read_file(path);
    return bytes(content.begin(), content.end());
  }

  test_support::temp_dir dir_;
};

TEST_F(StoreFileTest, EmptyListIsWrittenAsTheTwelveBytesAndReadsBackEmpty) {
  rclist empty;
  const bytes image = written(empty);
  EXPECT_EQ(image, (bytes{0xDE, 0xFC, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  const read_result r = read(put(image));
  EXPECT_EQ(r.end, read_end::complete);
  EXPECT_EQ(r.outcome, load_outcome::loaded);
  EXPECT_TRUE(r.records.empty());
}

TEST_F(StoreFileTest, WrittenBytesMatchTheHandBuiltImageAndReadBackInOrder) {
  const std::vector<record_bytes> records = {sample(1, "C:\\first"), sample(2, "D:\\second"),
                                             sample(3, "C:\\first")};
  rclist list;
  for (const auto& rb : records) list.append(test_bytes::item_of(rb));
  const bytes image = written(list);
  EXPECT_EQ(image, test_bytes::image_of(records));
  const read_result r = read(put(image));
  EXPECT_EQ(r.end, read_end::complete);
  EXPECT_EQ(r.counted, 3u);
  ASSERT_EQ(r.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.records[i].path, records[i].path);
    EXPECT_EQ(r.records[i].primary_id, res_id::from_bytes(records[i].primary_id.data()));
    EXPECT_EQ(r.records[i].secondary_id, res_id::from_bytes(records[i].secondary_id.data()));
    EXPECT_EQ(r.records[i].file_size, records[i].file_size);
    EXPECT_EQ(r.records[i].status, records[i].status);
  }
}

TEST_F(StoreFileTest, AnyChangedBodyByteLoadsNothing) {
  const bytes image = test_bytes::image_of({sample(1, "C:\\a"), sample(2, "C:\\b")});
  for (std::size_t at = 8; at < image.size(); at += 7) {
    bytes damaged = image;
    damaged[at] ^= 0x20;
    const read_result r = read(put(damaged));
    EXPECT_EQ(r.end, read_end::check_failed) << at;
    EXPECT_EQ(r.outcome, load_outcome::damaged) << at;
    EXPECT_TRUE(r.records.empty());
  }
}

TEST_F(StoreFileTest, VersionAndTrailingBytesAreIgnored) {
  bytes image = test_bytes::image_of({sample(1, "C:\\a")});
  image[2] = 0x07;
  image[3] = 0x03;
  image.push_back(0xAA);
  image.push_back(0xBB);
  const read_result r = read(put(image));
  EXPECT_EQ(r.end, read_end::complete);
  EXPECT_EQ(r.records.size(), 1u);
}

TEST_F(StoreFileTest, ShortFilesLoadNothing) {
  const bytes image = test_bytes::image_of({sample(1, "C:\\a")});
  struct {
    const char* name;
    bytes content;
    read_end end;
    load_outcome outcome;
  } cases[] = {
      // What the version probe leaves where there was no store.
      {"zero-length file", {}, read_end::short_header, load_outcome::loaded},
      {"seven bytes", bytes(image.begin(), image.begin() + 7), read_end::short_header,
       load_outcome::damaged},
      {"header only", bytes(image.begin(), image.begin() + 8), read_end::short_body,
       load_outcome::damaged},
      {"body one byte short", bytes(image.begin(), image.end() - 1), read_end::short_body,
       load_outcome::damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const read_result r = read(put(c.content));
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_TRUE(r.records.empty());
  }
}

TEST_F(StoreFileTest, HugeBodyLengthIsFoundShortBeforeAnyAllocation) {
  // 0xFFFFFFF0 bytes claimed by a 20-byte file: the reader must compare with
  // the file's size first (an attempt to set aside 4 GiB would fail under the
  // address sanitizer, and could succeed and thrash elsewhere).
  bytes image = {0x00, 0x00, 0x00, 0x01, 0xF0, 0xFF, 0xFF, 0xFF};
  image.resize(20, 0);
  const read_result r = read(put(image));
  EXPECT_EQ(r.end, read_end::short_body);
  EXPECT_FALSE(r.count_called) << "nothing is sized for a body the file does not hold";
  EXPECT_TRUE(r.records.empty());
}

TEST_F(StoreFileTest, DamagedCountsKeepWhatWasDecodedAndCapTheReservation) {
  // record_count says 2^32-1 but the body holds one record: the count handed
  // for reserving is what the body can hold, and the one record loads.
  const bytes image = test_bytes::image_of(test_bytes::body_of(0xFFFFFFFF, {sample(1, "C:\\a")}));
  const read_result r = read(put(image));
  EXPECT_EQ(r.end, read_end::truncated);
  EXPECT_EQ(r.outcome, load_outcome::damaged);
  EXPECT_TRUE(r.count_called);
  EXPECT_EQ(r.counted, 1u);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].path, "C:\\a");
}

TEST_F(StoreFileTest, BodyShorterThanItsCountField) {
  for (std::size_t length = 0; length < 4; ++length) {
    const bytes image = test_bytes::image_of(bytes(length, 0x01));
    const read_result r = read(put(image));
    EXPECT_EQ(r.end, read_end::truncated) << length;
    EXPECT_TRUE(r.records.empty());
  }
}

TEST_F(StoreFileTest, PathLengthLimitEndsDecoding) {
  const read_result longest = read(put(test_bytes::image_of({sample(1, std::string(259, 'x'))})));
  EXPECT_EQ(longest.end, read_end::complete);
  ASSERT_EQ(longest.records.size(), 1u);
  EXPECT_EQ(longest.records[0].path.size(), 259u);

  const read_result cut = read(put(test_bytes::image_of(
      {sample(1, "C:\\a"), sample(2, std::string(260, 'y')), sample(3, "C:\\c")})));
  EXPECT_EQ(cut.end, read_end::path_too_long);
  EXPECT_EQ(cut.outcome, load_outcome::damaged) << "kept, with the records before the stop";
  ASSERT_EQ(cut.records.size(), 1u);
  EXPECT_EQ(cut.records[0].path, "C:\\a");
}

TEST_F(StoreFileTest, ZeroByteInsideAPathIsKept) {
  const std::string path("C:\\a\0b", 6);
  const read_result r = read(put(test_bytes::image_of({sample(1, path)})));
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].path, path);
}

}  // namespace
}  // namespace velmora::store
