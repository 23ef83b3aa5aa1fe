// The module's service object: the local file list service and the upload
// resource provider, two interfaces of one COM object over the process-wide
// store manager, which the object shares from its construction to its end.
//
// Results, in the order in which they are decided for every method:
//   1. E_INVALIDARG for a checked identifier or terminated path pair with a
//      zero length or a null pointer (each method lists its pairs);
//   2. E_ACCESSDENIED when the method needs an open update and none is open;
//   3. arguments that the method does not check but cannot use, in argument
//      order: E_POINTER for a null sink or out-pointer, E_INVALIDARG for a null
//      pointer with a non-zero length, and E_INVALIDARG for a path that the
//      store cannot hold (path_length_limit bytes or more);
//   4. the manager's answer: S_OK, or E_FAIL when it reports false or finds
//      nothing.
// A counted path of path_length_limit bytes or more is never listed: it is
// answered from its length alone, without reading its bytes (E_FAIL where it
// is looked up, E_INVALIDARG as RenamePath's new path, after the old one was
// found).
// No exception leaves a method: an allocation that fails gives E_OUTOFMEMORY.
//
// Calls may come on any number of threads at once. The object keeps no lock
// of its own: each edit or lookup is one store manager operation, whole under
// the manager's data lock, and the sinks and the host are called with copies
// after the lock is let go. Update brackets are the manager's, per
// thread (see rclist_manager::lock).
#ifndef VELMORA_SERVICE_LOCAL_FILE_LIST_H
#define VELMORA_SERVICE_LOCAL_FILE_LIST_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "com/com_object.h"
#include "com/object_root.h"
#include "store/rclist_manager.h"
#include "velmora/velmora_host.h"

namespace velmora {

class CP2pLocalFileList : public com::CComObjectRootEx<com::CComMultiThreadModel>,
                          public IP2pLocalFileList,
                          public IP2pUploadResProvider,
                          public IVelmoraStoreInfo {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CP2pLocalFileList, IP2pLocalFileList>(IID_IUnknown),
      com::interface_of<CP2pLocalFileList, IP2pLocalFileList>(IID_IP2pLocalFileList),
      com::interface_of<CP2pLocalFileList, IP2pUploadResProvider>(IID_IP2pUploadResProvider),
      com::interface_of<CP2pLocalFileList, IVelmoraStoreInfo>(IID_IVelmoraStoreInfo),
  };

  // Has the manager load the store with verification. The plug-in calls it
  // once, before it publishes either interface. Does nothing more when
  // memory runs out (the list then holds what was read).
  void LoadStore() noexcept;

  // IP2pLocalFileList (local_file_list.cpp).
  HRESULT STDMETHODCALLTYPE BeginUpdate() noexcept override;
  HRESULT STDMETHODCALLTYPE EndUpdate() noexcept override;
  HRESULT STDMETHODCALLTYPE AddFile(std::uint32_t primary_id_length, const std::uint8_t* primary_id,
                                    std::uint32_t secondary_id_length,
                                    const std::uint8_t* secondary_id, std::uint64_t file_size,
                                    std::uint32_t path_length, const char* path,
                                    std::uint32_t status) noexcept override;
  HRESULT STDMETHODCALLTYPE RemoveByPath(std::uint32_t path_length,
                                         const char* path) noexcept override;
  HRESULT STDMETHODCALLTYPE RemoveByPrimaryId(std::uint32_t primary_id_length,
                                              const std::uint8_t* primary_id) noexcept override;
  HRESULT STDMETHODCALLTYPE RemoveBySecondaryId(std::uint32_t secondary_id_length,
                                                const std::uint8_t* secondary_id) noexcept override;
  HRESULT STDMETHODCALLTYPE RenamePath(std::uint32_t old_path_length, const char* old_path,
                                       std::uint32_t new_path_length,
                                       const char* new_path) noexcept override;
  HRESULT STDMETHODCALLTYPE SetPathByPrimaryId(std::uint32_t primary_id_length,
                                               const std::uint8_t* primary_id,
                                               std::uint32_t secondary_id_length,
                                               const std::uint8_t* secondary_id,
                                               std::uint64_t file_size, std::uint32_t path_length,
                                               const char* path,
                                               std::uint32_t status) noexcept override;
  HRESULT STDMETHODCALLTYPE SetPathBySecondaryId(std::uint32_t secondary_id_length,
                                                 const std::uint8_t* secondary_id,
                                                 std::uint32_t primary_id_length,
                                                 const std::uint8_t* primary_id,
                                                 std::uint64_t file_size, std::uint32_t path_length,
                                                 const char* path,
                                                 std::uint32_t status) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryByPrimaryId(std::uint32_t primary_id_length,
                                             const std::uint8_t* primary_id,
                                             IDataSink* secondary_id_sink, std::uint64_t* file_size,
                                             IDataSink* path_sink,
                                             std::uint32_t* status) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryBySecondaryId(std::uint32_t secondary_id_length,
                                               const std::uint8_t* secondary_id,
                                               IDataSink* primary_id_sink,
                                               std::uint64_t* file_size, IDataSink* path_sink,
                                               std::uint32_t* status) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryByPath(IDataSink* secondary_id_sink, IDataSink* primary_id_sink,
                                        std::uint64_t* file_size, std::uint32_t path_length,
                                        const char* path, std::uint32_t* status) noexcept override;
  HRESULT STDMETHODCALLTYPE Save() noexcept override;

