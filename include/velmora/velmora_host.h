/* velmora SDK: the module's contract with its host download engine, for C
 * (C89 and later) and C++ (C++98 and later).
 *
 *   #define VELMORA_DEFINE_GUIDS   (in exactly one source file of the program,
 *   #include <velmora/velmora_host.h>            before its first include)
 *
 * VELMORA_DEFINE_GUIDS makes that file define every id that this header
 * declares; on Linux that includes IID_IUnknown and IID_IClassFactory, which
 * on Windows come from the platform's uuid library (link with -luuid). The
 * other files include the header without it. Nothing else is needed: the
 * folder velmora/ holds this file and velmora_com.h (the COM base types, see
 * there for VELMORA_NO_WINDOWS_NAMES), and the module is loaded at run time.
 *
 * ---- the module ------------------------------------------------------------
 * velmora.dll (32-bit Windows in-process COM server) or velmora.so (Linux,
 * the same binary interface). It keeps a list of local files, each with its
 * size, two 20-byte identifiers, a status byte and its path, in one store file
 * that every process loading the module shares, and offers the list to the
 * host as two services: the local file list (IP2pLocalFileList) and the
 * upload resource provider (IP2pUploadResProvider). It starts no threads,
 * shows no user interface and needs no configuration. The store file is
 * cid_store.dat in the system directory when the module can open or create it
 * there and its format version is at most 256, else in the directory of the
 * host's executable; on Linux the system directory is /var/lib/velmora, or
 * the directory that the environment variable VELMORA_SYSTEM_DIR names.
 *
 * ---- a host's steps --------------------------------------------------------
 *  1. Load the module by its path (LoadLibraryA, or dlopen with RTLD_NOW) and
 *     look up "DllGetClassObject" and "DllCanUnloadNow" (the types are at the
 *     end of this file; on Windows CoCreateInstance works too once
 *     DllRegisterServer has registered the class).
 *  2. DllGetClassObject(CLSID_DownloadLibPlugin, IID_IClassFactory) gives the
 *     class factory; its CreateInstance(NULL, IID_IDownloadLibPlugin) gives
 *     the plug-in object. Release the factory when no more objects are needed.
 *  3. Attach(host), with the host's own IDownloadLibHost object. Before it
 *     returns, the module has loaded the store, registered its list service
 *     with RegisterService (SID_IP2pLocalFileList) and handed its provider to
 *     the upload registry that QueryService (SID_IP2pUploadResRegistry) gave.
 *     The host reaches the list through what RegisterService gave it, the
 *     upload side through what AddProvider gave the registry.
 *  4. Use the services. Edits and lookups go inside an update:
 *     BeginUpdate, the calls, Save (if the changes are to reach the file),
 *     EndUpdate. Nothing saves on its own: changes that no Save wrote are lost.
 *  5. Detach(): the module withdraws its provider (RemoveProvider), revokes
 *     the service (RevokeService) and lets go of the host. Release every
 *     reference the host took to the module's objects, then the plug-in.
 *  6. DllCanUnloadNow() gives S_OK once nothing of the module lives; then
 *     unload it (FreeLibrary, dlclose).
 *
 * ---- conventions -----------------------------------------------------------
 * Every interface derives from IUnknown. An interface pointer handed out
 * through an out-parameter carries one reference, which the receiver
 * releases; the module sets such out-parameters to null before it calls the
 * host, and the host's objects should do the same for the module. Towards the
 * host the module examines the pointers it gets back, not the HRESULTs: a
 * lookup that yields null is skipped without a report. Only two host results
 * count: OpenFile's (S_OK alone is success) and the opened file's
 * QueryInterface for IP2pUploadRes.
 *
 * Byte strings go as a 32-bit length and a pointer. Identifiers are always
 * 20 bytes, read from the pointer whatever the length says. Paths are bytes
 * in the system's 8-bit code page, compared byte for byte (letter case
 * counts, nothing is normalised) and hold fewer than 260 bytes; each method
 * says whether it takes a path
 *   "terminated": the length must not be 0 and is otherwise unused; the path
 *                 ends at its first zero byte;
 *   "counted":    exactly `length` bytes, whatever they hold (0: the empty
 *                 path; the pointer is then not read).
 * Byte strings that the module hands out are followed by a zero byte, an
 * empty one is an empty text (never null), and the bytes are valid only
 * during the call: copy what is kept.
 *
 * Every vtable slot keeps its place: slots that the module never calls are
 * declared as ReservedN (N the slot, counting IUnknown's three). In C++ they
 * have a body that returns E_NOTIMPL; a C host fills them with any function
 * of that type.
 *
 * ---- Threads ---------------------------------------------------------------
 * The module starts no threads; every call runs on the thread of its caller,
 * and calls into the host run on that same thread. Reference counts change by
 * interlocked operations. Inside the process the module takes no lock of its
 * own: its one lock is the store's named mutex, shared with every other
 * process, which BeginUpdate waits for and EndUpdate releases, on the same
 * thread. Callers that bracket all their work so are serialised with each
 * other, in this process and in others. Everything else needs the host's own
 * care: Attach, Detach and the IDownloadLibEvents methods must not run at the
 * same time as one another; a call made outside an update (RemoveByPath,
 * RenamePath, the provider's methods) must not overlap any other call on the
 * list; nothing may change the list while EnumResources runs.
 * --------------------------------------------------------------------------- */
