#include "store/store_writer.h"

#include <cstring>

namespace velmora::store {

namespace {

// The buffer's first size, which a small list fits in; a larger one grows it
// to a piece and the record that runs past it.
constexpr std::size_t first_buffer_size = 4096;

// Collects the image from offset 0 and hands it on in whole pieces. The first
// header_size bytes are zeros standing in for the header, which only
// write_store_image puts, once the body is down; they are not part of the
// check.
class piece_writer {
 public:
  explicit piece_writer(image_output& out)
      : out_(out), buffer_(first_buffer_size), used_(header_size) {}

  // Room for `count` more bytes, handing on every full piece first.
  std::uint8_t* reserve(std::size_t count) {
    while (used_ >= store_piece_size) put_piece(store_piece_size);
    if (buffer_.size() - used_ < count) buffer_.resize(used_ + count);
    std::uint8_t* at = buffer_.data() + used_;
    used_ += count;
    return at;
  }

  // Hands on whatever is held; the last piece may be short.
  void finish() {
    while (used_ >= store_piece_size) put_piece(store_piece_size);
    if (used_ > 0) put_piece(used_);
  }

  std::uint16_t fcs() const noexcept { return fcs_; }
  std::uint64_t body_length() const noexcept { return written_ - header_size; }
  bool ok() const noexcept { return ok_; }

 private:
  // Hands on the first `count` bytes held and moves the rest to the front.
  void put_piece(std::size_t count) {
    fcs_ = fcs16(fcs_, buffer_.data() + checked_from_, count - checked_from_);
    ok_ = ok_ && out_.put(buffer_.data(), count);
    written_ += count;
    std::memmove(buffer_.data(), buffer_.data() + count, used_ - count);
    used_ -= count;
    checked_from_ = 0;
  }

  image_output& out_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_;
  std::size_t checked_from_ = header_size;  // the placeholder header is not checked
  std::uint16_t fcs_ = fcs16_initial;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

class memory_output final : public image_output {
 public:
  explicit memory_output(std::vector<std::uint8_t>& image) : image_(image) {}
  bool put(const std::uint8_t* bytes, std::size_t count) override {
    image_.insert(image_.end(), bytes, bytes + count);
    return true;
  }
  bool put_header(const std::uint8_t* header) override {
    std::memcpy(image_.data(), header, header_size);
    return true;
  }

 private:
  std::vector<std::uint8_t>& image_;
};

}  // namespace

record_piece list_pieces::next() {
  std::size_t taken = 0;
  for (; at_ != list_.end() && taken < piece_.size(); ++at_) piece_[taken++] = &*at_;
  return {piece_.data(), taken};
}

bool write_store_image(image_output& out, record_pieces& records,
                       std::array<std::uint8_t, header_size>& header) {
  piece_writer pieces(out);
  encode_record_count(static_cast<std::uint32_t>(records.count()),
                      pieces.reserve(record_count_size));
  for (record_piece piece = records.next(); !piece.empty(); piece = records.next()) {
    for (const rclist_item* r : piece) encode_record(*r, pieces.reserve(encoded_record_size(*r)));
  }
  pieces.finish();
  encode_header(make_header(pieces.fcs(), static_cast<std::uint32_t>(pieces.body_length())),
                header.data());
  return pieces.ok() && out.put_header(header.data());
}

std::vector<std::uint8_t> encode_store(const rclist& records) {
  std::vector<std::uint8_t> image;
  image.reserve(static_cast<std::size_t>(encoded_store_size(records)));
  memory_output out(image);
  std::array<std::uint8_t, header_size> header{};
  list_pieces pieces(records);
  write_store_image(out, pieces, header);
  return image;
}

}  // namespace velmora::store
