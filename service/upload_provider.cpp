// IP2pUploadResProvider: the listed files that are present on disk with
// their recorded size, and opening one of them through the host's file
// service.
#include <string>

#include "com/com_ptr.h"
#include "service/byte_args.h"
#include "service/current_host.h"
#include "service/local_file_list.h"
#include "service/no_throw.h"

namespace velmora {

using store::rclist_manager;

namespace {

// Passed to every report; its meaning is the host's.
constexpr std::uint32_t report_constant = 100;

}  // namespace

HRESULT CP2pLocalFileList::EnumResources(IP2pUploadResSink* sink) noexcept {
  if (sink == nullptr) return E_POINTER;
  rclist_manager* manager = manager_lease::manager();
  if (manager == nullptr) return E_FAIL;
  // A file that vanished or changed size since it was listed is left out (and
  // stays listed); the disk is asked only about files that the kernel's
  // notifications do not vouch for (verification_cache.h). The walk goes over
  // a snapshot of the list, taken at the start, so the disk and the sink are
  // reached with the list let go: other threads, and the sink itself, may
  // edit it meanwhile without the walk noticing.
  return no_throw([&] {
    store::record_snapshot snapshot;
    manager->snapshot_records(snapshot);
    store::verification_cache& files = manager->verified_files();
    files.refresh();
    std::string path;  // one buffer for every record's path
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
      const store::record_snapshot::entry& record = snapshot[i];
      const char* text = snapshot.path_of(record);
      path.assign(text, record.path_length);
      if (files.file_size(path, record.file_size) != record.file_size) continue;
      // Each identifier followed by a zero byte, as every string handed out.
      const byte_args::outgoing_id secondary(record.secondary_id);
      const byte_args::outgoing_id primary(record.primary_id);
      sink->OnResource(secondary.length, secondary.bytes, primary.length, primary.bytes,
                       record.file_size, report_constant, record.status == 0 ? 1u : 0u,
                       record.status == 1 ? 1u : 0u, record.path_length, text);
    }
    return S_OK;
  });
}

HRESULT CP2pLocalFileList::OpenBySecondaryId(std::uint32_t, const std::uint8_t* secondary_id,
                                             std::uint64_t, IP2pUploadRes** out) noexcept {
  return open_by_id(id_index::secondary, secondary_id, out);
}

HRESULT CP2pLocalFileList::OpenByPrimaryId(std::uint32_t, const std::uint8_t* primary_id,
                                           std::uint64_t, IP2pUploadRes** out) noexcept {
  return open_by_id(id_index::primary, primary_id, out);
}

HRESULT CP2pLocalFileList::open_by_id(id_index index, const std::uint8_t* id,
                                      IP2pUploadRes** out) {
  // The out-parameter first: it is cleared before anything else happens, so
  // every later failure leaves it null.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The length is not used, so it cannot make a null identifier valid.
  if (id == nullptr) return E_INVALIDARG;
  const rclist_manager* manager = manager_lease::manager();
  if (manager == nullptr) return E_FAIL;
  return no_throw([&] {
    // A copy: the host is called with the list let go.
    store::record_copy record;
    if (!find_by_id(*manager, index, id, record)) return E_FAIL;
    const std::uint64_t file_size = record.file_size;

    // Read without a reference of our own: the plug-in holds it while
    // attached. Not attached, there is no file service to ask.
    IDownloadLibHost* host = current_host.get();
    if (host == nullptr) return E_FAIL;

    // Declared in this order so that every exit releases the opened file
    // before the file service.
    com::CComPtr<IFileService> file_service;
    host->GetComponent(&IID_IFileService, file_service.put_void());
    if (!file_service) return E_FAIL;

    com::CComPtr<IOpenedFile> opened;
    // The copy's path is followed by a zero byte, "" for an empty path.
    const HRESULT open_result =
        file_service->OpenFile(record.path_length, record.path, opened.put());
    // Only S_OK counts; S_FALSE with a file given fails too (and releases it).
    if (open_result != S_OK || !opened) return E_FAIL;

    std::uint64_t opened_size = 0;
    opened->GetSize(&opened_size);
    // A record listed with size 0 takes the file at whatever size it has.
    if (file_size != 0 && file_size != opened_size) return E_FAIL;

    const HRESULT queried = opened->QueryInterface(IID_IP2pUploadRes, reinterpret_cast<void**>(out));
    if (FAILED(queried) || *out == nullptr) {
      // A query that failed hands out nothing, whatever it wrote.
      *out = nullptr;
      return E_FAIL;
    }
    return S_OK;
  });
}

}  // namespace velmora