#ifndef VELMORA_VELMORA_HOST_H
#define VELMORA_VELMORA_HOST_H

#include <stdint.h>

#include "velmora_com.h"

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

/* {C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}: the plug-in class. */
VELMORA_GUID(CLSID_DownloadLibPlugin, 0xC4CEDAFD, 0xE96F, 0x4221, 0xA8, 0xFA, 0xCB, 0x1B, 0x35,
             0x0C, 0x41, 0x52);
/* {7D2AC3C4-4E21-4F6F-AB12-71D33D0F0DF8}: the module's library id. */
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

/* The length of every identifier. */
#define VELMORA_ID_LENGTH 20
/* Every path that the store keeps is shorter than this many bytes. */
#define VELMORA_PATH_LENGTH_LIMIT 260

/* ---- the host's side: objects that the host implements ------------------- */

/* The host object given to Attach. The module asks it for nothing by
 * interface id; it holds one reference to it from Attach to Detach. */
VELMORA_INTERFACE(IDownloadLibHost, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDownloadLibHost)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 3)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 4)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 5)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 6)
  VELMORA_RESERVED_SLOT(IDownloadLibHost, 7)
  /* Called once by Attach with &SID_IP2pLocalFileList and the module's
   * IP2pLocalFileList. A host that keeps the service takes its own reference
   * (AddRef) and lets it go at RevokeService. The result is not examined. */
  VELMORA_METHOD(velmora_hresult, RegisterService)
  (VELMORA_THIS_(IDownloadLibHost) const velmora_guid* service_id, IUnknown* service) VELMORA_PURE;
  /* Called once by Detach with &SID_IP2pLocalFileList. The result is not
   * examined. */
  VELMORA_METHOD(velmora_hresult, RevokeService)
  (VELMORA_THIS_(IDownloadLibHost) const velmora_guid* service_id) VELMORA_PURE;
  /* Called by the provider's open methods with &IID_IFileService and *out
   * null: set *out to the host's IFileService with a reference for the
   * module, which releases it after that one open. Leaving *out null makes
   * the open fail with E_FAIL. The result is not examined. */
  VELMORA_METHOD(velmora_hresult, GetComponent)
  (VELMORA_THIS_(IDownloadLibHost) const velmora_guid* iid, void** out) VELMORA_PURE;
  /* Called by Attach and by Detach with &SID_IP2pUploadResRegistry and *out
   * null: set *out to the host's IP2pUploadResRegistry with a reference for
   * the module, which releases it at once after AddProvider (or
   * RemoveProvider). Leaving *out null leaves the provider unregistered,
   * without any report. The result is not examined. */
  VELMORA_METHOD(velmora_hresult, QueryService)
  (VELMORA_THIS_(IDownloadLibHost) const velmora_guid* service_id, void** out) VELMORA_PURE;
};

/* The host's upload resource registry, from QueryService. Results are not
 * examined. */
