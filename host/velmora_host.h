/* velmora's contract with its host download engine, for C and C++.
 *
 * The interfaces that the module calls on the host, the callbacks that callers
 * hand to the module's services, and the module's own interfaces, with their
 * ids. Every method keeps its vtable slot: slots that the module never calls
 * are declared as ReservedN (N is the slot, counting IUnknown's three), so a
 * host's own object with more methods there stays compatible.
 *
 * Byte strings go as a 32-bit length and a pointer. Strings handed out by the
 * module are followed by a zero byte, an empty one is an empty text (never
 * null), and the bytes are valid only during the call. Paths are bytes in the
 * system's 8-bit code page. */
#ifndef VELMORA_HOST_VELMORA_HOST_H
#define VELMORA_HOST_VELMORA_HOST_H

#include <stdint.h>

#include "com/com_types.h"

typedef struct IDownloadLibHost IDownloadLibHost;
typedef struct IP2pUploadResRegistry IP2pUploadResRegistry;
typedef struct IFileService IFileService;
typedef struct IOpenedFile IOpenedFile;
typedef struct IP2pUploadRes IP2pUploadRes;
typedef struct IDataSink IDataSink;
typedef struct IP2pUploadResSink IP2pUploadResSink;
typedef struct IP2pLocalFileList IP2pLocalFileList;
typedef struct IP2pUploadResProvider IP2pUploadResProvider;
typedef struct IDownloadLibPlugin IDownloadLibPlugin;
typedef struct IDownloadLibEvents IDownloadLibEvents;

/* ---- ids ----------------------------------------------------------------- */

/* {C4CEDAFD-E96F-4221-A8FA-CB1B350C4152} */
VELMORA_GUID(CLSID_DownloadLibPlugin, 0xC4CEDAFD, 0xE96F, 0x4221, 0xA8, 0xFA, 0xCB, 0x1B, 0x35,
             0x0C, 0x41, 0x52);
/* {7D2AC3C4-4E21-4F6F-AB12-71D33D0F0DF8} */
VELMORA_GUID(LIBID_velmora, 0x7D2AC3C4, 0x4E21, 0x4F6F, 0xAB, 0x12, 0x71, 0xD3, 0x3D, 0x0F, 0x0D,
             0xF8);
/* {D2D3CA33-E582-49E9-83D8-A7CBAC3BB187} */
VELMORA_GUID(IID_IDownloadLibPlugin, 0xD2D3CA33, 0xE582, 0x49E9, 0x83, 0xD8, 0xA7, 0xCB, 0xAC,
             0x3B, 0xB1, 0x87);
/* {060B2082-B925-4A5A-8170-D57D7AD04061}: also the service id of the list. */
VELMORA_GUID(IID_IP2pLocalFileList, 0x060B2082, 0xB925, 0x4A5A, 0x81, 0x70, 0xD5, 0x7D, 0x7A,
             0xD0, 0x40, 0x61);
/* {D006271D-3812-4EB6-9AC9-0C41036CA445} */
VELMORA_GUID(IID_IP2pUploadResProvider, 0xD006271D, 0x3812, 0x4EB6, 0x9A, 0xC9, 0x0C, 0x41, 0x03,
             0x6C, 0xA4, 0x45);
/* {A71F90F6-140A-4A2F-86B6-35A5726EF0DE}: also the registry's service id. */
VELMORA_GUID(IID_IP2pUploadResRegistry, 0xA71F90F6, 0x140A, 0x4A2F, 0x86, 0xB6, 0x35, 0xA5, 0x72,
             0x6E, 0xF0, 0xDE);
/* {82B08F8B-1ECC-4240-8A33-D2E19E51C135} */
VELMORA_GUID(IID_IFileService, 0x82B08F8B, 0x1ECC, 0x4240, 0x8A, 0x33, 0xD2, 0xE1, 0x9E, 0x51,
             0xC1, 0x35);
/* {1F0F5060-4E3F-4864-879E-FFD87986EAA7} */
VELMORA_GUID(IID_IP2pUploadRes, 0x1F0F5060, 0x4E3F, 0x4864, 0x87, 0x9E, 0xFF, 0xD8, 0x79, 0x86,
             0xEA, 0xA7);

