#include "store/store_file.h"

namespace velmora::store {

bool write_store(platform::file_stream& file, const rclist& records) {
  const std::vector<std::uint8_t> image = encode_store(records);
  const std::size_t body_length = image.size() - header_size;
  // Body first, header last: until the header lands the file reads as damaged.
  bool ok = file.seek(header_size);
  ok = file.write(image.data() + header_size, body_length) == body_length && ok;
  ok = file.seek(0) && ok;
  ok = file.write(image.data(), header_size) == header_size && ok;
  return file.flush_commit() && ok;
}

}  // namespace velmora::store
