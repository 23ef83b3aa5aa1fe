// IP2pLocalFileList: the update bracket, the edits and the lookups, each a
// translation of one store manager operation into an HRESULT.
#include "service/local_file_list.h"

#include <optional>
#include <string>

#include "service/byte_args.h"
#include "service/no_throw.h"

namespace velmora {

using store::rclist_manager;

namespace {

// A manager operation's truth as the method's result.
HRESULT ok_or_fail(bool done) noexcept { return done ? S_OK : E_FAIL; }

// The status that the store keeps is the low byte of the one given.
std::uint8_t status_byte(std::uint32_t status) noexcept {
  return static_cast<std::uint8_t>(status & 0xFFu);
}

// The argument checks of AddFile and both SetPath methods, always in this
// order whatever the order of the arguments.
bool record_args_refused(std::uint32_t primary_id_length, const std::uint8_t* primary_id,
                         std::uint32_t secondary_id_length, const std::uint8_t* secondary_id,
                         std::uint32_t path_length, const char* path) noexcept {
  return byte_args::checked_pair_refused(primary_id_length, primary_id) ||
         byte_args::checked_pair_refused(secondary_id_length, secondary_id) ||
         byte_args::checked_pair_refused(path_length, path);
}

}  // namespace

void CP2pLocalFileList::LoadStore() noexcept {
  no_throw([this] {
    manager_->load();
    return S_OK;
  });
}

HRESULT CP2pLocalFileList::BeginUpdate() noexcept {
  try {
    manager_->lock();
  } catch (...) {
    // The reload ran out of memory after the wait: give the mutex back, or
    // every other editor would wait for an update that nobody opened.
    manager_->unlock();
    return E_OUTOFMEMORY;
  }
  update_open_.store(1, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CP2pLocalFileList::EndUpdate() noexcept {
  update_open_.store(0, std::memory_order_relaxed);
  manager_->unlock();
  return S_OK;
}

HRESULT CP2pLocalFileList::AddFile(std::uint32_t primary_id_length, const std::uint8_t* primary_id,
                                   std::uint32_t secondary_id_length,
                                   const std::uint8_t* secondary_id, std::uint64_t file_size,
                                   std::uint32_t path_length, const char* path,
                                   std::uint32_t status) noexcept {
  return edit_record(primary_id_length, primary_id, secondary_id_length, secondary_id, path_length,
                     path, [&](std::string text) {
                       // False means the primary_id was listed: that record took
                       // the new path, so the list changed although the result
                       // is E_FAIL.
                       return manager_->add_item(file_size, byte_args::identifier(primary_id),
                                                 byte_args::identifier(secondary_id),
                                                 status_byte(status), std::move(text));
                     });
}

HRESULT CP2pLocalFileList::RemoveByPath(std::uint32_t path_length, const char* path) noexcept {
  // No update check: this works outside a bracket, without the mutex.
  if (byte_args::counted_pair_refused(path_length, path)) return E_INVALIDARG;
  // A record with not_found_status counts as absent here.
  return ok_or_fail(manager_->remove_by_path(byte_args::counted_path(path_length, path)));
}

HRESULT CP2pLocalFileList::RemoveByPrimaryId(std::uint32_t primary_id_length,
                                             const std::uint8_t* primary_id) noexcept {
  if (byte_args::checked_pair_refused(primary_id_length, primary_id)) return E_INVALIDARG;
  if (!update_is_open()) return E_ACCESSDENIED;
  return no_throw([&] {
    return ok_or_fail(manager_->remove_by_primary_id(byte_args::identifier(primary_id)));
  });
}

HRESULT CP2pLocalFileList::RemoveBySecondaryId(std::uint32_t secondary_id_length,
                                               const std::uint8_t* secondary_id) noexcept {
  if (byte_args::checked_pair_refused(secondary_id_length, secondary_id)) return E_INVALIDARG;
  if (!update_is_open()) return E_ACCESSDENIED;
  return no_throw([&] {
    return ok_or_fail(manager_->remove_by_secondary_id(byte_args::identifier(secondary_id)));
  });
}

HRESULT CP2pLocalFileList::RenamePath(std::uint32_t old_path_length, const char* old_path,
                                      std::uint32_t new_path_length,
                                      const char* new_path) noexcept {
  // No update check: this works outside a bracket, without the mutex.
  if (byte_args::counted_pair_refused(old_path_length, old_path) ||
      byte_args::counted_pair_refused(new_path_length, new_path))
    return E_INVALIDARG;
  return no_throw([&] {
    // The old path is looked up first: an unlisted one gives E_FAIL whatever
    // the new path is.
    switch (manager_->rename_path(byte_args::counted_path(old_path_length, old_path),
                                  byte_args::counted_path(new_path_length, new_path))) {
      case rclist_manager::rename_outcome::renamed:
        return S_OK;
      case rclist_manager::rename_outcome::new_path_unstorable:
        return E_INVALIDARG;
      case rclist_manager::rename_outcome::not_found:
      case rclist_manager::rename_outcome::not_renamed:
        break;
    }
    return E_FAIL;
  });
}

HRESULT CP2pLocalFileList::SetPathByPrimaryId(std::uint32_t primary_id_length,
                                              const std::uint8_t* primary_id,
                                              std::uint32_t secondary_id_length,
                                              const std::uint8_t* secondary_id,
                                              std::uint64_t file_size, std::uint32_t path_length,
                                              const char* path, std::uint32_t status) noexcept {
  return set_path_by_id(id_index::primary, primary_id_length, primary_id, secondary_id_length,
                        secondary_id, file_size, path_length, path, status);
}

HRESULT CP2pLocalFileList::SetPathBySecondaryId(std::uint32_t secondary_id_length,
                                                const std::uint8_t* secondary_id,
                                                std::uint32_t primary_id_length,
                                                const std::uint8_t* primary_id,
                                                std::uint64_t file_size, std::uint32_t path_length,
                                                const char* path, std::uint32_t status) noexcept {
  return set_path_by_id(id_index::secondary, primary_id_length, primary_id, secondary_id_length,
                        secondary_id, file_size, path_length, path, status);
}

HRESULT CP2pLocalFileList::set_path_by_id(id_index index, std::uint32_t primary_id_length,
                                          const std::uint8_t* primary_id,
                                          std::uint32_t secondary_id_length,
                                          const std::uint8_t* secondary_id,
                                          std::uint64_t file_size, std::uint32_t path_length,
                                          const char* path, std::uint32_t status) {
  // Both methods check the primary_id pair first, whichever pair comes first
  // among their arguments.
  return edit_record(primary_id_length, primary_id, secondary_id_length, secondary_id, path_length,
                     path, [&](std::string text) {
                       // The manager uses only the identifier that names the
                       // record and the path; the other values change nothing.
                       const store::res_id primary = byte_args::identifier(primary_id);
                       const store::res_id secondary = byte_args::identifier(secondary_id);
                       const std::uint8_t byte = status_byte(status);
                       return index == id_index::primary
                                  ? manager_->set_path_by_primary_id(file_size, primary, secondary,
                                                                     byte, std::move(text))
                                  : manager_->set_path_by_secondary_id(
                                        file_size, primary, secondary, byte, std::move(text));
                     });
}

template <class Edit>
HRESULT CP2pLocalFileList::edit_record(std::uint32_t primary_id_length,
                                       const std::uint8_t* primary_id,
                                       std::uint32_t secondary_id_length,
                                       const std::uint8_t* secondary_id, std::uint32_t path_length,
                                       const char* path, Edit edit) {
  if (record_args_refused(primary_id_length, primary_id, secondary_id_length, secondary_id,
                          path_length, path))
    return E_INVALIDARG;
  if (!update_is_open()) return E_ACCESSDENIED;
  return no_throw([&] {
    std::optional<std::string> text = byte_args::terminated_path(path);
    if (!text) return E_INVALIDARG;
    return ok_or_fail(edit(std::move(*text)));
  });
}

HRESULT CP2pLocalFileList::QueryByPrimaryId(std::uint32_t primary_id_length,
                                            const std::uint8_t* primary_id,
                                            IDataSink* secondary_id_sink, std::uint64_t* file_size,
                                            IDataSink* path_sink, std::uint32_t* status) noexcept {
  return query_by_id(id_index::primary, primary_id_length, primary_id, secondary_id_sink,
                     file_size, path_sink, status);
}

HRESULT CP2pLocalFileList::QueryBySecondaryId(std::uint32_t secondary_id_length,
                                              const std::uint8_t* secondary_id,
                                              IDataSink* primary_id_sink, std::uint64_t* file_size,
                                              IDataSink* path_sink,
                                              std::uint32_t* status) noexcept {
  return query_by_id(id_index::secondary, secondary_id_length, secondary_id, primary_id_sink,
                     file_size, path_sink, status);
}

HRESULT CP2pLocalFileList::query_by_id(id_index index, std::uint32_t id_length,
                                       const std::uint8_t* id, IDataSink* other_id_sink,
                                       std::uint64_t* file_size, IDataSink* path_sink,
                                       std::uint32_t* status) {
  if (byte_args::checked_pair_refused(id_length, id)) return E_INVALIDARG;
  if (!update_is_open()) return E_ACCESSDENIED;
  if (other_id_sink == nullptr || file_size == nullptr || path_sink == nullptr ||
      status == nullptr)
    return E_POINTER;
  // A copy, so that the sinks run with the list let go; nothing on the heap.
  store::record_copy record;
  if (!find_by_id(index, id, record)) return E_FAIL;
  return no_throw([&] {
    *file_size = record.file_size;
    const byte_args::outgoing_id other_text(index == id_index::primary ? record.secondary_id
                                                                      : record.primary_id);
    other_id_sink->SetData(other_text.length, other_text.bytes);
    // The copy's bytes are followed by a zero byte, "" for an empty path.
    path_sink->SetData(record.path_length, reinterpret_cast<const std::uint8_t*>(record.path));
    *status = record.status;
    return S_OK;
  });
}

bool CP2pLocalFileList::find_by_id(id_index index, const std::uint8_t* id,
                                   store::record_copy& out) const noexcept {
  const store::res_id key = byte_args::identifier(id);
  return index == id_index::primary ? manager_->copy_by_primary_id(key, out)
                                    : manager_->copy_by_secondary_id(key, out);
}

HRESULT CP2pLocalFileList::QueryByPath(IDataSink* secondary_id_sink, IDataSink* primary_id_sink,
                                       std::uint64_t* file_size, std::uint32_t path_length,
                                       const char* path, std::uint32_t* status) noexcept {
  if (!update_is_open()) return E_ACCESSDENIED;
  if (secondary_id_sink == nullptr || primary_id_sink == nullptr || file_size == nullptr)
    return E_POINTER;
  if (byte_args::counted_pair_refused(path_length, path)) return E_INVALIDARG;
  if (status == nullptr) return E_POINTER;
  store::record_copy record;
  // A record with not_found_status counts as absent here.
  if (!manager_->copy_by_path(byte_args::counted_path(path_length, path), record) ||
      record.status == store::not_found_status)
    return E_FAIL;
  return no_throw([&] {
    // The primary_id sink (the second argument) is called first.
    const byte_args::outgoing_id primary(record.primary_id);
    const byte_args::outgoing_id secondary(record.secondary_id);
    primary_id_sink->SetData(primary.length, primary.bytes);
    secondary_id_sink->SetData(secondary.length, secondary.bytes);
    *file_size = record.file_size;
    *status = record.status;
    return S_OK;
  });
}

HRESULT CP2pLocalFileList::Save() noexcept {
  if (!update_is_open()) return E_ACCESSDENIED;
  // A failed write is not reported: the list stays dirty for the next Save.
  return no_throw([this] {
    manager_->save();
    return S_OK;
  });
}

}  // namespace velmora