#define SID_IP2pLocalFileList IID_IP2pLocalFileList
#define SID_IP2pUploadResRegistry IID_IP2pUploadResRegistry

/* ---- the host's side ----------------------------------------------------- */

/* The host object given to Attach. Lookups set *out to null first and hand
 * out a reference that the caller releases. */
VELMORA_INTERFACE(IDownloadLibHost, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDownloadLibHost)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 3)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 4)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 5)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 6)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 7)
  VELMORA_METHOD(HRESULT, RegisterService)
  (VELMORA_THIS_(IDownloadLibHost) const GUID* service_id, IUnknown* service) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, RevokeService)
  (VELMORA_THIS_(IDownloadLibHost) const GUID* service_id) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, GetComponent)
  (VELMORA_THIS_(IDownloadLibHost) const IID* iid, void** out) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, QueryService)
  (VELMORA_THIS_(IDownloadLibHost) const GUID* service_id, void** out) VELMORA_PURE;
};

/* The host's upload resource registry; it keeps its own provider reference. */
VELMORA_INTERFACE(IP2pUploadResRegistry, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadResRegistry)
  VELMORA_RESERVED_SLOT(IP2pUploadResRegistry, 3)
  VELMORA_RESERVED_SLOT(IP2pUploadResRegistry, 4)
  VELMORA_RESERVED_SLOT(IP2pUploadResRegistry, 5)
  VELMORA_METHOD(HRESULT, AddProvider)
  (VELMORA_THIS_(IP2pUploadResRegistry) IP2pUploadResProvider * provider) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, RemoveProvider)
  (VELMORA_THIS_(IP2pUploadResRegistry) IP2pUploadResProvider * provider) VELMORA_PURE;
};

/* The host's file service. Only S_OK from OpenFile counts as success. */
VELMORA_INTERFACE(IFileService, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IFileService)
  VELMORA_RESERVED_SLOT(IFileService, 3)
  VELMORA_RESERVED_SLOT(IFileService, 4)
  VELMORA_RESERVED_SLOT(IFileService, 5)
  VELMORA_RESERVED_SLOT(IFileService, 6)
  VELMORA_RESERVED_SLOT(IFileService, 7)
  VELMORA_RESERVED_SLOT(IFileService, 8)
  VELMORA_RESERVED_SLOT(IFileService, 9)
  VELMORA_RESERVED_SLOT(IFileService, 10)
  VELMORA_RESERVED_SLOT(IFileService, 11)
  VELMORA_RESERVED_SLOT(IFileService, 12)
  VELMORA_RESERVED_SLOT(IFileService, 13)
  VELMORA_RESERVED_SLOT(IFileService, 14)
  VELMORA_RESERVED_SLOT(IFileService, 15)
  VELMORA_RESERVED_SLOT(IFileService, 16)
  VELMORA_RESERVED_SLOT(IFileService, 17)
  VELMORA_RESERVED_SLOT(IFileService, 18)
  VELMORA_RESERVED_SLOT(IFileService, 19)
  VELMORA_RESERVED_SLOT(IFileService, 20)
  VELMORA_RESERVED_SLOT(IFileService, 21)
  VELMORA_METHOD(HRESULT, OpenFile)
  (VELMORA_THIS_(IFileService) uint32_t path_length, const char* path, IOpenedFile** out)
      VELMORA_PURE;
};

/* A file that the file service opened. It also answers IID_IP2pUploadRes. */
VELMORA_INTERFACE(IOpenedFile, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IOpenedFile)
  VELMORA_RESERVED_SLOT(IOpenedFile, 3)
  VELMORA_RESERVED_SLOT(IOpenedFile, 4)
  VELMORA_RESERVED_SLOT(IOpenedFile, 5)
  VELMORA_RESERVED_SLOT(IOpenedFile, 6)
  VELMORA_METHOD(HRESULT, GetSize)(VELMORA_THIS_(IOpenedFile) uint64_t * size) VELMORA_PURE;
};

