// Store images whose check passes, so that fuzzed bytes reach the decoder
// instead of stopping at the check, which a random change fails 65535 times
// in 65536.
#ifndef VELMORA_FUZZ_PASSING_CHECK_H
#define VELMORA_FUZZ_PASSING_CHECK_H

#include <cstddef>
#include <cstdint>

namespace velmora::fuzz {

// Gives the store image at `data` (`size` bytes, at least a header) a
// body_length of `body_length` (at most size minus the header) and the check
// of that body; the stored version stays.
void pass_check(std::uint8_t* data, std::size_t size, std::uint32_t body_length) noexcept;

// What the custom mutator does after libFuzzer's own mutation, chosen by
// `seed`: one image in eight is left as it is (a wrong length or check is
// input too); one in eight keeps a stated body_length that the image holds (a
// body with bytes after it); the others get the whole rest as their body. All
// but the first get the passing check. Returns `size`.
std::size_t mostly_pass_check(std::uint8_t* data, std::size_t size, unsigned seed) noexcept;

}  // namespace velmora::fuzz

#endif  // VELMORA_FUZZ_PASSING_CHECK_H
