// SHA-1, Win32 backend: the CNG provider of the system (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include <utility>
#include <vector>

#include "platform/content_hash.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

// The provider: NULL when absent, closed with BCryptCloseAlgorithmProvider.
struct algorithm_policy {
  using type = BCRYPT_ALG_HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type algorithm) noexcept { ::BCryptCloseAlgorithmProvider(algorithm, 0); }
};

// A hash in progress: NULL when absent, closed with BCryptDestroyHash.
struct hash_policy {
  using type = BCRYPT_HASH_HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type hash) noexcept { ::BCryptDestroyHash(hash); }
};

bool succeeded(NTSTATUS status) noexcept { return status >= 0; }

}  // namespace

struct sha1_hasher::state {
  // In this order, so that they go in the reverse one: the hash lives in
  // `hash_object`, and both belong to the provider.
  win32::scoped_handle<algorithm_policy> algorithm;
  std::vector<UCHAR> hash_object;
  win32::scoped_handle<hash_policy> hash;

  bool start() {
    return BCRYPT_SUCCESS(::BCryptCreateHash(algorithm.get(), hash.put(), hash_object.data(),
                                             static_cast<ULONG>(hash_object.size()), nullptr, 0,
                                             0));
  }
};

sha1_hasher::sha1_hasher() {
  auto made = std::make_unique<state>();
  if (!succeeded(
          ::BCryptOpenAlgorithmProvider(made->algorithm.put(), BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
    return;
  DWORD object_length = 0;
  ULONG written = 0;
  if (!succeeded(::BCryptGetProperty(made->algorithm.get(), BCRYPT_OBJECT_LENGTH,
                                     reinterpret_cast<PUCHAR>(&object_length), sizeof object_length,
                                     &written, 0)))
    return;
  made->hash_object.resize(object_length);
  if (!made->start()) return;
  state_ = std::move(made);
}

sha1_hasher::~sha1_hasher() = default;

bool sha1_hasher::update(const void* bytes, std::size_t count) {
  if (!state_) return false;
  auto* next = static_cast<PUCHAR>(const_cast<void*>(bytes));
  while (count > 0) {
    const ULONG part = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
    if (!succeeded(::BCryptHashData(state_->hash.get(), next, part, 0))) return false;
    next += part;
    count -= part;
  }
  return true;
}

bool sha1_hasher::finish(sha1_digest& digest) {
  if (!state_) return false;
  const bool done = succeeded(
      ::BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
  return state_->start() && done;
}

const char* sha1_provider_name() noexcept { return "the Windows CNG provider (bcrypt.dll)"; }

}  // namespace velmora::platform
