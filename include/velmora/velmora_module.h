/* velmora SDK: the interfaces that the module offers its host (the local
 * file list service, the upload resource provider, the plug-in and its
 * notifications) and the module's exports. Include velmora_host.h, which
 * includes this file after the ids and the host's own interfaces; its
 * opening comment gives the conventions that every method here follows. */
#ifndef VELMORA_VELMORA_MODULE_H
#define VELMORA_VELMORA_MODULE_H

#include "velmora_host.h"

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
 *   E_INVALIDARG   a path of 260 bytes or more that the method would store
 *                  (a counted path that is only looked up, RemoveByPath's,
 *                  QueryByPath's and RenamePath's old one, gives E_FAIL: no
 *                  such path is ever listed);
 *   E_FAIL         the method found no record or changed nothing, as it
 *                  says;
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
   * open). Pair it with one EndUpdate on the same thread; calls nest on one
 * thread (each needs its EndUpdate), the update flag does not (see Threads
 * in velmora_host.h). */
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
   * exactly its recorded size, in list order. The disk is asked about each
   * file whose size the process has not seen, or whose path the system's
   * change notifications say may have changed since (a file on a network
   * drive every time). Files that are missing or changed size are left out
   * and stay listed. S_OK; E_POINTER for a null sink. */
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

/* Where and how the module keeps its store: velmora's own diagnostic, for
 * tools and for the people who look after a machine; nothing of the host
 * contract needs it. The list object answers it to QueryInterface from either
 * of its interfaces. */
VELMORA_INTERFACE(IVelmoraStoreInfo, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IVelmoraStoreInfo)
  /* store_path gets the path of the store file in use (SetData, once);
   * *location is VELMORA_STORE_IN_SYSTEM_DIRECTORY or
   * VELMORA_STORE_IN_EXECUTABLE_DIRECTORY; *serialised is
   * VELMORA_STORE_SERIALISED (1) when the store's named mutex serialises the
   * editors of every process, VELMORA_STORE_SERIALISED_IN_SESSION (2) when it
   * reaches only the processes of this logon session (Windows: its global
   * name could not be had), else VELMORA_STORE_NOT_SERIALISED (0); note gets
   * in a sentence why the system directory or the named mutex is not used or
   * reaches this session only, and whether Windows sends this process's
   * writes to its user's own VirtualStore ("" when there is nothing to say).
   * S_OK; E_POINTER for a null argument. */
  VELMORA_METHOD(velmora_hresult, GetStoreInfo)
  (VELMORA_THIS_(IVelmoraStoreInfo) IDataSink * store_path, uint32_t* location,
   uint32_t* serialised, IDataSink* note) VELMORA_PURE;
  /* The loaded module's own version: *version gets its VELMORA_VERSION (see
   * velmora_version.h: compare it with the header's, or with
   * VELMORA_MAKE_VERSION), text gets it as "1.1.2.8" (SetData, once). S_OK;
   * E_POINTER for a null argument. Works without a store. This slot comes
   * after GetStoreInfo, and a module built before it was added ends there: a
   * host that may load such a module learns its version otherwise first (on
   * Windows, from the DLL's version block). */
  VELMORA_METHOD(velmora_hresult, GetModuleVersion)
  (VELMORA_THIS_(IVelmoraStoreInfo) uint32_t * version, IDataSink* text) VELMORA_PURE;
};
#define VELMORA_STORE_IN_SYSTEM_DIRECTORY 0u
#define VELMORA_STORE_IN_EXECUTABLE_DIRECTORY 1u
#define VELMORA_STORE_NOT_SERIALISED 0u
#define VELMORA_STORE_SERIALISED 1u
#define VELMORA_STORE_SERIALISED_IN_SESSION 2u

/* The plug-in object that the class factory makes. QueryInterface answers
 * IUnknown and IID_IDownloadLibPlugin only. The module serves one attached
 * plug-in object per process at a time. */
VELMORA_INTERFACE(IDownloadLibPlugin, IUnknown) {
  VELMORA_IUNKNOWN_METHODS(IDownloadLibPlugin)
  /* GetValue and GetFlag are slots of the engine's plug-in interface that
   * this module fills with constants: they tell a host nothing about the
   * module or its state, before or after Attach, and a host needs neither.
   * GetValue writes 0 to *value: S_OK; E_POINTER for a null value. */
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
   * when not attached. The plug-in may be attached again afterwards.
   *
   * The host may call Attach and Detach again, and let go of the plug-in,
   * from inside the callbacks that a running Attach or Detach of the same
   * object makes (the Releases of the host's objects included). Such a call
   * gives S_OK at once; the running call finishes its own steps, so the host
   * sees every Attach and Detach whole, and then carries out the last
   * request. When the outermost call returns, the host holds exactly the
   * registrations of that request: one service and one provider after an
   * Attach, none after a Detach. A plug-in released there ends afterwards,
   * as any plug-in released without Detach does. */
  VELMORA_METHOD(velmora_hresult, Detach)(VELMORA_THIS(IDownloadLibPlugin)) VELMORA_PURE;
  /* Returns the plain value 1, not an HRESULT, always (see GetValue). */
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
 *   and give S_OK.
 * DllInstall(install, command_line), Windows only: with the command line
 *   "user" (any letter case) the same entries under
 *   HKEY_CURRENT_USER\Software\Classes, for the calling user alone and
 *   without administrator rights ("regsvr32 /n /i:user velmora.dll", and /u
 *   to remove them); with a null or empty one as DllRegisterServer and
 *   DllUnregisterServer. A failed install removes what it wrote. E_INVALIDARG
 *   for any other command line. Both write the caller's registry view (a
 *   32-bit module's the 32-bit one). */
#ifdef __cplusplus
extern "C" {
#endif
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllGetClassObject_fn)(velmora_refclsid clsid,
                                                                       velmora_refiid iid,
                                                                       void** out);
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllCanUnloadNow_fn)(void);
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllRegisterServer_fn)(void);
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllUnregisterServer_fn)(void);
#ifdef _WIN32
typedef velmora_hresult(VELMORA_STDCALL* velmora_DllInstall_fn)(velmora_bool install,
                                                                LPCWSTR command_line);
#endif
#ifdef __cplusplus
}
#endif

#endif /* VELMORA_VELMORA_MODULE_H */
