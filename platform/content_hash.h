// SHA-1 of byte streams, for hosts that derive a file's identifiers from its
// content. The digest comes from a maintained implementation, never our own:
// Win32: the system's CNG provider (BCryptOpenAlgorithmProvider ... BCryptFinishHash);
// POSIX: OpenSSL's libcrypto (EVP interface).
#ifndef VELMORA_PLATFORM_CONTENT_HASH_H
#define VELMORA_PLATFORM_CONTENT_HASH_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::platform {

// A SHA-1 digest, its bytes in the order the algorithm gives them.
using sha1_digest = std::array<std::uint8_t, 20>;

class sha1_hasher {
 public:
  // valid() is false when the provider could not be opened.
  sha1_hasher();
  sha1_hasher(const sha1_hasher&) = delete;
  sha1_hasher& operator=(const sha1_hasher&) = delete;
  ~sha1_hasher();

  // Whether the provider was opened; nothing below works otherwise.
  bool valid() const noexcept { return state_ != nullptr; }

  // Adds bytes; false on a provider error (the hasher is then spent).
  bool update(const void* bytes, std::size_t count);

  // The digest of everything added; the hasher starts afresh afterwards.
  // False on a provider error.
  bool finish(sha1_digest& digest);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Which implementation computes the digest, for a tool's help text.
const char* sha1_provider_name() noexcept;

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CONTENT_HASH_H
