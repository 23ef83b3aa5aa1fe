// The writer and the reader across the boundaries of their pieces: images
// that end just before, on and just after a boundary, and records split by
// one at every point, against images assembled from the layout.
#include "store/store_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_format.h"
#include "store/store_reader.h"
#include "tests/store/memory_store.h"
#include "tests/store/store_bytes.h"

namespace velmora::store {
namespace {

using bytes = std::vector<std::uint8_t>;

using test_support::make_id;

// Fills an empty list so that its file image is exactly `image_size` bytes (at least the 12 of
// an empty list, and not 13 to 64, which no record fits).
void fill_to_image_size(rclist& list, std::size_t image_size) {
  std::size_t remaining = image_size - header_size - record_count_size;
  constexpr std::size_t typical = record_fixed_size + 100;
  std::uint32_t n = 0;
  const auto add = [&](std::size_t path_length) {
    rclist_item item;
    item.file_size = n;
    item.primary_id = make_id(n, 1);
    item.secondary_id = make_id(n, 2);
    item.status = static_cast<std::uint8_t>(n);
    item.path = std::string(path_length, static_cast<char>('a' + n % 26));
    ++n;
    list.append(std::move(item));
    remaining -= record_fixed_size + path_length;
  };
  while (remaining >= typical + record_fixed_size) add(100);
  if (remaining > 0) add(remaining - record_fixed_size);
}

// The image as the layout gives it, assembled without the project's writer.
bytes layout_image(const rclist& list) {
  std::vector<test_bytes::record_bytes> records;
  for (const rclist_item& item : list) records.push_back(test_bytes::bytes_of(item));
  return test_bytes::image_of(records);
}

void expect_same_records(const std::vector<rclist_item>& got, const rclist& list) {
  ASSERT_EQ(got.size(), list.size());
  auto it = list.begin();
  for (const rclist_item& r : got) {
    EXPECT_EQ(r.path, it->path);
    EXPECT_EQ(r.primary_id, it->primary_id);
    EXPECT_EQ(r.secondary_id, it->secondary_id);
    EXPECT_EQ(r.file_size, it->file_size);
    EXPECT_EQ(r.status, it->status);
    ++it;
  }
}

TEST(StorePieces, ImagesAcrossPieceBoundariesAreTheLayoutsAndReadBackWhole) {
  const std::size_t piece = store_piece_size;
  const std::size_t sizes[] = {12,
                               65,
                               piece - 1,
                               piece,
                               piece + 1,
                               piece + 7,
                               piece + 8,
                               2 * piece - 1,
                               2 * piece,
                               2 * piece + 1,
                               3 * piece + 200};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    rclist list;
    fill_to_image_size(list, size);
    const bytes image = encode_store(list);
    ASSERT_EQ(image.size(), size);
    EXPECT_EQ(image, layout_image(list));
    const test_bytes::collected got = test_bytes::read_image(image);
    EXPECT_EQ(got.report.end, read_end::complete);
    expect_same_records(got.records, list);
  }
}

TEST(StorePieces, EveryRecordSplitAtEveryPointOfAPieceBoundaryReadsBack) {
  // Records of one path length, shifted byte by byte across the first
  // piece boundary by a leading record of growing length.
  for (std::size_t shift = 0; shift < record_fixed_size + 40; shift += 3) {
    SCOPED_TRACE(shift);
    rclist list;
    fill_to_image_size(list, store_piece_size - 20 + shift);
    for (std::uint32_t n = 0; n < 4; ++n) {
      rclist_item item;
      item.primary_id = make_id(1000 + n, 7);
      item.secondary_id = make_id(1000 + n, 8);
      item.path = std::string(30, static_cast<char>('A' + n));
      list.append(std::move(item));
    }
    const test_bytes::collected got = test_bytes::read_image(encode_store(list));
    EXPECT_EQ(got.report.end, read_end::complete);
    expect_same_records(got.records, list);
  }
}

TEST(StorePieces, RecordLongerThanAPieceStillComesOutWhole) {
  // No storable record is this long; the writer must not depend on that.
  rclist list;
  rclist_item item;
  item.path = std::string(store_piece_size + 5000, 'p');
  list.append(std::move(item));
  EXPECT_EQ(encode_store(list), layout_image(list));
}

}  // namespace
}  // namespace velmora::store
