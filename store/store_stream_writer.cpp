#include "store/store_stream_writer.h"

#include <cstring>
#include <vector>

namespace velmora::store {

namespace {

// Room for the records that run past a full piece before it is written; a
// longer record (none is storable) grows the buffer.
constexpr std::size_t piece_slack = 4096;

// Collects the file image from offset 0 and writes it in whole pieces, each
// at a multiple of store_piece_size. The first header_size bytes are zeros
// standing in for the header, which only the caller writes, once the body is
// down; they are not part of the check.
class piece_writer {
 public:
  explicit piece_writer(platform::file_stream& file)
      : file_(file), buffer_(store_piece_size + piece_slack), used_(header_size) {}

  // Room for `count` more bytes, writing out every full piece first.
  std::uint8_t* reserve(std::size_t count) {
    while (used_ >= store_piece_size) write_piece(store_piece_size);
    if (buffer_.size() - used_ < count) buffer_.resize(used_ + count);
    std::uint8_t* at = buffer_.data() + used_;
    used_ += count;
    return at;
  }

  // Writes whatever is held; the last piece may be short.
  void finish() {
    while (used_ >= store_piece_size) write_piece(store_piece_size);
    if (used_ > 0) write_piece(used_);
  }

  std::uint16_t fcs() const noexcept { return fcs_; }
  std::uint64_t body_length() const noexcept { return written_ - header_size; }
  bool ok() const noexcept { return ok_; }

 private:
  // Writes the first `count` bytes held and moves the rest to the front.
  void write_piece(std::size_t count) {
    fcs_ = fcs16(fcs_, buffer_.data() + checked_from_, count - checked_from_);
    ok_ = file_.write(buffer_.data(), count) == count && ok_;
    written_ += count;
    std::memmove(buffer_.data(), buffer_.data() + count, used_ - count);
    used_ -= count;
    checked_from_ = 0;
  }

  platform::file_stream& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_;
  std::size_t checked_from_ = header_size;  // the placeholder header is not checked
  std::uint16_t fcs_ = fcs16_initial;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

}  // namespace

bool write_store_streamed(platform::file_stream& file, const rclist& records,
                          std::array<std::uint8_t, header_size>& header) {
  piece_writer out(file);
  encode_record_count(static_cast<std::uint32_t>(records.size()), out.reserve(record_count_size));
  for (const rclist_item& r : records) encode_record(r, out.reserve(encoded_record_size(r)));
  out.finish();

  store_header h;
  h.check = static_cast<std::uint16_t>(~out.fcs());
  h.version = store_version;
  h.body_length = static_cast<std::uint32_t>(out.body_length());
  encode_header(h, header.data());
  bool ok = out.ok() && file.seek(0);
  ok = ok && file.write(header.data(), header.size()) == header.size();
  return file.flush_commit() && ok;
}

}  // namespace velmora::store
