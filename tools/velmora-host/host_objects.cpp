#include "tools/velmora-host/host_objects.h"

#include <algorithm>
#include <limits>

namespace velmora::host_tool {

// {5A0C3E7B-91D2-4F64-B8E1-2D7C90A4F316}: the host's own, never seen by the module.
const IID IID_IHostFileReader = {
    0x5A0C3E7B, 0x91D2, 0x4F64, {0xB8, 0xE1, 0x2D, 0x7C, 0x90, 0xA4, 0xF3, 0x16}};

namespace {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what a file service says when a
// path opens nothing.
constexpr HRESULT file_not_found = static_cast<HRESULT>(0x80070002u);

}  // namespace

// ---------------------------------------------------------------------------

bool COpenedFile::open(const std::string& path) {
  file_.open(path, std::ios::binary);
  if (!file_) return false;
  file_.seekg(0, std::ios::end);
  const std::streamoff end = file_.tellg();
  file_.seekg(0, std::ios::beg);
  if (end < 0) return false;
  size_ = static_cast<std::uint64_t>(end);
  return true;
}

HRESULT STDMETHODCALLTYPE COpenedFile::GetSize(std::uint64_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = size_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE COpenedFile::Read(std::uint64_t offset, std::uint32_t count,
                                            std::uint8_t* buffer, std::uint32_t* got) {
  if (got == nullptr || (buffer == nullptr && count > 0)) return E_POINTER;
  *got = 0;
  if (offset >= size_) return S_OK;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
    return E_INVALIDARG;
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  file_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  if (file_.bad()) return E_FAIL;
  *got = static_cast<std::uint32_t>(file_.gcount());
  return S_OK;
}

// ---------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CFileService::OpenFile(std::uint32_t path_length, const char* path,
                                                 IOpenedFile** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (path == nullptr && path_length > 0) return E_INVALIDARG;
  try {
    object_ptr<COpenedFile> file = new_object<COpenedFile>();
    if (!file) return E_OUTOFMEMORY;
    if (!file->open(std::string(path, path_length))) return file_not_found;
    *out = file.detach();
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// ---------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CUploadRegistry::AddProvider(IP2pUploadResProvider* provider) {
  if (provider == nullptr) return E_INVALIDARG;
  try {
    providers_.emplace_back(provider);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CUploadRegistry::RemoveProvider(IP2pUploadResProvider* provider) {
  const auto found = std::find_if(providers_.begin(), providers_.end(),
                                  [&](const auto& kept) { return kept.get() == provider; });
  if (found == providers_.end()) return S_FALSE;
  providers_.erase(found);
  return S_OK;
}

// ---------------------------------------------------------------------------

bool CHost::init() {
  registry_ = new_object<CUploadRegistry>();
  file_service_ = new_object<CFileService>();
  return registry_ && file_service_;
}

HRESULT STDMETHODCALLTYPE CHost::RegisterService(const GUID* service_id, IUnknown* service) {
  if (service_id == nullptr || service == nullptr) return E_INVALIDARG;
  try {
    RevokeService(service_id);
    services_.emplace_back(*service_id, com::CComPtr<IUnknown>(service));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CHost::RevokeService(const GUID* service_id) {
  if (service_id == nullptr) return E_INVALIDARG;
  const auto found = std::find_if(services_.begin(), services_.end(), [&](const auto& entry) {
    return IsEqualGUID(entry.first, *service_id);
  });
  if (found == services_.end()) return S_FALSE;
  services_.erase(found);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CHost::GetComponent(const IID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == nullptr) return E_INVALIDARG;
  if (IsEqualIID(*iid, IID_IFileService) && file_service_)
    return file_service_->QueryInterface(*iid, out);
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE CHost::QueryService(const GUID* service_id, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (service_id == nullptr) return E_INVALIDARG;
  if (IsEqualGUID(*service_id, SID_IP2pUploadResRegistry) && registry_)
    return registry_->QueryInterface(IID_IP2pUploadResRegistry, out);
  for (const auto& entry : services_) {
    if (IsEqualGUID(entry.first, *service_id))
      return entry.second->QueryInterface(IID_IUnknown, out);
  }
  return E_NOINTERFACE;
}

void CHost::release_module_objects() noexcept {
  services_.clear();
  if (registry_) registry_->clear();
}

}  // namespace velmora::host_tool
