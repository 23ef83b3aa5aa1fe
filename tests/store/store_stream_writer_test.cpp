// The streamed writer against the whole-image encoder, for images that end
// just before, on and just after the boundaries of its pieces, on both the
// create-new and the create-or-truncate stream.
#include "store/store_stream_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_format.h"
#include "tests/support/temp_dir.h"

namespace velmora::store {
namespace {

using bytes = std::vector<std::uint8_t>;

res_id id_of(std::uint32_t n, std::uint8_t salt) {
  res_id id;
  for (std::size_t i = 0; i < res_id::size; ++i)
    id.bytes[i] = static_cast<std::uint8_t>(n >> (8 * (i % 4)) ^ (salt + i));
  return id;
}

// Fills an empty list so that its file image is exactly `image_size` bytes (at least the 12 of
// an empty list, and not 13 to 64, which no record fits).
void fill_to_image_size(rclist& list, std::size_t image_size) {
  std::size_t remaining = image_size - header_size - record_count_size;
  constexpr std::size_t typical = record_fixed_size + 100;
  std::uint32_t n = 0;
  const auto add = [&](std::size_t path_length) {
    rclist_item item;
    item.file_size = n;
    item.primary_id = id_of(n, 1);
    item.secondary_id = id_of(n, 2);
    item.status = static_cast<std::uint8_t>(n);
    item.path = std::string(path_length, static_cast<char>('a' + n % 26));
    ++n;
    list.append(std::move(item));
    remaining -= record_fixed_size + path_length;
  };
  while (remaining >= typical + record_fixed_size) add(100);
  if (remaining > 0) add(remaining - record_fixed_size);
}

bytes written(const std::string& path, platform::file_stream::mode mode, const rclist& list,
              std::array<std::uint8_t, header_size>& header) {
  platform::file_stream file = platform::file_stream::open(path, mode);
  EXPECT_TRUE(file.is_open());
  EXPECT_TRUE(write_store_streamed(file, list, header));
  EXPECT_TRUE(file.close());
  const std::string content = test_support::read_file(path);
  return bytes(content.begin(), content.end());
}

TEST(StoreStreamWriter, WritesTheEncodedImageAcrossPieceBoundaries) {
  test_support::temp_dir dir;
  const std::size_t piece = store_piece_size;
  const std::size_t sizes[] = {12,        65,        piece - 1,     piece,        piece + 1,
                               piece + 7, piece + 8, 2 * piece - 1, 2 * piece,    2 * piece + 1,
                               3 * piece + 200};
  for (const std::size_t size : sizes) {
    rclist list;
    fill_to_image_size(list, size);
    const bytes expected = encode_store(list);
    ASSERT_EQ(expected.size(), size);
    for (const auto mode : {platform::file_stream::mode::create_new_commit,
                            platform::file_stream::mode::create_commit}) {
      std::array<std::uint8_t, header_size> header{};
      const bytes image =
          written(dir.file(test_support::unique_name("streamed")), mode, list, header);
      EXPECT_EQ(image, expected) << "image of " << size << " bytes";
      EXPECT_TRUE(std::equal(header.begin(), header.end(), expected.begin()));
    }
  }
}

TEST(StoreStreamWriter, RecordLongerThanAPieceStillComesOutWhole) {
  // No storable record is this long; the writer must not depend on that.
  test_support::temp_dir dir;
  rclist list;
  rclist_item item;
  item.path = std::string(store_piece_size + 5000, 'p');
  list.append(std::move(item));
  std::array<std::uint8_t, header_size> header{};
  EXPECT_EQ(written(dir.file("long"), platform::file_stream::mode::create_new_commit, list, header),
            encode_store(list));
}

}  // namespace
}  // namespace velmora::store
