// SHA-1, Win32 backend: the CNG provider of the system (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include <utility>
#include <vector>

#include "platform/content_hash.h"

namespace velmora::platform {

struct sha1_hasher::state {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> hash_object;

  ~state() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }

  bool start() {
    if (hash != nullptr) {
      ::BCryptDestroyHash(hash);
      hash = nullptr;
    }
    return BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, hash_object.data(),
                                             static_cast<ULONG>(hash_object.size()), nullptr, 0,
                                             0));
  }
};

namespace {

bool succeeded(NTSTATUS status) noexcept { return status >= 0; }

}  // namespace

sha1_hasher::sha1_hasher() {
  auto made = std::make_unique<state>();
  if (!succeeded(::BCryptOpenAlgorithmProvider(&made->algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
    return;
  DWORD object_length = 0;
  ULONG written = 0;
  if (!succeeded(::BCryptGetProperty(made->algorithm, BCRYPT_OBJECT_LENGTH,
                                     reinterpret_cast<PUCHAR>(&object_length),
                                     sizeof object_length, &written, 0)))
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
    if (!succeeded(::BCryptHashData(state_->hash, next, part, 0))) return false;
    next += part;
    count -= part;
  }
  return true;
}

bool sha1_hasher::finish(sha1_digest& digest) {
  if (!state_) return false;
  const bool done = succeeded(::BCryptFinishHash(state_->hash, digest.data(),
                                                 static_cast<ULONG>(digest.size()), 0));
  return state_->start() && done;
}

const char* sha1_provider_name() noexcept { return "the Windows CNG provider (bcrypt.dll)"; }

}  // namespace velmora::platform
