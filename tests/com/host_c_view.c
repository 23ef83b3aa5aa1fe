/* The host contract seen from C: slot numbers and calls through the C
 * vtables, for host_slots_test.cpp to compare with the C++ declarations. */
#include "tests/com/host_c_view.h"

#include "velmora/velmora_host.h"

#define SLOT(iface, method) \
  { #iface, #method, offsetof(iface##Vtbl, method) / sizeof(void*) }
#define IUNKNOWN_SLOTS(iface) SLOT(iface, QueryInterface), SLOT(iface, AddRef), SLOT(iface, Release)

const struct velmora_c_slot velmora_c_slots[] = {
    IUNKNOWN_SLOTS(IClassFactory),
    SLOT(IClassFactory, CreateInstance),
    SLOT(IClassFactory, LockServer),

    IUNKNOWN_SLOTS(IDownloadLibHost),
    SLOT(IDownloadLibHost, Reserved3),
    SLOT(IDownloadLibHost, Reserved7),
    SLOT(IDownloadLibHost, RegisterService),
    SLOT(IDownloadLibHost, RevokeService),
    SLOT(IDownloadLibHost, GetComponent),
    SLOT(IDownloadLibHost, QueryService),

    IUNKNOWN_SLOTS(IP2pUploadResRegistry),
    SLOT(IP2pUploadResRegistry, AddProvider),
    SLOT(IP2pUploadResRegistry, RemoveProvider),

    IUNKNOWN_SLOTS(IFileService),
    SLOT(IFileService, Reserved3),
    SLOT(IFileService, Reserved21),
    SLOT(IFileService, OpenFile),

    IUNKNOWN_SLOTS(IOpenedFile),
    SLOT(IOpenedFile, GetSize),

    IUNKNOWN_SLOTS(IP2pUploadRes),

    IUNKNOWN_SLOTS(IDataSink),
    SLOT(IDataSink, SetData),

    IUNKNOWN_SLOTS(IP2pUploadResSink),
    SLOT(IP2pUploadResSink, OnResource),

    IUNKNOWN_SLOTS(IP2pLocalFileList),
    SLOT(IP2pLocalFileList, BeginUpdate),
    SLOT(IP2pLocalFileList, EndUpdate),
    SLOT(IP2pLocalFileList, AddFile),
    SLOT(IP2pLocalFileList, RemoveByPath),
    SLOT(IP2pLocalFileList, RemoveByPrimaryId),
    SLOT(IP2pLocalFileList, RemoveBySecondaryId),
    SLOT(IP2pLocalFileList, RenamePath),
    SLOT(IP2pLocalFileList, SetPathByPrimaryId),
    SLOT(IP2pLocalFileList, SetPathBySecondaryId),
    SLOT(IP2pLocalFileList, QueryByPrimaryId),
    SLOT(IP2pLocalFileList, QueryBySecondaryId),
    SLOT(IP2pLocalFileList, QueryByPath),
    SLOT(IP2pLocalFileList, Save),

    IUNKNOWN_SLOTS(IP2pUploadResProvider),
    SLOT(IP2pUploadResProvider, EnumResources),
    SLOT(IP2pUploadResProvider, OpenBySecondaryId),
    SLOT(IP2pUploadResProvider, OpenByPrimaryId),

    IUNKNOWN_SLOTS(IDownloadLibPlugin),
    SLOT(IDownloadLibPlugin, GetValue),
    SLOT(IDownloadLibPlugin, Attach),
    SLOT(IDownloadLibPlugin, Detach),
    SLOT(IDownloadLibPlugin, GetFlag),

    IUNKNOWN_SLOTS(IDownloadLibEvents),
    SLOT(IDownloadLibEvents, OnServiceRegistered),
    SLOT(IDownloadLibEvents, OnServiceRevoked),
    SLOT(IDownloadLibEvents, OnEventA),
    SLOT(IDownloadLibEvents, OnEventB),
};
const size_t velmora_c_slot_count = sizeof velmora_c_slots / sizeof velmora_c_slots[0];

#define TABLE(iface) \
  { #iface, sizeof(iface##Vtbl) / sizeof(void*) }
const struct velmora_c_table_size velmora_c_table_sizes[] = {
    TABLE(IClassFactory),
    TABLE(IDownloadLibHost),
    TABLE(IP2pUploadResRegistry),
    TABLE(IFileService),
    TABLE(IOpenedFile),
    TABLE(IP2pUploadRes),
    TABLE(IDataSink),
    TABLE(IP2pUploadResSink),
    TABLE(IP2pLocalFileList),
    TABLE(IP2pUploadResProvider),
    TABLE(IDownloadLibPlugin),
    TABLE(IDownloadLibEvents),
};
const size_t velmora_c_table_size_count =
    sizeof velmora_c_table_sizes / sizeof velmora_c_table_sizes[0];

const uint8_t velmora_c_id_a[20] = {0xA1, 0xA2, 0xA3};
const uint8_t velmora_c_id_b[20] = {0xB1, 0xB2, 0xB3};
const char velmora_c_path_a[] = "C:\\a.bin";
const char velmora_c_path_b[] = "C:\\dir\\b.bin";

/* A 64-bit value with both halves set, so a misplaced half shows. */
#define BIG_SIZE ((uint64_t)0x0000001234567890ULL)

#define EXPECT(call, expected) wrong += ((call) == (HRESULT)(expected)) ? 0 : 1

int velmora_c_call_host(void* object) {
  IDownloadLibHost* p = (IDownloadLibHost*)object;
  void* out = NULL;
  int wrong = 0;
  EXPECT(p->lpVtbl->Reserved3(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved4(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved5(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved6(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved7(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->RegisterService(p, &IID_IP2pLocalFileList, (IUnknown*)object), 8);
  EXPECT(p->lpVtbl->RevokeService(p, &IID_IP2pLocalFileList), 9);
  EXPECT(p->lpVtbl->GetComponent(p, &IID_IFileService, &out), 10);
  wrong += out == object ? 0 : 1;
  out = NULL;
  EXPECT(p->lpVtbl->QueryService(p, &IID_IP2pUploadResRegistry, &out), 11);
  wrong += out == object ? 0 : 1;
  return wrong;
}

int velmora_c_call_registry(void* object) {
  IP2pUploadResRegistry* p = (IP2pUploadResRegistry*)object;
  int wrong = 0;
  EXPECT(p->lpVtbl->Reserved3(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved4(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved5(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->AddProvider(p, (IP2pUploadResProvider*)object), 6);
  EXPECT(p->lpVtbl->RemoveProvider(p, (IP2pUploadResProvider*)object), 7);
  return wrong;
}

int velmora_c_call_file_service(void* object) {
  IFileService* p = (IFileService*)object;
  IOpenedFile* opened = NULL;
  int wrong = 0;
  EXPECT(p->lpVtbl->Reserved3(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved4(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved5(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved6(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved7(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved8(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved9(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved10(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved11(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved12(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved13(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved14(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved15(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved16(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved17(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved18(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved19(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved20(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved21(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->OpenFile(p, (uint32_t)(sizeof velmora_c_path_a - 1), velmora_c_path_a, &opened),
         22);
  wrong += opened == (IOpenedFile*)object ? 0 : 1;
  return wrong;
}

int velmora_c_call_opened_file(void* object) {
  IOpenedFile* p = (IOpenedFile*)object;
  uint64_t size = 0;
  int wrong = 0;
  EXPECT(p->lpVtbl->Reserved3(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved4(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved5(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->Reserved6(p), E_NOTIMPL);
  EXPECT(p->lpVtbl->GetSize(p, &size), 7);
  wrong += size == BIG_SIZE ? 0 : 1;
  return wrong;
}

int velmora_c_call_data_sink(void* object) {
  IDataSink* p = (IDataSink*)object;
  int wrong = 0;
  EXPECT(p->lpVtbl->SetData(p, 20, velmora_c_id_a), 3);
  return wrong;
}

int velmora_c_call_upload_res_sink(void* object) {
  IP2pUploadResSink* p = (IP2pUploadResSink*)object;
  int wrong = 0;
  EXPECT(p->lpVtbl->OnResource(p, 20, velmora_c_id_b, 20, velmora_c_id_a, BIG_SIZE, 100, 1, 0,
                               (uint32_t)(sizeof velmora_c_path_a - 1), velmora_c_path_a),
         3);
  return wrong;
}

int velmora_c_call_local_file_list(void* object) {
  IP2pLocalFileList* p = (IP2pLocalFileList*)object;
  const uint32_t la = (uint32_t)(sizeof velmora_c_path_a - 1);
  const uint32_t lb = (uint32_t)(sizeof velmora_c_path_b - 1);
  uint64_t size = 0;
  uint32_t status = 0;
  IDataSink* sink = (IDataSink*)object; /* only passed on, never called */
  int wrong = 0;
  EXPECT(p->lpVtbl->BeginUpdate(p), 3);
  EXPECT(p->lpVtbl->EndUpdate(p), 4);
  EXPECT(p->lpVtbl->AddFile(p, 20, velmora_c_id_a, 21, velmora_c_id_b, BIG_SIZE, la,
                            velmora_c_path_a, 7),
         5);
  EXPECT(p->lpVtbl->RemoveByPath(p, la, velmora_c_path_a), 6);
  EXPECT(p->lpVtbl->RemoveByPrimaryId(p, 20, velmora_c_id_a), 7);
  EXPECT(p->lpVtbl->RemoveBySecondaryId(p, 21, velmora_c_id_b), 8);
  EXPECT(p->lpVtbl->RenamePath(p, la, velmora_c_path_a, lb, velmora_c_path_b), 9);
  EXPECT(p->lpVtbl->SetPathByPrimaryId(p, 20, velmora_c_id_a, 21, velmora_c_id_b, BIG_SIZE, lb,
                                       velmora_c_path_b, 8),
         10);
  EXPECT(p->lpVtbl->SetPathBySecondaryId(p, 21, velmora_c_id_b, 20, velmora_c_id_a, BIG_SIZE, lb,
                                         velmora_c_path_b, 9),
         11);
  EXPECT(p->lpVtbl->QueryByPrimaryId(p, 20, velmora_c_id_a, sink, &size, sink, &status), 12);
  wrong += size == BIG_SIZE && status == 12 ? 0 : 1;
  EXPECT(p->lpVtbl->QueryBySecondaryId(p, 21, velmora_c_id_b, sink, &size, sink, &status), 13);
  wrong += status == 13 ? 0 : 1;
  EXPECT(p->lpVtbl->QueryByPath(p, sink, sink, &size, la, velmora_c_path_a, &status), 14);
  wrong += status == 14 ? 0 : 1;
  EXPECT(p->lpVtbl->Save(p), 15);
  return wrong;
}

int velmora_c_call_provider(void* object) {
  IP2pUploadResProvider* p = (IP2pUploadResProvider*)object;
  IP2pUploadRes* res = NULL;
  int wrong = 0;
  EXPECT(p->lpVtbl->EnumResources(p, (IP2pUploadResSink*)object), 3);
  EXPECT(p->lpVtbl->OpenBySecondaryId(p, 20, velmora_c_id_b, BIG_SIZE, &res), 4);
  wrong += res == (IP2pUploadRes*)object ? 0 : 1;
  EXPECT(p->lpVtbl->OpenByPrimaryId(p, 21, velmora_c_id_a, BIG_SIZE + 1, &res), 5);
  return wrong;
}

int velmora_c_call_plugin(void* object) {
  IDownloadLibPlugin* p = (IDownloadLibPlugin*)object;
  uint32_t value = 99;
  int wrong = 0;
  EXPECT(p->lpVtbl->GetValue(p, &value), 3);
  wrong += value == 0 ? 0 : 1;
  EXPECT(p->lpVtbl->Attach(p, (IDownloadLibHost*)object), 4);
  EXPECT(p->lpVtbl->Detach(p), 5);
  wrong += p->lpVtbl->GetFlag(p) == 6 ? 0 : 1;
  return wrong;
}

int velmora_c_call_events(void* object) {
  IDownloadLibEvents* p = (IDownloadLibEvents*)object;
  int wrong = 0;
  EXPECT(p->lpVtbl->OnServiceRegistered(p, &IID_IP2pUploadResRegistry, (IUnknown*)object), 3);
  EXPECT(p->lpVtbl->OnServiceRevoked(p, &IID_IP2pUploadResRegistry, NULL), 4);
  EXPECT(p->lpVtbl->OnEventA(p), 5);
  EXPECT(p->lpVtbl->OnEventB(p), 6);
  return wrong;
}

void velmora_c_add_ref_release(void* object, uint32_t* after_add_ref, uint32_t* after_release) {
  IUnknown* p = (IUnknown*)object;
  *after_add_ref = (uint32_t)p->lpVtbl->AddRef(p);
  *after_release = (uint32_t)p->lpVtbl->Release(p);
}
