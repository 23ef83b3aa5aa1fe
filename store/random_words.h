// Unpredictable 64-bit words, for the two things the store must not let a
// file or another process guess: the secrets of its hash tables and the names
// of its temporary files.
#ifndef VELMORA_STORE_RANDOM_WORDS_H
#define VELMORA_STORE_RANDOM_WORDS_H

#include <cstddef>
#include <cstdint>

namespace velmora::store {

// Fills `out` with `count` words drawn from std::random_device, each mixed
// with the clock. Where the device fails (no entropy source), the words come
// from the clock and an address of this process: they still differ from
// call to call and from process to process, but are no secret.
void random_words(std::uint64_t* out, std::size_t count) noexcept;

}  // namespace velmora::store

#endif  // VELMORA_STORE_RANDOM_WORDS_H