/* An opened file as the upload side reads it; the module calls none of its
 * own methods and hands the reference to its caller. */
VELMORA_INTERFACE(IP2pUploadRes, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadRes)
};

/* ---- callbacks that callers hand in -------------------------------------- */

/* Receives one identifier or text of a query result: called once, only on
 * success. */
VELMORA_INTERFACE(IDataSink, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDataSink)
  VELMORA_METHOD(HRESULT, SetData)
  (VELMORA_THIS_(IDataSink) uint32_t length, const uint8_t* bytes) VELMORA_PURE;
};

/* Receives one shareable file per call of the provider's enumeration. */
VELMORA_INTERFACE(IP2pUploadResSink, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadResSink)
  VELMORA_METHOD(HRESULT, OnResource)
  (VELMORA_THIS_(IP2pUploadResSink) uint32_t secondary_id_length, const uint8_t* secondary_id,
   uint32_t primary_id_length, const uint8_t* primary_id, uint64_t file_size, uint32_t constant_100,
   uint32_t status_is_0, uint32_t status_is_1, uint32_t path_length, const char* path) VELMORA_PURE;
};

/* ---- threads -------------------------------------------------------------
 *
 * The module registers ThreadingModel "Both": a host may call the list object
 * (IP2pLocalFileList and IP2pUploadResProvider) from any number of threads at
 * once.
 *  - Each call is whole: other threads see the list as it was before the call
 *    or after it, never in between. The module's own lock is held for one call
 *    at a time and never while it calls the host (sinks, the file service), so
 *    a sink may call back into the module. A Save holds it while it writes.
 *  - BeginUpdate waits until no other thread has an update open (of this
 *    process, and of every process where the store has the named mutex) and
 *    belongs to the calling thread: its EndUpdate comes on the same thread, and
 *    updates nest per thread (each BeginUpdate needs its EndUpdate).
 *  - The update flag is one for all threads: while any thread has an update
 *    open, the methods that need one pass that check on every thread. Only
 *    edits made inside the calling thread's own update are serialised with the
 *    other threads' and processes' updates: edit and Save inside your own.
 *  - EnumResources reports the list as it was when the call began; edits made
 *    meanwhile (by other threads, or by the sink) do not change that walk.
 *  - A thread ends its updates before it ends. Where the store has the named
 *    mutex, one that does not abandons it to the next waiter; elsewhere the
 *    module's in-process lock stays taken and every later BeginUpdate waits.
 *  - Attach and Detach must not run concurrently with each other or with any
 *    call on the services: Detach withdraws them and lets go of the host that
 *    the open methods use. The module may be unloaded (DllCanUnloadNow, then
 *    FreeLibrary or dlclose) only when no thread is inside it and none has an
 *    update open. */

/* ---- the module's own interfaces ----------------------------------------- */

/* The local file list service. Identifiers are 20 bytes; "terminated" paths
 * end at their first zero byte (the length must be non-zero), "counted" paths
 * are exactly `length` bytes. Most methods need an open update
 * (BeginUpdate ... EndUpdate) and give E_ACCESSDENIED without one. */
