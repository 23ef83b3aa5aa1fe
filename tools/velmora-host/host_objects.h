// The host's own COM objects: the host object that the plug-in attaches to,
// its upload resource registry, and a file service that opens local files.
// Everything runs on the tool's one thread.
#ifndef VELMORA_TOOLS_VELMORA_HOST_HOST_OBJECTS_H
#define VELMORA_TOOLS_VELMORA_HOST_HOST_OBJECTS_H

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/object_root.h"
#include "tools/velmora-host/object_ptr.h"
#include "velmora/velmora_host.h"

namespace velmora::host_tool {

// The host's own reading interface on the files it opened. The module hands
// an opened file back as IP2pUploadRes, which has no methods; the host asks
// that object, its own, for this interface to read the bytes.
struct IHostFileReader : public IUnknown {
  // Reads up to `count` bytes at `offset`; `*got` is how many came.
  virtual HRESULT STDMETHODCALLTYPE Read(std::uint64_t offset, std::uint32_t count,
                                         std::uint8_t* buffer, std::uint32_t* got) = 0;
};
extern const IID IID_IHostFileReader;

// A local file that the file service opened.
class COpenedFile : public IOpenedFile,
                    public IP2pUploadRes,
                    public IHostFileReader,
                    public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<COpenedFile, IOpenedFile>(IID_IUnknown),
      com::interface_of<COpenedFile, IP2pUploadRes>(IID_IP2pUploadRes),
      com::interface_of<COpenedFile, IHostFileReader>(IID_IHostFileReader),
  };

  // Opens `path` for reading; false when it cannot be opened.
  bool open(const std::string& path);

  HRESULT STDMETHODCALLTYPE GetSize(std::uint64_t* size) override;
  HRESULT STDMETHODCALLTYPE Read(std::uint64_t offset, std::uint32_t count, std::uint8_t* buffer,
                                 std::uint32_t* got) override;

 protected:
  virtual ~COpenedFile() = default;

 private:
  std::ifstream file_;
  std::uint64_t size_ = 0;
};

class CFileService : public IFileService, public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CFileService, IFileService>(IID_IUnknown),
      com::interface_of<CFileService, IFileService>(IID_IFileService),
  };

  // Opens exactly `path_length` bytes of `path` as a local file path.
  HRESULT STDMETHODCALLTYPE OpenFile(std::uint32_t path_length, const char* path,
                                     IOpenedFile** out) override;

 protected:
  virtual ~CFileService() = default;
};

// Keeps the providers that are added, in order, until they are removed.
class CUploadRegistry : public IP2pUploadResRegistry,
                        public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CUploadRegistry, IP2pUploadResRegistry>(IID_IUnknown),
      com::interface_of<CUploadRegistry, IP2pUploadResRegistry>(IID_IP2pUploadResRegistry),
  };

  HRESULT STDMETHODCALLTYPE AddProvider(IP2pUploadResProvider* provider) override;
  HRESULT STDMETHODCALLTYPE RemoveProvider(IP2pUploadResProvider* provider) override;

  const std::vector<com::CComPtr<IP2pUploadResProvider>>& providers() const noexcept {
    return providers_;
  }
  // Lets go of every provider (before the module that made them goes).
  void clear() noexcept { providers_.clear(); }

 protected:
  virtual ~CUploadRegistry() = default;

 private:
  std::vector<com::CComPtr<IP2pUploadResProvider>> providers_;
};

// The host object: keeps registered services by id, answers the upload
// registry's service id, and gives out its file service as a component.
class CHost : public IDownloadLibHost, public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CHost, IDownloadLibHost>(IID_IUnknown),
  };

  // Makes the registry and the file service. False when memory runs out.
  bool init();

  HRESULT STDMETHODCALLTYPE RegisterService(const GUID* service_id, IUnknown* service) override;
  HRESULT STDMETHODCALLTYPE RevokeService(const GUID* service_id) override;
  HRESULT STDMETHODCALLTYPE GetComponent(const IID* iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(const GUID* service_id, void** out) override;

  // The registered service with `service_id`, asked for `iid`; null when none.
  template <class Interface>
  com::CComPtr<Interface> service(const GUID& service_id, const IID& iid) const {
    com::CComPtr<Interface> found;
    for (const auto& entry : services_) {
      if (IsEqualGUID(entry.first, service_id)) entry.second->QueryInterface(iid, found.put_void());
    }
    return found;
  }
  CUploadRegistry& registry() const noexcept { return *registry_.get(); }

  // Lets go of everything the module gave (before the module goes).
  void release_module_objects() noexcept;

 protected:
  virtual ~CHost() = default;

 private:
  std::vector<std::pair<GUID, com::CComPtr<IUnknown>>> services_;
  object_ptr<CUploadRegistry> registry_;
  object_ptr<CFileService> file_service_;
};

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_HOST_OBJECTS_H
