// The host's callback objects for the module's queries and enumeration:
// they keep what they are given, for the tool to print.
#ifndef VELMORA_TOOLS_VELMORA_HOST_SINKS_H
#define VELMORA_TOOLS_VELMORA_HOST_SINKS_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "com/com_object.h"
#include "com/object_root.h"
#include "store/rclist_item.h"
#include "velmora/velmora_host.h"

namespace velmora::host_tool {

class CDataSink : public IDataSink, public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CDataSink, IDataSink>(IID_IUnknown),
  };

  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t length, const std::uint8_t* bytes) override {
    if (bytes == nullptr && length > 0) return E_POINTER;
    data.assign(reinterpret_cast<const char*>(bytes), length);
    return S_OK;
  }

  std::string data;

 protected:
  virtual ~CDataSink() = default;
};

struct shareable_file {
  store::res_id secondary_id{};
  store::res_id primary_id{};
  std::uint64_t size = 0;
  std::uint32_t status_is_0 = 0;
  std::uint32_t status_is_1 = 0;
  std::string path;
};

// A record's JSON (tools/common/record_json.h) without the status, which the
// provider does not give, and with the two flags that it gives instead:
// status_is_0, status_is_1.
nlohmann::json shareable_json(const shareable_file& file);

class CResourceSink : public IP2pUploadResSink,
                      public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CResourceSink, IP2pUploadResSink>(IID_IUnknown),
  };

  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t secondary_id_length,
                                       const std::uint8_t* secondary_id,
                                       std::uint32_t primary_id_length,
                                       const std::uint8_t* primary_id, std::uint64_t file_size,
                                       std::uint32_t constant_100, std::uint32_t status_is_0,
                                       std::uint32_t status_is_1, std::uint32_t path_length,
                                       const char* path) override;

  std::vector<shareable_file> files;

 protected:
  virtual ~CResourceSink() = default;
};

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_SINKS_H
