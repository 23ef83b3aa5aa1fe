// The reading and writing steps of the store file on an open stream.
#ifndef VELMORA_STORE_STORE_FILE_H
#define VELMORA_STORE_STORE_FILE_H

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "store/store_format.h"

namespace velmora::store {

// How a read ended. Records decoded before the end stay delivered.
enum class read_end {
  complete,
  short_header,   // fewer than 8 bytes
  short_body,     // the file holds fewer bytes than body_length says
  check_failed,   // the body does not match its check: nothing delivered
  path_too_long,  // decoding stopped at a path of path_length_limit or more
  truncated,      // body under 4 bytes, or a record runs past the body
};

// Reads the 8-byte header and then the whole body in one read into `body`,
// sized only after the file was found to hold it (a hostile header may claim
// up to 4 GiB). Gives complete, short_header or short_body; checks nothing.
read_end read_store_body(platform::file_stream& file, store_header& header,
                         std::vector<std::uint8_t>& body);

// Reads the header and the body as read_store_body does, checks the body, and
// decodes the records in file order into `sink(rclist_item&&)`. `on_count(n)`
// comes first, once the check passed, so the caller may reserve: n is the
// stored record_count capped at what the body can hold, so a hostile count
// cannot size anything.
template <class OnCount, class Sink>
read_end read_store(platform::file_stream& file, OnCount&& on_count, Sink&& sink) {
  store_header header;
  std::vector<std::uint8_t> body;
  const read_end got = read_store_body(file, header, body);
  if (got != read_end::complete) return got;
  if (!check_passes(header.check, fcs16(fcs16_initial, body.data(), body.size())))
    return read_end::check_failed;
  const std::uint32_t stored_count = body_record_count(body.data(), body.size());
  const std::size_t capacity = body_record_capacity(body.size());
  on_count(stored_count < capacity ? std::size_t{stored_count} : capacity);
  switch (decode_records(body.data(), body.size(), sink)) {
    case decode_end::complete: return read_end::complete;
    case decode_end::path_too_long: return read_end::path_too_long;
    case decode_end::truncated: break;
  }
  return read_end::truncated;
}

// Writes the file image of `records` into an open, empty stream: the body
// from offset 8 first, then the header at offset 0, then flushes with commit.
// Returns false when a write, the seek or the commit failed.
bool write_store(platform::file_stream& file, const rclist& records);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_FILE_H
