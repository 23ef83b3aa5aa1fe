// Writes the store file image in pieces, so that a save neither allocates nor
// touches a second copy of a list that may run to many megabytes: each piece
// is encoded, checked and written while it is still in the cache.
//
// Every piece lands at a multiple of its own size, a power of two. The page
// cache builds its large pages from the offsets and lengths of the writes;
// pieces that start just off such a boundary (a body written from offset 8,
// or whole pieces split by a stream buffer) leave the file in many small
// pages, and committing it and later freeing it over a rename then took a
// third longer than for the same bytes written in one go.
#ifndef VELMORA_STORE_STORE_STREAM_WRITER_H
#define VELMORA_STORE_STORE_STREAM_WRITER_H

#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "store/rclist.h"
#include "store/store_format.h"

namespace velmora::store {

// The length of a piece and the alignment of every write but the header's.
inline constexpr std::size_t store_piece_size = 128 * 1024;

// Writes exactly the bytes of encode_store(records) into an open, empty
// stream: zeros in place of the header and then the body from offset 0, then
// the header over the zeros, then flushes with commit, so that until the
// header lands the file holds no header that matches its body. Puts the
// header into `header`. False when a write, a seek or the commit failed.
bool write_store_streamed(platform::file_stream& file, const rclist& records,
                          std::array<std::uint8_t, header_size>& header);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_STREAM_WRITER_H
