// The identifiers that the host gives a local file by default, both taken
// from its content with SHA-1 (platform/content_hash.h):
//   primary id   SHA-1 of the whole content;
//   secondary id SHA-1 of the concatenated SHA-1s of the content's 256 KiB
//                blocks (an empty file has no blocks: SHA-1 of nothing).
#ifndef VELMORA_TOOLS_VELMORA_HOST_FILE_IDS_H
#define VELMORA_TOOLS_VELMORA_HOST_FILE_IDS_H

#include <cstdint>
#include <string>

#include "store/rclist_item.h"

namespace velmora::host_tool {

inline constexpr std::size_t id_block_size = 256 * 1024;

struct file_ids {
  store::res_id primary_id{};
  store::res_id secondary_id{};
  std::uint64_t size = 0;  // the bytes read
};

// Reads the file at `path` once. False, with `error` telling why, when it
// cannot be read or the hash provider fails.
bool compute_file_ids(const std::string& path, file_ids& ids, std::string& error);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_FILE_IDS_H
