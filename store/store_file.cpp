#include "store/store_file.h"

#include <new>

namespace velmora::store {

read_end read_store_body(platform::file_stream& file, store_header& header,
                         std::vector<std::uint8_t>& body) {
  std::uint8_t head[header_size];
  if (file.read(head, header_size) != header_size) return read_end::short_header;
  header = decode_header(head);
  const std::uint64_t file_size = file.size();
  if (file_size == platform::no_file_size || file_size < header_size ||
      file_size - header_size < header.body_length)
    return read_end::short_body;
  try {
    body.resize(header.body_length);
  } catch (const std::bad_alloc&) {
    // A body that the file does hold but memory cannot (a 32-bit process and
    // a file of gigabytes) loads as nothing, like any other unreadable body.
    return read_end::short_body;
  }
  if (file.read(body.data(), body.size()) != body.size()) return read_end::short_body;
  return read_end::complete;
}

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
