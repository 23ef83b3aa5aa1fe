#include "store/store_stream_writer.h"

#include <cstring>
#include <vector>

namespace velmora::store {

namespace {

// Small enough to stay in the second-level cache between encoding, the
// check and the copy into the file.
constexpr std::size_t piece_size = 128 * 1024;

void put_u32(std::uint8_t* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* p, std::uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class piece_writer {
 public:
  explicit piece_writer(platform::file_stream& file) : file_(file), piece_(piece_size) {}

  // Room for `count` more bytes, writing out what is held when needed.
  std::uint8_t* reserve(std::size_t count) {
    if (piece_.size() - used_ < count) flush();
    if (piece_.size() < count) piece_.resize(count);  // a record longer than any storable one
    std::uint8_t* at = piece_.data() + used_;
    used_ += count;
    return at;
  }

  void flush() {
    fcs_ = fcs16(fcs_, piece_.data(), used_);
    ok_ = file_.write(piece_.data(), used_) == used_ && ok_;
    total_ += used_;
    used_ = 0;
  }

  std::uint16_t fcs() const noexcept { return fcs_; }
  std::uint64_t total() const noexcept { return total_; }
  bool ok() const noexcept { return ok_; }

 private:
  platform::file_stream& file_;
  std::vector<std::uint8_t> piece_;
  std::size_t used_ = 0;
  std::uint16_t fcs_ = fcs16_initial;
  std::uint64_t total_ = 0;
  bool ok_ = true;
};

}  // namespace

bool write_store_streamed(platform::file_stream& file, const rclist& records,
                          std::array<std::uint8_t, header_size>& header) {
  if (!file.seek(header_size)) return false;
  piece_writer out(file);
  put_u32(out.reserve(record_count_size), static_cast<std::uint32_t>(records.size()));
  for (const rclist_item& r : records) {
    // The file order of the fields: secondary_id comes before primary_id.
    std::uint8_t* p = out.reserve(record_fixed_size + r.path.size());
    put_u64(p, r.file_size);
    std::memcpy(p + 8, r.secondary_id.data(), res_id::size);
    p[28] = r.status;
    std::memcpy(p + 29, r.primary_id.data(), res_id::size);
    put_u32(p + 49, static_cast<std::uint32_t>(r.path.size()));
    std::memcpy(p + record_fixed_size, r.path.data(), r.path.size());
  }
  out.flush();

  store_header h;
  h.check = static_cast<std::uint16_t>(~out.fcs());
  h.version = store_version;
  h.body_length = static_cast<std::uint32_t>(out.total());
  encode_header(h, header.data());
  bool ok = out.ok() && file.seek(0);
  ok = ok && file.write(header.data(), header.size()) == header.size();
  return file.flush_commit() && ok;
}

}  // namespace velmora::store
