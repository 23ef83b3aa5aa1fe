#include "tools/velmora-host/sinks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tools/common/record_json.h"

namespace velmora::host_tool {

namespace {

void copy_id(std::uint32_t length, const std::uint8_t* bytes, store::res_id& id) {
  if (bytes == nullptr) return;
  std::memcpy(id.bytes.data(), bytes, std::min<std::size_t>(length, store::res_id::size));
}

}  // namespace

HRESULT STDMETHODCALLTYPE CResourceSink::OnResource(
    std::uint32_t secondary_id_length, const std::uint8_t* secondary_id,
    std::uint32_t primary_id_length, const std::uint8_t* primary_id, std::uint64_t file_size,
    std::uint32_t /*constant_100*/, std::uint32_t status_is_0, std::uint32_t status_is_1,
    std::uint32_t path_length, const char* path) {
  try {
    shareable_file file;
    copy_id(secondary_id_length, secondary_id, file.secondary_id);
    copy_id(primary_id_length, primary_id, file.primary_id);
    file.size = file_size;
    file.status_is_0 = status_is_0;
    file.status_is_1 = status_is_1;
    if (path != nullptr) file.path.assign(path, path_length);
    files.push_back(std::move(file));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

nlohmann::json shareable_json(const shareable_file& file) {
  store::rclist_item record;
  record.file_size = file.size;
  record.primary_id = file.primary_id;
  record.secondary_id = file.secondary_id;
  record.path = file.path;
  nlohmann::json j = tools::record_to_json(record);
  j.erase("status");
  j["status_is_0"] = file.status_is_0 != 0;
  j["status_is_1"] = file.status_is_1 != 0;
  return j;
}

}  // namespace velmora::host_tool
