// Writes the store file image in pieces, so that a save neither allocates nor
// touches a second copy of a list that may run to many megabytes: each piece
// is encoded, checked and written while it is still in the cache.
#ifndef VELMORA_STORE_STORE_STREAM_WRITER_H
#define VELMORA_STORE_STORE_STREAM_WRITER_H

#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "store/rclist.h"
#include "store/store_format.h"

namespace velmora::store {

// Writes exactly the bytes of encode_store(records) into an open, empty
// stream: the body from offset header_size first, then the header at offset
// 0, then flushes with commit, so that until the header lands the file reads
// as damaged. Puts the header into `header`. False when a write, a seek or
// the commit failed.
bool write_store_streamed(platform::file_stream& file, const rclist& records,
                          std::array<std::uint8_t, header_size>& header);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_STREAM_WRITER_H
