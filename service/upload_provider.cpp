// IP2pUploadResProvider: the listed files that are present on disk with
// their recorded size, and opening one of them through the host's file
// service.
#include <cstdint>

#include "com/com_ptr.h"
#include "service/byte_args.h"
#include "service/current_host.h"
#include "service/local_file_list.h"
#include "service/no_throw.h"
#include "store/file_check.h"

namespace velmora {

using store::rclist_manager;

namespace {

// Passed to every report; its meaning is the host's.
constexpr std::uint32_t report_constant = 100;

}  // namespace

HRESULT CP2pLocalFileList::EnumResources(IP2pUploadResSink* sink) noexcept {
  if (sink == nullptr) return E_POINTER;
  // A file that vanished or changed size since it was listed is left out (and
  // stays listed), and so is one that is not there although a reload keeps
  // its record (a size with all bits set), or one that cannot be looked at
  // now (see store/file_check.h); the disk
  // is asked only about files that the kernel's notifications do not vouch
  // for (verification_cache.h). The walk goes over the list as it was when it
  // began, a piece at a time, so the disk and the sink are reached with the
  // list let go: other threads, and the sink itself, may edit it meanwhile
  // without the walk noticing, and the records it hands out stay in place
  // until it ends.
  return no_throw([&] {
    store::verification_cache& files = manager_->verified_files();
    files.refresh();
    rclist_manager::record_walk walk(*manager_);
    for (store::record_piece piece = walk.next(); !piece.empty(); piece = walk.next()) {
      for (const store::rclist_item* record : piece) {
        const platform::file_size_answer found = files.look_up(record->path, record->file_size);
        if (!store::check_file(record->file_size, found).offered) continue;
        // Each identifier followed by a zero byte, as every string handed out.
        const byte_args::outgoing_id secondary(record->secondary_id);
        const byte_args::outgoing_id primary(record->primary_id);
        sink->OnResource(secondary.length, secondary.bytes, primary.length, primary.bytes,
                         record->file_size, report_constant, record->status == 0 ? 1u : 0u,
                         record->status == 1 ? 1u : 0u,
                         static_cast<std::uint32_t>(record->path.size()), record->path.c_str());
      }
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

HRESULT CP2pLocalFileList::open_by_id(id_index index, const std::uint8_t* id, IP2pUploadRes** out) {
  // The out-parameter first: it is cleared before anything else happens, so
  // every later failure leaves it null.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The length is not used, so it cannot make a null identifier valid.
  if (id == nullptr) return E_INVALIDARG;
  return no_throw([&] {
    // A copy: the host is called with the list let go.
    store::record_copy record;
    if (!find_by_id(index, id, record)) return E_FAIL;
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

    const HRESULT queried =
        opened->QueryInterface(IID_IP2pUploadRes, reinterpret_cast<void**>(out));
    if (FAILED(queried) || *out == nullptr) {
      // A query that failed hands out nothing, whatever it wrote.
      *out = nullptr;
      return E_FAIL;
    }
    return S_OK;
  });
}

}  // namespace velmora
