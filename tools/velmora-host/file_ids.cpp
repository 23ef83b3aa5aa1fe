#include "tools/velmora-host/file_ids.h"

#include <fstream>
#include <vector>

#include "platform/content_hash.h"

namespace velmora::host_tool {

bool compute_file_ids(const std::string& path, file_ids& ids, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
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
  bool hashed = true;
  while (hashed && file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got == 0) break;
    ids.size += got;
    platform::sha1_digest block_digest{};
    hashed = whole.update(buffer.data(), got) && block.update(buffer.data(), got) &&
             block.finish(block_digest) && blocks.update(block_digest.data(), block_digest.size());
  }
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  if (!hashed || !whole.finish(ids.primary_id) || !blocks.finish(ids.secondary_id)) {
    error = std::string("SHA-1 failed in ") + platform::sha1_provider_name();
    return false;
  }
  return true;
}

}  // namespace velmora::host_tool
