// The store file's bytes: the writer's image and the reader's records,
// checked against images assembled by hand from the layout.
#include "store/store_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_reader.h"
#include "store/store_writer.h"
#include "tests/store/memory_store.h"
#include "tests/store/store_bytes.h"

namespace velmora::store {
namespace {

using test_bytes::bytes;
using test_bytes::item_of;
using test_bytes::record_bytes;
using test_bytes::sample;

struct decoded {
  std::vector<rclist_item> records;
  decode_end end;
};

// The header's check passes, then the body's records.
decoded decode_image(const bytes& image) {
  EXPECT_GE(image.size(), header_size);
  const store_header header = decode_header(image.data());
  EXPECT_EQ(header.body_length, image.size() - header_size);
  test_bytes::collected got = test_bytes::read_image(image);
  EXPECT_TRUE(got.report.check_ok);
  decoded out;
  out.records = std::move(got.records);
  out.end = got.report.decoding.value_or(decode_end::truncated);
  return out;
}

void expect_same(const rclist_item& a, const rclist_item& b) {
  EXPECT_EQ(a.file_size, b.file_size);
  EXPECT_EQ(a.primary_id, b.primary_id);
  EXPECT_EQ(a.secondary_id, b.secondary_id);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.path, b.path);
}

TEST(StoreFormat, EmptyStoreIsTwelveKnownBytes) {
  const bytes expected = {0xDE, 0xFC, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  rclist empty;
  EXPECT_EQ(encode_store(empty), expected);
  EXPECT_EQ(test_bytes::image_of(std::vector<record_bytes>{}), expected);
  const decoded d = decode_image(expected);
  EXPECT_EQ(d.end, decode_end::complete);
  EXPECT_TRUE(d.records.empty());
  const store_header h = decode_header(expected.data());
  EXPECT_EQ(h.check, 0xFCDE);
  EXPECT_EQ(h.version, 0x0100);
  EXPECT_EQ(h.body_length, 4u);
}

TEST(StoreFormat, OneRecordFieldsSitAtTheirOffsets) {
  rclist list;
  rclist_item r;
  r.file_size = 0x1122334455667788ull;
  for (std::uint8_t i = 0; i < 20; ++i) {
    r.primary_id.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    r.secondary_id.bytes[i] = static_cast<std::uint8_t>(0x50 + i);
  }
  r.status = 0x3C;
  r.path = "C:\\x";
  list.append(r);
  const bytes image = encode_store(list);
  ASSERT_EQ(image.size(), 69u);
  const bytes header_tail = {0x00, 0x01, 61, 0, 0, 0};
  EXPECT_EQ(bytes(image.begin() + 2, image.begin() + 8), header_tail);
  EXPECT_EQ(bytes(image.begin() + 8, image.begin() + 12), (bytes{1, 0, 0, 0}));
  const std::size_t rec = 12;
  EXPECT_EQ(bytes(image.begin() + rec, image.begin() + rec + 8),
            (bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(image[rec + 8 + i], 0x50 + i) << "secondary_id first, at record offset 8";
    EXPECT_EQ(image[rec + 29 + i], 0xA0 + i) << "primary_id at record offset 29";
  }
  EXPECT_EQ(image[rec + 28], 0x3C);
  EXPECT_EQ(bytes(image.begin() + rec + 49, image.begin() + rec + 53), (bytes{4, 0, 0, 0}));
  EXPECT_EQ(std::string(image.begin() + rec + 53, image.end()), "C:\\x");
  // The check covers exactly the 61 body bytes.
  const auto check = static_cast<std::uint16_t>(
      ~fcs16_bytewise(fcs16_initial, image.data() + 8, 61));
  EXPECT_EQ(image[0], check & 0xFF);
  EXPECT_EQ(image[1], check >> 8);

  const decoded d = decode_image(image);
  ASSERT_EQ(d.records.size(), 1u);
  expect_same(d.records[0], r);
}

TEST(StoreFormat, HandBuiltImagesDecodeAndTheWriterReproducesThem) {
  const std::vector<record_bytes> records = {sample(1, "C:\\one"), sample(2, ""),
                                             sample(3, std::string(259, 'p')),
                                             sample(4, std::string("a\0b\0", 4))};
  const bytes image = test_bytes::image_of(records);
  const decoded d = decode_image(image);
  EXPECT_EQ(d.end, decode_end::complete);
  ASSERT_EQ(d.records.size(), records.size());
  rclist list;
  for (std::size_t i = 0; i < records.size(); ++i) {
    expect_same(d.records[i], item_of(records[i]));
    list.append(d.records[i]);
  }
  EXPECT_EQ(d.records[3].path.size(), 4u);
  EXPECT_EQ(encode_store(list), image);
}

TEST(StoreFormat, AnyChangedBodyByteFailsTheCheck) {
  const bytes image = test_bytes::image_of({sample(1, "C:\\a"), sample(2, "C:\\bb")});
  const store_header header = decode_header(image.data());
  for (std::size_t at = header_size; at < image.size(); ++at) {
    for (unsigned flip : {0x01u, 0x80u, 0xFFu}) {
      bytes damaged = image;
      damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ flip);
      EXPECT_FALSE(check_passes(header.check, fcs16(fcs16_initial, damaged.data() + header_size,
                                                    header.body_length)))
          << "byte " << at << " flip " << flip;
    }
  }
}

TEST(StoreFormat, CheckIgnoresTheVersion) {
  bytes image = test_bytes::image_of({sample(1, "C:\\a")});
  image[2] = 0x01;
  image[3] = 0x02;
  EXPECT_EQ(decode_header(image.data()).version, 0x0201);
  const decoded d = decode_image(image);
  EXPECT_EQ(d.records.size(), 1u);
}

// A header that gives a body longer than its records could fill, were each
// of them as long as a record can be, cannot be the writer's: the body is
// damaged, and the reader stops there instead of reading (and checking) up
// to 4 GiB of it.
TEST(StoreFormat, ABodyLongerThanItsCountCanFillIsDamagedUnread) {
  const record_bytes a = sample(1, "C:\\a");
  constexpr std::size_t longest = longest_record_size;
  struct overlong_case {
    const char* name;
    bytes body;
    read_end end;
  } cases[] = {
      {"zero counted, one record held", test_bytes::body_of(0, {a}), read_end::body_too_long},
      {"two counted, one byte more than two longest records",
       [] {
         bytes body = test_bytes::body_of(2, {});
         body.resize(record_count_size + 2 * longest + 1, 0);
         return body;
       }(),
       read_end::body_too_long},
      {"two counted, exactly two longest records' room",
       [] {
         bytes body = test_bytes::body_of(2, {});
         body.resize(record_count_size + 2 * longest, 0);
         return body;
       }(),
       read_end::complete},
  };
  for (const overlong_case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_bytes::collected got = test_bytes::read_image(test_bytes::image_of(c.body));
    EXPECT_EQ(got.report.end == read_end::body_too_long, c.end == read_end::body_too_long);
    if (c.end == read_end::body_too_long) {
      EXPECT_FALSE(got.report.computed_check) << "the body is not read to its end";
      EXPECT_TRUE(got.records.empty());
    }
  }
}

// Bodies that end decoding early: what the decoder keeps and why it stopped.
struct bound_case {
  const char* name;
  bytes body;
  std::size_t kept;
  decode_end end;
  const record_bytes* first = nullptr;  // what the first kept record must be
};

TEST(StoreFormat, DecodingStopsAtTheBodysBoundsKeepingEarlierRecords) {
  const record_bytes a = sample(1, "C:\\a"), b = sample(2, "C:\\bb"), c = sample(3, "C:\\c");
  record_bytes long_path = sample(5, std::string(260, 'L'));
  record_bytes longest = sample(6, std::string(259, 'M'));
  record_bytes runs_past = sample(7, "xyz");
  runs_past.fake_length = true;
  runs_past.path_length = 4;
  record_bytes huge_length = sample(8, "");
  huge_length.fake_length = true;
  huge_length.path_length = 0xFFFFFFFF;

  const bytes two = test_bytes::body_of(2, {a, b});
  const std::vector<bound_case> cases = {
      {"empty body", {}, 0, decode_end::truncated},
      {"body of 3 bytes", {1, 0, 0}, 0, decode_end::truncated},
      {"count with no records", {1, 0, 0, 0}, 0, decode_end::truncated},
      {"count past the records", test_bytes::body_of(3, {a, b}), 2, decode_end::truncated, &a},
      {"huge count", test_bytes::body_of(0xFFFFFFFF, {a}), 1, decode_end::truncated, &a},
      {"record cut in its fixed part", bytes(two.begin(), two.end() - 10), 1,
       decode_end::truncated, &a},
      {"record cut in its path", bytes(two.begin(), two.end() - 1), 1, decode_end::truncated, &a},
      {"path_length past the body", test_bytes::body_of(2, {a, runs_past}), 1,
       decode_end::truncated, &a},
      {"path_length of 2^32-1", test_bytes::body_of(2, {a, huge_length}), 1,
       decode_end::path_too_long, &a},
      {"path of 259 bytes", test_bytes::body_of(1, {longest}), 1, decode_end::complete, &longest},
      {"second of three has 260", test_bytes::body_of(3, {a, long_path, c}), 1,
       decode_end::path_too_long, &a},
      {"first has 260", test_bytes::body_of(2, {long_path, a}), 0, decode_end::path_too_long},
      {"fewer counted than held", test_bytes::body_of(1, {a, b}), 1, decode_end::complete, &a},
      {"one counted, the longest record's room after it",
       test_bytes::body_of(1, {a, sample(9, std::string(longest_record_size - 57 - 57, 'p'))}),
       1, decode_end::complete, &a},
  };
  for (const auto& c0 : cases) {
    SCOPED_TRACE(c0.name);
    const decoded got = decode_image(test_bytes::image_of(c0.body));
    EXPECT_EQ(got.end, c0.end);
    ASSERT_EQ(got.records.size(), c0.kept);
    if (c0.first != nullptr) expect_same(got.records[0], item_of(*c0.first));
  }
}

TEST(StoreFormat, RecordCapacityBoundsAnyStoredCount) {
  EXPECT_EQ(body_record_capacity(0), 0u);
  EXPECT_EQ(body_record_capacity(3), 0u);
  EXPECT_EQ(body_record_capacity(4 + 52), 0u);
  EXPECT_EQ(body_record_capacity(4 + 53), 1u);
  EXPECT_EQ(body_record_capacity(4 + 53 * 7 + 52), 7u);
}

TEST(StoreFormat, PathLimitIsTheDecodersLimit) {
  EXPECT_EQ(path_length_limit, 260u);
  EXPECT_TRUE(path_is_storable(std::string(259, 'x')));
  EXPECT_FALSE(path_is_storable(std::string(260, 'x')));
  EXPECT_TRUE(path_is_storable(""));
}

}  // namespace
}  // namespace velmora::store