VELMORA_INTERFACE(IP2pUploadResRegistry, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadResRegistry)
  VELMORA_RESERVED_SLOT(IP2pUploadResRegistry, 3)
  VELMORA_RESERVED_SLOT(IP2pUploadResRegistry, 4)
  VELMORA_RESERVED_SLOT(IP2pUploadResRegistry, 5)
  /* Called by Attach with the module's provider. The registry takes its own
   * reference while it keeps the provider; the host's upload side calls it. */
  VELMORA_METHOD(velmora_hresult, AddProvider)
  (VELMORA_THIS_(IP2pUploadResRegistry) IP2pUploadResProvider * provider) VELMORA_PURE;
  /* Called by Detach with the same pointer: let go of it. */
  VELMORA_METHOD(velmora_hresult, RemoveProvider)
  (VELMORA_THIS_(IP2pUploadResRegistry) IP2pUploadResProvider * provider) VELMORA_PURE;
};

/* The host's file service, from GetComponent, for one open at a time. */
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
  /* Opens the listed file at `path`: `path_length` bytes, followed by a zero
   * byte, as the record holds them. *out is null on entry. Only S_OK with
   * *out set to an IOpenedFile (one reference, for the module) is success;
   * after any other result the module releases whatever *out holds and the
   * provider's open fails with E_FAIL. */
  VELMORA_METHOD(velmora_hresult, OpenFile)
  (VELMORA_THIS_(IFileService) uint32_t path_length, const char* path, IOpenedFile** out)
      VELMORA_PURE;
};

/* A file that OpenFile opened. It must also answer QueryInterface for
 * IID_IP2pUploadRes: that reference is what the provider's open method hands
 * to its caller. The module releases its own reference before it returns. */
VELMORA_INTERFACE(IOpenedFile, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IOpenedFile)
  VELMORA_RESERVED_SLOT(IOpenedFile, 3)
  VELMORA_RESERVED_SLOT(IOpenedFile, 4)
  VELMORA_RESERVED_SLOT(IOpenedFile, 5)
  VELMORA_RESERVED_SLOT(IOpenedFile, 6)
  /* Writes the file's size to *size (0 on entry). The result is not
   * examined: a size that differs from the recorded one (unless that is 0)
   * makes the open fail. */
  VELMORA_METHOD(velmora_hresult, GetSize)(VELMORA_THIS_(IOpenedFile) uint64_t * size) VELMORA_PURE;
};

/* An opened file as the upload side reads it: the host's own object (see
 * IOpenedFile). The module calls none of its methods; the host adds its own
 * reading interface to the object and asks for it by QueryInterface. */
VELMORA_INTERFACE(IP2pUploadRes, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadRes)
};

/* ---- callbacks that callers hand to the module --------------------------- */

/* Receives one identifier or path of a query result: called exactly once,
 * and only when the query succeeds. An identifier comes as 20 bytes, a path
 * as its length and its bytes (followed by a zero byte; an empty path as 0
 * and ""). The bytes are valid only during the call. The result is not
 * examined. */
VELMORA_INTERFACE(IDataSink, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDataSink)
  VELMORA_METHOD(velmora_hresult, SetData)
  (VELMORA_THIS_(IDataSink) uint32_t length, const uint8_t* bytes) VELMORA_PURE;
};

/* Receives one shareable file per call of EnumResources: its identifiers
 * (20 bytes each, the secondary first), its size, the constant 100, two flags
 * (status_is_0: the record's status is 0; status_is_1: it is 1; both 0 for
 * any other status) and its path (followed by a zero byte). The pointers
 * address the list itself and are valid only during the call; the sink must
 * not change the list. The result is not examined. */
VELMORA_INTERFACE(IP2pUploadResSink, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadResSink)
  VELMORA_METHOD(velmora_hresult, OnResource)
  (VELMORA_THIS_(IP2pUploadResSink) uint32_t secondary_id_length, const uint8_t* secondary_id,
   uint32_t primary_id_length, const uint8_t* primary_id, uint64_t file_size, uint32_t constant_100,
   uint32_t status_is_0, uint32_t status_is_1, uint32_t path_length, const char* path) VELMORA_PURE;
};

/* ---- the module's own interfaces ----------------------------------------- */

