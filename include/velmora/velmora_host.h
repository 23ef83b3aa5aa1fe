/* velmora SDK: the contract between the velmora module (velmora.dll, the
 * Windows in-process COM server in a 32-bit and a 64-bit build, one for hosts
 * of each bitness; velmora.so on Linux) and its host download engine, for C
 * (C89 and later) and C++ (C++98 and later).
 *
 *   #define VELMORA_DEFINE_GUIDS   (in exactly one source file of the program,
 *   #include <velmora/velmora_host.h>            before its first include)
 *
 * VELMORA_DEFINE_GUIDS makes that file define every id that this header
 * declares; on Linux that includes IID_IUnknown and IID_IClassFactory, which
 * on Windows come from the platform's uuid library (link with -luuid). The
 * other files include the header without it. Nothing else is needed: the
 * folder velmora/ holds this file (the conventions, the ids and the
 * interfaces that a host implements), velmora_module.h (the interfaces that
 * the module offers, and its exports; included from here), velmora_com.h
 * (the COM base types, see there for VELMORA_NO_WINDOWS_NAMES) and
 * velmora_version.h (VELMORA_VERSION and its parts), and the module is loaded
 * at run time.
 *
 * ---- the module ------------------------------------------------------------
 * velmora.dll (Windows in-process COM server; a 32-bit and a 64-bit build,
 * which share one store) or velmora.so (Linux, the same binary interface). It keeps a list of local
 * files, each with its size, two 20-byte identifiers, a status byte and its path, in one store file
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
 *     look up "DllGetClassObject" and "DllCanUnloadNow" (velmora_module.h
 *     gives their types). On Windows CoCreateInstance works too: once
 *     DllRegisterServer has registered the class for the machine
 *     (regsvr32, as an administrator) or DllInstall for the user alone
 *     (regsvr32 /n /i:user); or with no registry entry at all, from the
 *     module's side-by-side assembly, velmora.plugin.manifest, which lies
 *     beside velmora.dll. Such a host keeps both files in its own folder
 *     and names the assembly in its application manifest:
 *       <dependency><dependentAssembly>
 *         <assemblyIdentity type="win32" name="velmora.plugin"
 *           version="1.1.2.8" processorArchitecture="x86"/>
 *       </dependentAssembly></dependency>
 *     ("amd64" for the 64-bit module; the version is the module's), or,
 *     without a manifest of its own, activates a context made from
 *     velmora.plugin.manifest (CreateActCtx with its path as lpSource,
 *     ActivateActCtx) around CoCreateInstance. Without either, the class
 *     is not registered (REGDB_E_CLASSNOTREG, 0x80040154).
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
 * The module takes no reference on a sink (IDataSink, IP2pUploadResSink): it
 * calls the sink only during the call that was given it, so a sink may live
 * on the caller's stack and need not count references at all. Nor does it
 * ask the host's objects for any interface but two: the opened file for
 * IP2pUploadRes (OpenBy...Id) and the object that IDownloadLibEvents is
 * given for IP2pUploadResRegistry; everything else it reaches through the
 * pointers that the host's methods hand out.
 *
 * Byte strings go as a 32-bit length and a pointer. Identifiers are always
 * 20 bytes, read from the pointer whatever the length says. Paths are bytes
 * in the system's 8-bit code page, compared byte for byte (letter case
 * counts, nothing is normalised); the store keeps only paths of fewer than
 * 260 bytes. Paths are stored as given: a relative path means a file of the
 * working directory of whichever process looks at it, and the upload side
 * and every other host would find another file or none. Pass full paths. Each method says whether
 * it takes a path "terminated": the length must not be 0 and is otherwise unused; the path ends at
 * its first zero byte; "counted":    exactly `length` bytes, whatever they hold (0: the empty path;
 * the pointer is then not read). Byte strings that the module hands out are followed by a zero
 * byte, an empty one is an empty text (never null), and the bytes are valid only during the call:
 * copy what is kept.
 *
 * Every vtable slot keeps its place: slots that the module never calls are
 * declared as ReservedN (N the slot, counting IUnknown's three). In C++ they
 * have a body that returns E_NOTIMPL; a C host fills them with any function
 * of that type.
 *
 * ---- Threads ---------------------------------------------------------------
 * The module registers ThreadingModel "Both": a host may call the list object
 * (IP2pLocalFileList, IP2pUploadResProvider, IVelmoraStoreInfo) from any
 * number of threads at once. The module starts no threads; every call runs on
 * the thread of its caller, and calls into the host run on that same thread.
 *  - Each call is whole: other threads see the list as it was before the call
 *    or after it, never in between. The module's own lock is held for one call
 *    at a time and never while it calls the host (sinks, the file service), so
 *    a sink may call back into the module. Lookups, the open methods and
 *    EnumResources never wait for the disk work of a Save or of a reload; an
 *    edit made while a Save writes is left for the next Save.
 *  - BeginUpdate waits until no other thread has an update open (of this
 *    process, and of every process where the store has the named mutex) and
 *    belongs to the calling thread: its EndUpdate comes on the same thread, and
 *    updates nest per thread (each BeginUpdate needs its EndUpdate).
 *  - The update flag is one for all threads, and it does not nest: every
 *    BeginUpdate sets it and every EndUpdate, on any thread, clears it, so the
 *    methods that need an update pass that check on every thread between the
 *    two. Only
 *    edits made inside the calling thread's own update are serialised with the
 *    other threads' and processes' updates: edit and Save inside your own.
 *  - EnumResources reports the list as it was when the call began; edits made
 *    meanwhile (by other threads, or by the sink) do not change that walk.
 *  - A thread ends its updates before it ends. One that does not abandons
 *    its update to the next thread that waits for one, wherever the store
 *    lies (the module's in-process lock behaves as the named mutex does);
 *    that thread's BeginUpdate reloads the store as usual.
 *  - Attach, Detach and the IDownloadLibEvents methods must not run
 *    concurrently with each other or with any call on the services: Detach
 *    withdraws them and lets go of the host that the open methods use. The
 *    module may be unloaded (DllCanUnloadNow, then FreeLibrary or dlclose)
 *    only when no thread is inside it and none has an update open.
 * --------------------------------------------------------------------------- */
