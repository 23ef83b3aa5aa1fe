// The one encoder of the store file: the whole image for tests and tools, and
// the same bytes written to a file in pieces, so that a save neither
// allocates nor touches a second copy of a list that may run to many
// megabytes: each piece is encoded, checked and written while it is still in
// the cache.
//
// Every piece lands at a multiple of its own size, a power of two, because
// the page cache builds its large pages from the offsets and lengths of the
// writes: pieces that start just off such a boundary (a body written from
// offset 8, or whole pieces split by a stream buffer) leave the file in many
// small pages, which are slower to commit and to free.
#ifndef VELMORA_STORE_STORE_WRITER_H
#define VELMORA_STORE_STORE_WRITER_H

#include <array>
#include <cstdint>
#include <vector>

#include "store/rclist.h"
#include "store/store_format.h"

namespace velmora::store {

// The length of a piece and the alignment of every write but the header's.
inline constexpr std::size_t store_piece_size = 128 * 1024;

// Some records in list order: pointers to them, valid as the source says.
struct record_piece {
  const rclist_item* const* records = nullptr;
  std::size_t count = 0;
  const rclist_item* const* begin() const noexcept { return records; }
  const rclist_item* const* end() const noexcept { return records + count; }
  bool empty() const noexcept { return count == 0; }
};

// Records handed out at a time, in one array of the source's own.
inline constexpr std::size_t records_per_piece = 512;

// The records to write, in list order, handed out a piece at a time, so
// that a save can write a list that other threads go on changing (the
// manager's record_walk hands out what a pinned version of it holds).
class record_pieces {
 public:
  virtual std::size_t count() const = 0;         // the records in all
  virtual std::uint64_t path_bytes() const = 0;  // the bytes of all their paths
  // The next records; none once every record was given. Each record stays
  // as it is until the writing is done.
  virtual record_piece next() = 0;

 protected:
  ~record_pieces() = default;
};

// The records of a list that nobody changes while it is written.
class list_pieces final : public record_pieces {
 public:
  explicit list_pieces(const rclist& list) : list_(list), at_(list.begin()) {}
  std::size_t count() const override { return list_.size(); }
  std::uint64_t path_bytes() const override { return list_.path_bytes(); }
  record_piece next() override;

 private:
  const rclist& list_;
  rclist::const_iterator at_;
  std::array<const rclist_item*, records_per_piece> piece_{};
};

// Where an image goes: bytes in order from offset 0, then the header over
// the first header_size of them.
class image_output {
 public:
  virtual bool put(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual bool put_header(const std::uint8_t* header) = 0;

 protected:
  ~image_output() = default;
};

// Encodes `records` into `out`: zeros in place of the header, then the body,
// then the header over the zeros, so that until the header lands the output
// holds no header that matches its body. Puts the header into `header`.
// False when the output refused a piece.
bool write_store_image(image_output& out, record_pieces& records,
                       std::array<std::uint8_t, header_size>& header);

// The whole file image of `records`, in list order: header then body.
std::vector<std::uint8_t> encode_store(const rclist& records);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_WRITER_H