  // IVelmoraStoreInfo (store_info.cpp): where the manager keeps the store,
  // and the module's own version.
  HRESULT STDMETHODCALLTYPE GetStoreInfo(IDataSink* store_path, std::uint32_t* location,
                                         std::uint32_t* serialised,
                                         IDataSink* note) noexcept override;
  HRESULT STDMETHODCALLTYPE GetModuleVersion(std::uint32_t* version,
                                             IDataSink* text) noexcept override;

  // IP2pUploadResProvider (upload_provider.cpp). None of these looks at the
  // update flag, takes the store's mutex or reloads: they see the list in
  // memory. The identifier length and the 64-bit value are not used; the
  // identifier pointer must address 20 bytes (null gives E_INVALIDARG).
  HRESULT STDMETHODCALLTYPE EnumResources(IP2pUploadResSink* sink) noexcept override;
  HRESULT STDMETHODCALLTYPE OpenBySecondaryId(std::uint32_t id_length,
                                              const std::uint8_t* secondary_id,
                                              std::uint64_t unused,
                                              IP2pUploadRes** out) noexcept override;
  HRESULT STDMETHODCALLTYPE OpenByPrimaryId(std::uint32_t id_length, const std::uint8_t* primary_id,
                                            std::uint64_t unused,
                                            IP2pUploadRes** out) noexcept override;

 protected:
  // Only com::CComObject<CP2pLocalFileList>::CreateInstance makes one. It
  // shares the process's store manager, or makes it when none lives; when
  // none can be made the construction throws, and CreateInstance gives
  // E_OUTOFMEMORY: no object lives without a manager.
  CP2pLocalFileList() : manager_(store::rclist_manager::create_instance()) {}
  virtual ~CP2pLocalFileList() = default;

 private:
  enum class id_index { primary, secondary };
  // Copies the record found by one of its identifiers, touching no heap.
  bool find_by_id(id_index index, const std::uint8_t* id, store::record_copy& out) const noexcept;
  HRESULT query_by_id(id_index index, std::uint32_t id_length, const std::uint8_t* id,
                      IDataSink* other_id_sink, std::uint64_t* file_size, IDataSink* path_sink,
                      std::uint32_t* status);
  HRESULT set_path_by_id(id_index index, std::uint32_t primary_id_length,
                         const std::uint8_t* primary_id, std::uint32_t secondary_id_length,
                         const std::uint8_t* secondary_id, std::uint64_t file_size,
                         std::uint32_t path_length, const char* path, std::uint32_t status);
  HRESULT open_by_id(id_index index, const std::uint8_t* id, IP2pUploadRes** out);
  // The checks that AddFile and both SetPath methods share, then
  // `edit(path)` with the terminated path; its truth gives S_OK.
  template <class Edit>
  HRESULT edit_record(std::uint32_t primary_id_length, const std::uint8_t* primary_id,
                      std::uint32_t secondary_id_length, const std::uint8_t* secondary_id,
                      std::uint32_t path_length, const char* path, Edit edit);
  bool update_is_open() const noexcept { return update_open_.load(std::memory_order_relaxed) != 0; }

  // Made first and ended last: the manager outlives every use by this object,
  // and ends with it when no other owner shares it.
  const std::shared_ptr<store::rclist_manager> manager_;
  // One flag for every caller and thread, 0 or 1; it counts nothing. Atomic
  // only so that callers on several threads read a whole value.
  std::atomic<std::uint32_t> update_open_{0};
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_LOCAL_FILE_LIST_H