VELMORA_INTERFACE(IP2pLocalFileList, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pLocalFileList)
  VELMORA_METHOD(HRESULT, BeginUpdate)(VELMORA_THIS(IP2pLocalFileList)) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, EndUpdate)(VELMORA_THIS(IP2pLocalFileList)) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, AddFile)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id,
   uint32_t secondary_id_length, const uint8_t* secondary_id, uint64_t file_size,
   uint32_t path_length, const char* path, uint32_t status) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, RemoveByPath)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t path_length, const char* path) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, RemoveByPrimaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id)
      VELMORA_PURE;
  VELMORA_METHOD(HRESULT, RemoveBySecondaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t secondary_id_length, const uint8_t* secondary_id)
      VELMORA_PURE;
  VELMORA_METHOD(HRESULT, RenamePath)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t old_path_length, const char* old_path,
   uint32_t new_path_length, const char* new_path) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, SetPathByPrimaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id,
   uint32_t secondary_id_length, const uint8_t* secondary_id, uint64_t file_size,
   uint32_t path_length, const char* path, uint32_t status) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, SetPathBySecondaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t secondary_id_length, const uint8_t* secondary_id,
   uint32_t primary_id_length, const uint8_t* primary_id, uint64_t file_size,
   uint32_t path_length, const char* path, uint32_t status) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, QueryByPrimaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id,
   IDataSink* secondary_id_sink, uint64_t* file_size, IDataSink* path_sink, uint32_t* status)
      VELMORA_PURE;
  VELMORA_METHOD(HRESULT, QueryBySecondaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t secondary_id_length, const uint8_t* secondary_id,
   IDataSink* primary_id_sink, uint64_t* file_size, IDataSink* path_sink, uint32_t* status)
      VELMORA_PURE;
  VELMORA_METHOD(HRESULT, QueryByPath)
  (VELMORA_THIS_(IP2pLocalFileList) IDataSink * secondary_id_sink, IDataSink* primary_id_sink,
   uint64_t* file_size, uint32_t path_length, const char* path, uint32_t* status) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, Save)(VELMORA_THIS(IP2pLocalFileList)) VELMORA_PURE;
};

/* The upload resource provider: the listed files present on disk with their
 * recorded size, and opening one through the host's file service. */
VELMORA_INTERFACE(IP2pUploadResProvider, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadResProvider)
  VELMORA_METHOD(HRESULT, EnumResources)
  (VELMORA_THIS_(IP2pUploadResProvider) IP2pUploadResSink * sink) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, OpenBySecondaryId)
  (VELMORA_THIS_(IP2pUploadResProvider) uint32_t id_length, const uint8_t* secondary_id,
   uint64_t unused, IP2pUploadRes** out) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, OpenByPrimaryId)
  (VELMORA_THIS_(IP2pUploadResProvider) uint32_t id_length, const uint8_t* primary_id,
   uint64_t unused, IP2pUploadRes** out) VELMORA_PURE;
};

/* The plug-in object that the host creates from CLSID_DownloadLibPlugin. */
VELMORA_INTERFACE(IDownloadLibPlugin, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDownloadLibPlugin)
  VELMORA_METHOD(HRESULT, GetValue)(VELMORA_THIS_(IDownloadLibPlugin) uint32_t * value) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, Attach)
  (VELMORA_THIS_(IDownloadLibPlugin) IDownloadLibHost * host) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, Detach)(VELMORA_THIS(IDownloadLibPlugin)) VELMORA_PURE;
  /* Returns the plain value 1, not a status. */
  VELMORA_METHOD(uint32_t, GetFlag)(VELMORA_THIS(IDownloadLibPlugin)) VELMORA_PURE;
};

/* Service notifications; the plug-in implements it but hands it to nobody,
 * so it has no interface id. */
VELMORA_INTERFACE(IDownloadLibEvents, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDownloadLibEvents)
  VELMORA_METHOD(HRESULT, OnServiceRegistered)
  (VELMORA_THIS_(IDownloadLibEvents) const GUID* service_id, IUnknown* object) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, OnServiceRevoked)
  (VELMORA_THIS_(IDownloadLibEvents) const GUID* service_id, IUnknown* object) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, OnEventA)(VELMORA_THIS(IDownloadLibEvents)) VELMORA_PURE;
  VELMORA_METHOD(HRESULT, OnEventB)(VELMORA_THIS(IDownloadLibEvents)) VELMORA_PURE;
};

/* ---- the module's exports ------------------------------------------------ */

#ifdef __cplusplus
extern "C" {
#endif
typedef HRESULT(STDMETHODCALLTYPE* velmora_DllGetClassObject_fn)(REFCLSID clsid, REFIID iid,
                                                                 void** out);
typedef HRESULT(STDMETHODCALLTYPE* velmora_DllCanUnloadNow_fn)(void);
typedef HRESULT(STDMETHODCALLTYPE* velmora_DllRegisterServer_fn)(void);
typedef HRESULT(STDMETHODCALLTYPE* velmora_DllUnregisterServer_fn)(void);
#ifdef __cplusplus
}
#endif

#endif /* VELMORA_HOST_VELMORA_HOST_H */