/* The local file list service, registered with RegisterService.
 *
 * Results, decided in this order, the first that applies:
 *   E_INVALIDARG   an identifier or terminated path that the method checks
 *                  has the length 0 or a null pointer (each method names
 *                  them; the checks come before the update check);
 *   E_ACCESSDENIED the method needs an open update and none is open;
 *   E_POINTER      a null sink or out-pointer, and
 *   E_INVALIDARG   a null pointer with a non-zero length, in argument order;
 *   E_INVALIDARG   a path of 260 bytes or more;
 *   E_FAIL         the module has no store (the list object is gone), or the
 *                  method found no record or changed nothing, as it says;
 *   E_OUTOFMEMORY  memory ran out;
 *   S_OK           done.
 * "Needs an update" means between BeginUpdate and EndUpdate. The update is
 * one flag of the list object, not of the caller: see Threads above. */
VELMORA_INTERFACE(IP2pLocalFileList, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pLocalFileList)
  /* Opens the update: waits, without a time limit, for the store's named
   * mutex (the calling thread then owns it), then reloads the store file if
   * another process saved it since this one last loaded or saved it. A
   * reload discards unsaved changes and drops every record whose file is
   * missing or has another size than recorded. S_OK; E_OUTOFMEMORY when the
   * reload ran out of memory (the mutex is then given back and no update is
   * open). Pair it with one EndUpdate on the same thread; do not nest. */
  VELMORA_METHOD(velmora_hresult, BeginUpdate)(VELMORA_THIS(IP2pLocalFileList)) VELMORA_PURE;
  /* Closes the update and releases the mutex. S_OK, also without an update. */
  VELMORA_METHOD(velmora_hresult, EndUpdate)(VELMORA_THIS(IP2pLocalFileList)) VELMORA_PURE;
  /* Needs an update; checks both identifiers and the terminated path. Lists
   * a new record with the two identifiers, the size, the path and the low 8
   * bits of `status`: S_OK. When a record with this primary_id is listed
   * already, that record gets the new path and keeps its other values, and
   * the result is E_FAIL although the list changed. Neither the secondary_id
   * nor the path is looked for: adding a path that another record holds
   * lists the file twice, and the upload side is offered it twice. */
  VELMORA_METHOD(velmora_hresult, AddFile)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id,
   uint32_t secondary_id_length, const uint8_t* secondary_id, uint64_t file_size,
   uint32_t path_length, const char* path, uint32_t status) VELMORA_PURE;
  /* Works without an update and without the mutex; the path is counted.
   * Removes the record listed under this path: S_OK; E_FAIL when none is
   * (a record whose status is 0xFF counts as none here). */
  VELMORA_METHOD(velmora_hresult, RemoveByPath)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t path_length, const char* path) VELMORA_PURE;
  /* Needs an update; checks the identifier. Removes the record with this
   * primary_id: S_OK; E_FAIL when none has it. */
  VELMORA_METHOD(velmora_hresult, RemoveByPrimaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id)
      VELMORA_PURE;
  /* As RemoveByPrimaryId, by the secondary_id. */
  VELMORA_METHOD(velmora_hresult, RemoveBySecondaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t secondary_id_length, const uint8_t* secondary_id)
      VELMORA_PURE;
  /* Works without an update and without the mutex; both paths are counted.
   * Gives the record listed under old_path the path new_path, which keeps
   * its other values and its place: S_OK; E_FAIL when no record is listed
   * under old_path (status 0xFF counts as none); E_INVALIDARG for a new
   * path of 260 bytes or more. Moves no file. */
  VELMORA_METHOD(velmora_hresult, RenamePath)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t old_path_length, const char* old_path,
   uint32_t new_path_length, const char* new_path) VELMORA_PURE;
  /* Needs an update; checks both identifiers and the terminated path. Gives
   * the record with this primary_id the new path: S_OK; E_FAIL when none has
   * it. The other values passed change nothing. */
  VELMORA_METHOD(velmora_hresult, SetPathByPrimaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id,
   uint32_t secondary_id_length, const uint8_t* secondary_id, uint64_t file_size,
   uint32_t path_length, const char* path, uint32_t status) VELMORA_PURE;
  /* As SetPathByPrimaryId, finding the record by the secondary_id (the
   * checks still begin with the primary_id, the second pair). */
  VELMORA_METHOD(velmora_hresult, SetPathBySecondaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t secondary_id_length, const uint8_t* secondary_id,
   uint32_t primary_id_length, const uint8_t* primary_id, uint64_t file_size,
   uint32_t path_length, const char* path, uint32_t status) VELMORA_PURE;
  /* Needs an update; checks the identifier. For the record with this
   * primary_id: secondary_id_sink gets its secondary_id, path_sink its path,
   * *file_size its size and *status its status (0 to 255): S_OK. E_FAIL when
   * none has it; then no sink is called and nothing is written. */
  VELMORA_METHOD(velmora_hresult, QueryByPrimaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t primary_id_length, const uint8_t* primary_id,
   IDataSink* secondary_id_sink, uint64_t* file_size, IDataSink* path_sink, uint32_t* status)
      VELMORA_PURE;
  /* As QueryByPrimaryId, by the secondary_id; primary_id_sink gets the
   * primary_id. */
  VELMORA_METHOD(velmora_hresult, QueryBySecondaryId)
  (VELMORA_THIS_(IP2pLocalFileList) uint32_t secondary_id_length, const uint8_t* secondary_id,
   IDataSink* primary_id_sink, uint64_t* file_size, IDataSink* path_sink, uint32_t* status)
      VELMORA_PURE;
  /* Needs an update; the path is counted. For the record listed under this
   * path: primary_id_sink (called first) gets its primary_id,
   * secondary_id_sink its secondary_id, *file_size its size and *status its
   * status: S_OK. E_FAIL when none is (status 0xFF counts as none). */
  VELMORA_METHOD(velmora_hresult, QueryByPath)
  (VELMORA_THIS_(IP2pLocalFileList) IDataSink * secondary_id_sink, IDataSink* primary_id_sink,
   uint64_t* file_size, uint32_t path_length, const char* path, uint32_t* status) VELMORA_PURE;
  /* Needs an update. Writes the whole store file when the list changed since
   * the last load or save, and gives S_OK whatever the write did: a write
   * that failed is not reported, the list stays changed and the next Save
   * tries again. To know what reached the disk, read the file (the tool
   * velmora-store dump does). */
  VELMORA_METHOD(velmora_hresult, Save)(VELMORA_THIS(IP2pLocalFileList)) VELMORA_PURE;
};

