#include "tools/velmora-host/file_ids.h"

#include <type_traits>
#include <vector>

#include "platform/content_hash.h"
#include "platform/regular_file.h"

namespace velmora::host_tool {

static_assert(std::is_same_v<platform::sha1_digest, decltype(store::res_id::bytes)>,
              "a SHA-1 digest is an identifier as it is");

namespace {

std::string sha1_failed() {
  return std::string("SHA-1 failed in ") + platform::sha1_provider_name();
}

// The primary id hashes the whole content; the secondary id hashes the
// digests of its blocks, one after another.
class id_hashes {
 public:
  bool valid() const noexcept { return whole_.valid() && block_.valid() && blocks_.valid(); }

  bool add_block(const char* bytes, std::size_t count) {
    platform::sha1_digest block_digest{};
    return whole_.update(bytes, count) && block_.update(bytes, count) &&
           block_.finish(block_digest) && blocks_.update(block_digest.data(), block_digest.size());
  }

  bool finish(file_ids& ids) {
    return whole_.finish(ids.primary_id.bytes) && blocks_.finish(ids.secondary_id.bytes);
  }

 private:
  platform::sha1_hasher whole_;
  platform::sha1_hasher block_;
  platform::sha1_hasher blocks_;
};

// A block is whatever reads give until it is full or the file ends: the
// count (fewer than the buffer's size only at the end), or -1 after a failed
// read, with `reason`.
std::ptrdiff_t read_block(platform::regular_file_reader& file, std::vector<char>& buffer,
                          std::string& reason) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::ptrdiff_t got = file.read(buffer.data() + filled, buffer.size() - filled, reason);
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(filled);
}

// Every block of the file into `hashes`, its size into `size`; false with
// `error` telling why.
bool hash_content(platform::regular_file_reader& file, const std::string& path, id_hashes& hashes,
                  std::uint64_t& size, std::string& error) {
  std::vector<char> buffer(id_block_size);
  std::string reason;
  for (;;) {
    const std::ptrdiff_t filled = read_block(file, buffer, reason);
    if (filled < 0) {
      error = "cannot read " + path + ": " + reason;
      return false;
    }
    if (filled == 0) return true;
    const auto count = static_cast<std::size_t>(filled);
    size += count;
    if (!hashes.add_block(buffer.data(), count)) {
      error = sha1_failed();
      return false;
    }
    if (count < buffer.size()) return true;
  }
}

}  // namespace

bool compute_file_ids(const std::string& path, file_ids& ids, std::string& error) {
  std::string reason;
  platform::regular_file_reader file = platform::regular_file_reader::open(path, reason);
  if (!file.is_open()) {
    error = "cannot list " + path + ": " + reason;
    return false;
  }
  id_hashes hashes;
  if (!hashes.valid()) {
    error = std::string("cannot start SHA-1 in ") + platform::sha1_provider_name();
    return false;
  }
  ids.size = 0;
  if (!hash_content(file, path, hashes, ids.size, error)) return false;
  if (hashes.finish(ids)) return true;
  error = sha1_failed();
  return false;
}

}  // namespace velmora::host_tool
