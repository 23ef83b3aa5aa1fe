#include "tests/service/fake_host.h"

namespace velmora::service_test {

HRESULT data_sink::SetData(std::uint32_t data_length, const std::uint8_t* data) {
  note("SetData " + name_);
  ++calls;
  length = data_length;
  non_null = data != nullptr;
  if (data != nullptr) {
    bytes.assign(reinterpret_cast<const char*>(data), data_length);
    zero_follows = data[data_length] == 0;
  }
  return S_OK;
}

HRESULT upload_res_sink::OnResource(std::uint32_t secondary_id_length,
                                    const std::uint8_t* secondary_id,
                                    std::uint32_t primary_id_length, const std::uint8_t* primary_id,
                                    std::uint64_t file_size, std::uint32_t constant,
                                    std::uint32_t status_is_0, std::uint32_t status_is_1,
                                    std::uint32_t path_length, const char* path) {
  note("OnResource " + std::string(path, path_length));
  reports.push_back({secondary_id_length,
                     std::string(reinterpret_cast<const char*>(secondary_id), secondary_id_length),
                     primary_id_length,
                     std::string(reinterpret_cast<const char*>(primary_id), primary_id_length),
                     file_size, constant, status_is_0, status_is_1, path_length,
                     std::string(path, path_length), path[path_length] == '\0',
                     secondary_id[secondary_id_length] == 0, primary_id[primary_id_length] == 0});
  return S_OK;
}

HRESULT opened_file::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IP2pUploadRes)) {
    note("QueryInterface IP2pUploadRes");
    if (!answers_upload_res) {
      *out = left_on_refusal;
      return E_NOINTERFACE;
    }
    *out = static_cast<IP2pUploadRes*>(this);
    AddRef();
    return S_OK;
  }
  return counted::QueryInterface(iid, out);
}

HRESULT opened_file::GetSize(std::uint64_t* out) {
  note("GetSize " + std::to_string(*out));
  *out = size;
  return S_OK;
}

HRESULT file_service::OpenFile(std::uint32_t path_length, const char* path, IOpenedFile** out) {
  opened_path.assign(path, path_length);
  path_zero_follows = path[path_length] == '\0';
  note(std::string("OpenFile ") + (*out == nullptr ? "null-out " : "set-out ") + opened_path);
  if (file != nullptr) {
    file->AddRef();
    *out = file;
  }
  return open_result;
}

HRESULT host::RegisterService(const GUID*, IUnknown*) {
  note("RegisterService");
  return S_OK;
}

HRESULT host::RevokeService(const GUID*) {
  note("RevokeService");
  return S_OK;
}

HRESULT host::GetComponent(const IID* iid, void** out) {
  const bool asks_file_service = IsEqualIID(*iid, IID_IFileService);
  note(std::string("GetComponent ") + (asks_file_service ? "IFileService " : "other ") +
       (*out == nullptr ? "null-out" : "set-out"));
  if (asks_file_service && files != nullptr) {
    files->AddRef();
    *out = static_cast<IFileService*>(files);
  }
  return S_OK;
}

HRESULT host::QueryService(const GUID*, void** out) {
  note("QueryService");
  *out = nullptr;
  return E_NOINTERFACE;
}

}  // namespace velmora::service_test