/* The upload resource provider, handed to the registry with AddProvider. Its
 * methods need no update, take no mutex and never reload: they see the list
 * as this process holds it, and never change it. */
VELMORA_INTERFACE(IP2pUploadResProvider, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadResProvider)
  /* Calls sink->OnResource once for every listed file that is on disk with
   * exactly its recorded size, in list order (one directory lookup per
   * record, on every call). Files that are missing or changed size are left
   * out and stay listed. S_OK; E_POINTER for a null sink. */
  VELMORA_METHOD(velmora_hresult, EnumResources)
  (VELMORA_THIS_(IP2pUploadResProvider) IP2pUploadResSink * sink) VELMORA_PURE;
  /* Opens the file of the record with this secondary_id (20 bytes; the
   * length and the 64-bit value are not used) through the host: GetComponent
   * for the file service, its OpenFile with the record's path, GetSize, then
   * the opened file's QueryInterface for IID_IP2pUploadRes straight into
   * *out, whose reference belongs to the caller: S_OK. *out is set to null
   * first; every failure gives E_FAIL with *out null: no such record, the
   * plug-in is not attached, no file service, OpenFile gave anything but
   * S_OK, the size differs from a recorded size that is not 0, no
   * IP2pUploadRes. E_POINTER for a null out; E_INVALIDARG for a null id. */
  VELMORA_METHOD(velmora_hresult, OpenBySecondaryId)
  (VELMORA_THIS_(IP2pUploadResProvider) uint32_t id_length, const uint8_t* secondary_id,
   uint64_t unused, IP2pUploadRes** out) VELMORA_PURE;
  /* As OpenBySecondaryId, by the primary_id. */
  VELMORA_METHOD(velmora_hresult, OpenByPrimaryId)
  (VELMORA_THIS_(IP2pUploadResProvider) uint32_t id_length, const uint8_t* primary_id,
   uint64_t unused, IP2pUploadRes** out) VELMORA_PURE;
};

/* The plug-in object that the class factory makes. QueryInterface answers
 * IUnknown and IID_IDownloadLibPlugin only. The module serves one attached
 * plug-in object per process at a time. */
