#include "tools/velmora-host/file_ids.h"

#include <type_traits>
#include <vector>

#include "platform/content_hash.h"
#include "platform/regular_file.h"

namespace velmora::host_tool {

static_assert(std::is_same_v<platform::sha1_digest, decltype(store::res_id::bytes)>,
              "a SHA-1 digest is an identifier as it is");

bool compute_file_ids(const std::string& path, file_ids& ids, std::string& error) {
  std::string reason;
  platform::regular_file_reader file = platform::regular_file_reader::open(path, reason);
  if (!file.is_open()) {
    error = "cannot list " + path + ": " + reason;
    return false;
  }
  platform::sha1_hasher whole;
  platform::sha1_hasher block;
  platform::sha1_hasher blocks;
  if (!whole.valid() || !block.valid() || !blocks.valid()) {
    error = std::string("cannot start SHA-1 in ") + platform::sha1_provider_name();
    return false;
  }
  std::vector<char> buffer(id_block_size);
  ids.size = 0;
  for (;;) {
    // A block is whatever one read gives; a full block may take several.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      const std::ptrdiff_t got = file.read(buffer.data() + filled, buffer.size() - filled, reason);
      if (got < 0) {
        error = "cannot read " + path + ": " + reason;
        return false;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) break;
    ids.size += filled;
    platform::sha1_digest block_digest{};
    if (!whole.update(buffer.data(), filled) || !block.update(buffer.data(), filled) ||
        !block.finish(block_digest) || !blocks.update(block_digest.data(), block_digest.size())) {
      error = std::string("SHA-1 failed in ") + platform::sha1_provider_name();
      return false;
    }
    if (filled < buffer.size()) break;
  }
  if (!whole.finish(ids.primary_id.bytes) || !blocks.finish(ids.secondary_id.bytes)) {
    error = std::string("SHA-1 failed in ") + platform::sha1_provider_name();
    return false;
  }
  return true;
}

}  // namespace velmora::host_tool