#ifndef VELMORA_VELMORA_HOST_H
#define VELMORA_VELMORA_HOST_H

#include <stdint.h>

#include "velmora_com.h"
#include "velmora_version.h"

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
typedef struct IVelmoraStoreInfo IVelmoraStoreInfo;

/* ---- ids ----------------------------------------------------------------- */

/* {C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}: the plug-in class. */
VELMORA_GUID(CLSID_DownloadLibPlugin, 0xC4CEDAFD, 0xE96F, 0x4221, 0xA8, 0xFA, 0xCB, 0x1B, 0x35,
             0x0C, 0x41, 0x52);
/* {7D2AC3C4-4E21-4F6F-AB12-71D33D0F0DF8}: the module's library id. */
VELMORA_GUID(LIBID_velmora, 0x7D2AC3C4, 0x4E21, 0x4F6F, 0xAB, 0x12, 0x71, 0xD3, 0x3D, 0x0F, 0x0D,
             0xF8);
/* {D2D3CA33-E582-49E9-83D8-A7CBAC3BB187} */
VELMORA_GUID(IID_IDownloadLibPlugin, 0xD2D3CA33, 0xE582, 0x49E9, 0x83, 0xD8, 0xA7, 0xCB, 0xAC, 0x3B,
             0xB1, 0x87);
/* {060B2082-B925-4A5A-8170-D57D7AD04061}: also the service id of the list. */
VELMORA_GUID(IID_IP2pLocalFileList, 0x060B2082, 0xB925, 0x4A5A, 0x81, 0x70, 0xD5, 0x7D, 0x7A, 0xD0,
             0x40, 0x61);
/* {D006271D-3812-4EB6-9AC9-0C41036CA445} */
VELMORA_GUID(IID_IP2pUploadResProvider, 0xD006271D, 0x3812, 0x4EB6, 0x9A, 0xC9, 0x0C, 0x41, 0x03,
             0x6C, 0xA4, 0x45);
/* {A71F90F6-140A-4A2F-86B6-35A5726EF0DE}: also the registry's service id. */
VELMORA_GUID(IID_IP2pUploadResRegistry, 0xA71F90F6, 0x140A, 0x4A2F, 0x86, 0xB6, 0x35, 0xA5, 0x72,
             0x6E, 0xF0, 0xDE);
/* {82B08F8B-1ECC-4240-8A33-D2E19E51C135} */
VELMORA_GUID(IID_IFileService, 0x82B08F8B, 0x1ECC, 0x4240, 0x8A, 0x33, 0xD2, 0xE1, 0x9E, 0x51, 0xC1,
             0x35);
/* {1F0F5060-4E3F-4864-879E-FFD87986EAA7} */
VELMORA_GUID(IID_IP2pUploadRes, 0x1F0F5060, 0x4E3F, 0x4864, 0x87, 0x9E, 0xFF, 0xD8, 0x79, 0x86,
             0xEA, 0xA7);
/* {6E598FAB-81F5-4E5B-8C2D-E251446A7427}: velmora's own diagnostic. */
VELMORA_GUID(IID_IVelmoraStoreInfo, 0x6E598FAB, 0x81F5, 0x4E5B, 0x8C, 0x2D, 0xE2, 0x51, 0x44, 0x6A,
             0x74, 0x27);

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
VELMORA_INTERFACE(IP2pUploadRes, IUnknown){VELMORA_IUNKNOWN_METHODS(IP2pUploadRes)};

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
 * address a copy made for the call and are valid only during it; the sink may
 * call the module, edits included, which do not change the walk under way.
 * The result is not examined. */
VELMORA_INTERFACE(IP2pUploadResSink, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IP2pUploadResSink)
  VELMORA_METHOD(velmora_hresult, OnResource)
  (VELMORA_THIS_(IP2pUploadResSink) uint32_t secondary_id_length, const uint8_t* secondary_id,
   uint32_t primary_id_length, const uint8_t* primary_id, uint64_t file_size, uint32_t constant_100,
   uint32_t status_is_0, uint32_t status_is_1, uint32_t path_length, const char* path) VELMORA_PURE;
};

/* The module's own interfaces and its exports. */
#include "velmora_module.h"

#endif /* VELMORA_VELMORA_HOST_H */