VELMORA_INTERFACE(IDownloadLibPlugin, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDownloadLibPlugin)
  /* Writes 0 to *value: S_OK; E_POINTER for a null value. */
  VELMORA_METHOD(velmora_hresult, GetValue)
  (VELMORA_THIS_(IDownloadLibPlugin) uint32_t * value) VELMORA_PURE;
  /* Keeps a reference to `host`, makes the list object, loads the store (the
   * records whose files are missing or have another size are dropped from
   * the list in memory), calls RegisterService, then QueryService and
   * AddProvider (see IDownloadLibHost). S_OK whatever the host answered;
   * E_INVALIDARG for a null host and E_OUTOFMEMORY when the list object
   * cannot be made, with nothing kept or registered. An attached object is
   * detached first. */
  VELMORA_METHOD(velmora_hresult, Attach)
  (VELMORA_THIS_(IDownloadLibPlugin) IDownloadLibHost * host) VELMORA_PURE;
  /* Calls QueryService and RemoveProvider, then RevokeService, and lets go of
   * the list object's interfaces and of the host. Saves nothing. S_OK, also
   * when not attached. The plug-in may be attached again afterwards. */
  VELMORA_METHOD(velmora_hresult, Detach)(VELMORA_THIS(IDownloadLibPlugin)) VELMORA_PURE;
  /* Returns the plain value 1, not an HRESULT. */
  VELMORA_METHOD(uint32_t, GetFlag)(VELMORA_THIS(IDownloadLibPlugin)) VELMORA_PURE;
};

/* Service notifications. The plug-in implements them but hands this
 * interface to nobody (it has no interface id), so only a host that already
 * holds it calls it. All four give S_OK. */
VELMORA_INTERFACE(IDownloadLibEvents, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDownloadLibEvents)
  /* For &SID_IP2pUploadResRegistry, asks `object` for IP2pUploadResRegistry
   * and hands it the provider (AddProvider); other ids are ignored. */
  VELMORA_METHOD(velmora_hresult, OnServiceRegistered)
  (VELMORA_THIS_(IDownloadLibEvents) const velmora_guid* service_id, IUnknown* object) VELMORA_PURE;
  /* As OnServiceRegistered, withdrawing the provider (RemoveProvider). */
  VELMORA_METHOD(velmora_hresult, OnServiceRevoked)
  (VELMORA_THIS_(IDownloadLibEvents) const velmora_guid* service_id, IUnknown* object) VELMORA_PURE;
  /* Do nothing. */
  VELMORA_METHOD(velmora_hresult, OnEventA)(VELMORA_THIS(IDownloadLibEvents)) VELMORA_PURE;
  VELMORA_METHOD(velmora_hresult, OnEventB)(VELMORA_THIS(IDownloadLibEvents)) VELMORA_PURE;
};

/* ---- the module's exports ------------------------------------------------
 *
 * DllGetClassObject(clsid, iid, out): E_POINTER for a null out; otherwise
 *   *out is cleared, CLASS_E_CLASSNOTAVAILABLE for any class but
 *   CLSID_DownloadLibPlugin, else the class factory's answer for `iid`
 *   (IUnknown or IID_IClassFactory; E_NOINTERFACE for others). Every request
 *   gives the same factory. Its CreateInstance(outer, iid, out) gives
 *   E_POINTER for a null out, CLASS_E_NOAGGREGATION for an outer object,
 *   E_NOINTERFACE for an iid the plug-in does not answer, E_OUTOFMEMORY;
 *   LockServer(lock) raises or lowers the module's lock count: S_OK.
 * DllCanUnloadNow(): S_OK when no plug-in or list object lives, nobody but
 *   the module holds the class factory and every LockServer(TRUE) has been
 *   undone; else S_FALSE.
 * DllRegisterServer(), DllUnregisterServer(): on Windows write or remove the
 *   class's InprocServer32 entry under HKEY_CLASSES_ROOT (ThreadingModel
 *   "Both"), giving the registry's error on failure; on Linux they do nothing
 *   and give S_OK. */
#ifdef __cplusplus
extern "C" {
#endif
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllGetClassObject_fn)(velmora_refclsid clsid,
                                                                       velmora_refiid iid,
                                                                       void** out);
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllCanUnloadNow_fn)(void);
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllRegisterServer_fn)(void);
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllUnregisterServer_fn)(void);
#ifdef __cplusplus
}
#endif

#endif /* VELMORA_VELMORA_HOST_H */
