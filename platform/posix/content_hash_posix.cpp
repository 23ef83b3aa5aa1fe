// SHA-1, POSIX backend: OpenSSL's libcrypto through its EVP interface.
#include <openssl/evp.h>

#include <utility>

#include "platform/content_hash.h"

namespace velmora::platform {

struct sha1_hasher::state {
  EVP_MD_CTX* context = nullptr;
  ~state() { EVP_MD_CTX_free(context); }
  bool start() { return EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1; }
};

sha1_hasher::sha1_hasher() {
  auto made = std::make_unique<state>();
  made->context = EVP_MD_CTX_new();
  if (made->context == nullptr || !made->start()) return;
  state_ = std::move(made);
}

sha1_hasher::~sha1_hasher() = default;

bool sha1_hasher::update(const void* bytes, std::size_t count) {
  return state_ && EVP_DigestUpdate(state_->context, bytes, count) == 1;
}

bool sha1_hasher::finish(sha1_digest& digest) {
  if (!state_) return false;
  unsigned int length = 0;
  const bool done =
      EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 && length == digest.size();
  return state_->start() && done;
}

const char* sha1_provider_name() noexcept { return "OpenSSL's libcrypto (EVP)"; }

}  // namespace velmora::platform
