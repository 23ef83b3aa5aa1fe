/* minimal_host: a small complete host for the velmora module, in C over the
 * SDK's header alone.
 *
 *   minimal_host MODULE FILE
 *
 * Loads MODULE (velmora.dll or velmora.so) by its path, attaches the plug-in
 * to this host, lists FILE in one update and saves, looks it up by path and
 * by identifier, finds it among the files the upload provider offers, opens
 * it through the provider (which calls this host's file service back) and
 * reads it, takes it off the list again, detaches and unloads. Each step
 * prints one line; the exit status is 0 when every step did what the
 * contract says, else 1.
 *
 * Everything a host needs is here: the host object with its service table,
 * the upload registry, the file service with its opened files, and the two
 * kinds of sink. The objects of the host are static and count references
 * only to show that the module gives every one back; opened files are made
 * per open and freed by their last Release.
 *
 * FILE should be a full path: the module keeps paths as given and compares
 * them byte for byte. The identifiers here are a stand-in computed from the
 * content; a real host uses its own (velmora-host takes SHA-1). Written in
 * C89, so that it builds with any C compiler. */
#define VELMORA_DEFINE_GUIDS
#include <velmora/velmora_host.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

/* ---- small helpers ------------------------------------------------------- */

static int failures = 0;

static void report(const char* step, int ok, const char* detail) {
  printf("%-22s %s%s%s\n", step, ok ? "ok" : "FAILED", detail[0] ? ": " : "", detail);
  if (!ok) ++failures;
}

/* A stand-in for content identifiers: 20 bytes of FNV-1a over the content,
 * five 32-bit rounds with different starting values. */
static int content_id(FILE* file, uint32_t seed, uint8_t id[VELMORA_ID_LENGTH],
                      unsigned long* size) {
  uint32_t hashes[5];
  unsigned char buffer[4096];
  size_t got, i;
  int round;
  for (round = 0; round < 5; ++round) hashes[round] = 2166136261u ^ (seed + (uint32_t)round);
  *size = 0;
  rewind(file);
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (i = 0; i < got; ++i) {
      for (round = 0; round < 5; ++round) hashes[round] = (hashes[round] ^ buffer[i]) * 16777619u;
    }
    *size += (unsigned long)got;
  }
  for (round = 0; round < 5; ++round) {
    for (i = 0; i < 4; ++i) id[round * 4 + (int)i] = (uint8_t)(hashes[round] >> (8 * i));
  }
  return !ferror(file);
}

/* ---- the host's file service and the files it opens ---------------------- */

/* One opened file, with two interfaces: IOpenedFile for the module and
 * IP2pUploadRes for the upload side. Both share one count. */
typedef struct opened_file {
  IOpenedFile opened;
  IP2pUploadRes resource;
  velmora_ulong references;
  FILE* file;
} opened_file;

static opened_file* opened_of_resource(IP2pUploadRes* resource) {
  return (opened_file*)((char*)resource - offsetof(opened_file, resource));
}

static unsigned long files_opened = 0;
static unsigned long files_alive = 0;

static velmora_ulong opened_add_ref(opened_file* self) { return ++self->references; }

static velmora_ulong opened_release(opened_file* self) {
  velmora_ulong left = --self->references;
  if (left == 0) {
    fclose(self->file);
    free(self);
    --files_alive;
  }
  return left;
}

static velmora_hresult opened_query(opened_file* self, velmora_refiid iid, void** out) {
  *out = NULL;
  if (IsEqualGUID(iid, &IID_IUnknown)) {
    *out = &self->opened;
  } else if (IsEqualGUID(iid, &IID_IP2pUploadRes)) {
    *out = &self->resource;
  } else {
    return E_NOINTERFACE;
  }
  opened_add_ref(self);
  return S_OK;
}

static velmora_hresult VELMORA_STDCALL of_query(IOpenedFile* This, velmora_refiid iid, void** out) {
  return opened_query((opened_file*)This, iid, out);
}
static velmora_ulong VELMORA_STDCALL of_add_ref(IOpenedFile* This) {
  return opened_add_ref((opened_file*)This);
}
static velmora_ulong VELMORA_STDCALL of_release(IOpenedFile* This) {
  return opened_release((opened_file*)This);
}
static velmora_hresult VELMORA_STDCALL of_reserved(IOpenedFile* This) {
  (void)This;
  return E_NOTIMPL;
}
/* ftell's long limits this host to files under 2 GiB; a real host uses its
 * platform's 64-bit calls. */
static velmora_hresult VELMORA_STDCALL of_get_size(IOpenedFile* This, uint64_t* size) {
  opened_file* self = (opened_file*)This;
  long end;
  if (fseek(self->file, 0, SEEK_END) != 0 || (end = ftell(self->file)) < 0) return E_FAIL;
  *size = (uint64_t)end;
  return S_OK;
}
static const IOpenedFileVtbl opened_file_vtbl = {of_query,    of_add_ref,  of_release,
                                                 of_reserved, of_reserved, of_reserved,
                                                 of_reserved, of_get_size};

static velmora_hresult VELMORA_STDCALL res_query(IP2pUploadRes* This, velmora_refiid iid,
                                                 void** out) {
  return opened_query(opened_of_resource(This), iid, out);
}
static velmora_ulong VELMORA_STDCALL res_add_ref(IP2pUploadRes* This) {
  return opened_add_ref(opened_of_resource(This));
}
static velmora_ulong VELMORA_STDCALL res_release(IP2pUploadRes* This) {
  return opened_release(opened_of_resource(This));
}
static const IP2pUploadResVtbl upload_res_vtbl = {res_query, res_add_ref, res_release};

/* The objects below are static, one of each for the whole run. Each struct
 * starts with its interface, so a pointer to one is a pointer to the other;
 * COUNTED_METHODS gives it IUnknown's three methods, answering IUnknown and
 * `iid`. */
#define COUNTED_METHODS(prefix, interface, object, iid)                                        \
  static velmora_ulong VELMORA_STDCALL prefix##_add_ref(interface* This) {                     \
    return ++((object*)This)->references;                                                      \
  }                                                                                            \
  static velmora_ulong VELMORA_STDCALL prefix##_release(interface* This) {                     \
    return --((object*)This)->references;                                                      \
  }                                                                                            \
  static velmora_hresult VELMORA_STDCALL prefix##_query(interface* This, velmora_refiid asked, \
                                                        void** out) {                          \
    *out = NULL;                                                                               \
    if (!IsEqualGUID(asked, &IID_IUnknown) && !IsEqualGUID(asked, iid)) return E_NOINTERFACE;  \
    *out = This;                                                                               \
    prefix##_add_ref(This);                                                                    \
    return S_OK;                                                                               \
  }
/* One function for all the reserved slots of an interface. */
#define RESERVED_METHOD(prefix, interface)                                    \
  static velmora_hresult VELMORA_STDCALL prefix##_reserved(interface* This) { \
    (void)This;                                                               \
    return E_NOTIMPL;                                                         \
  }

typedef struct file_service_object {
  IFileService iface;
  velmora_ulong references;
} file_service_object;

COUNTED_METHODS(fs, IFileService, file_service_object, &IID_IFileService)
RESERVED_METHOD(fs, IFileService)

static velmora_hresult VELMORA_STDCALL fs_open_file(IFileService* This, uint32_t path_length,
                                                    const char* path, IOpenedFile** out) {
  char name[VELMORA_PATH_LENGTH_LIMIT];
  opened_file* made;
  (void)This;
  *out = NULL;
  if (path_length >= sizeof name) return E_INVALIDARG;
  memcpy(name, path, path_length);
  name[path_length] = '\0';
  made = (opened_file*)malloc(sizeof *made);
  if (made == NULL) return E_OUTOFMEMORY;
  made->file = fopen(name, "rb");
  if (made->file == NULL) {
    free(made);
    return E_FAIL;
  }
  made->opened.lpVtbl = &opened_file_vtbl;
  made->resource.lpVtbl = &upload_res_vtbl;
  made->references = 1;
  ++files_opened;
  ++files_alive;
  *out = &made->opened;
  return S_OK;
}
static const IFileServiceVtbl file_service_vtbl = {
    fs_query,    fs_add_ref,  fs_release,  fs_reserved, fs_reserved, fs_reserved,
    fs_reserved, fs_reserved, fs_reserved, fs_reserved, fs_reserved, fs_reserved,
    fs_reserved, fs_reserved, fs_reserved, fs_reserved, fs_reserved, fs_reserved,
    fs_reserved, fs_reserved, fs_reserved, fs_reserved, fs_open_file};
static file_service_object file_service = {{&file_service_vtbl}, 1};

/* ---- the upload registry ------------------------------------------------- */

typedef struct registry_object {
  IP2pUploadResRegistry iface;
  velmora_ulong references;
} registry_object;

static IP2pUploadResProvider* registered_provider = NULL;

COUNTED_METHODS(reg, IP2pUploadResRegistry, registry_object, &IID_IP2pUploadResRegistry)
RESERVED_METHOD(reg, IP2pUploadResRegistry)

static velmora_hresult VELMORA_STDCALL reg_add_provider(IP2pUploadResRegistry* This,
                                                        IP2pUploadResProvider* provider) {
  (void)This;
  if (registered_provider != NULL) return E_UNEXPECTED; /* this host keeps one */
  provider->lpVtbl->AddRef(provider);
  registered_provider = provider;
  return S_OK;
}
static velmora_hresult VELMORA_STDCALL reg_remove_provider(IP2pUploadResRegistry* This,
                                                           IP2pUploadResProvider* provider) {
  (void)This;
  if (provider != registered_provider) return E_INVALIDARG;
  registered_provider = NULL;
  provider->lpVtbl->Release(provider);
  return S_OK;
}
static const IP2pUploadResRegistryVtbl registry_vtbl = {
    reg_query,    reg_add_ref,  reg_release,      reg_reserved,
    reg_reserved, reg_reserved, reg_add_provider, reg_remove_provider};
static registry_object registry = {{&registry_vtbl}, 1};

/* ---- the host object ----------------------------------------------------- */

typedef struct host_object {
  IDownloadLibHost iface;
  velmora_ulong references;
} host_object;

static IUnknown* registered_list = NULL; /* from RegisterService */

/* The module asks the host object for no interface: IUnknown is enough. */
COUNTED_METHODS(host, IDownloadLibHost, host_object, &IID_IUnknown)
RESERVED_METHOD(host, IDownloadLibHost)

static velmora_hresult VELMORA_STDCALL host_register_service(IDownloadLibHost* This,
                                                             const velmora_guid* service_id,
                                                             IUnknown* service) {
  (void)This;
  if (!IsEqualGUID(service_id, &SID_IP2pLocalFileList) || registered_list != NULL)
    return E_INVALIDARG;
  service->lpVtbl->AddRef(service);
  registered_list = service;
  return S_OK;
}
static velmora_hresult VELMORA_STDCALL host_revoke_service(IDownloadLibHost* This,
                                                           const velmora_guid* service_id) {
  (void)This;
  if (!IsEqualGUID(service_id, &SID_IP2pLocalFileList) || registered_list == NULL)
    return E_INVALIDARG;
  registered_list->lpVtbl->Release(registered_list);
  registered_list = NULL;
  return S_OK;
}
static velmora_hresult VELMORA_STDCALL host_get_component(IDownloadLibHost* This,
                                                          const velmora_guid* iid, void** out) {
  (void)This;
  *out = NULL;
  if (!IsEqualGUID(iid, &IID_IFileService)) return E_NOINTERFACE;
  *out = &file_service.iface;
  ++file_service.references;
  return S_OK;
}
static velmora_hresult VELMORA_STDCALL host_query_service(IDownloadLibHost* This,
                                                          const velmora_guid* service_id,
                                                          void** out) {
  (void)This;
  *out = NULL;
  if (!IsEqualGUID(service_id, &SID_IP2pUploadResRegistry)) return E_NOINTERFACE;
  *out = &registry.iface;
  ++registry.references;
  return S_OK;
}
static const IDownloadLibHostVtbl host_vtbl = {
    host_query,          host_add_ref,       host_release,
    host_reserved,       host_reserved,      host_reserved,
    host_reserved,       host_reserved,      host_register_service,
    host_revoke_service, host_get_component, host_query_service};
static host_object host = {{&host_vtbl}, 1};

/* ---- sinks --------------------------------------------------------------- */

/* Keeps the bytes of one SetData. */
typedef struct data_sink {
  IDataSink iface;
  velmora_ulong references;
  uint32_t length;
  unsigned calls;
  uint8_t bytes[VELMORA_PATH_LENGTH_LIMIT];
} data_sink;

/* The sinks have no interface id: they answer IUnknown alone. */
COUNTED_METHODS(sink, IDataSink, data_sink, &IID_IUnknown)

static velmora_hresult VELMORA_STDCALL sink_set_data(IDataSink* This, uint32_t length,
                                                     const uint8_t* bytes) {
  data_sink* self = (data_sink*)This;
  ++self->calls;
  if (length > sizeof self->bytes) return E_INVALIDARG;
  memcpy(self->bytes, bytes, length); /* valid only during the call */
  self->length = length;
  return S_OK;
}
static const IDataSinkVtbl data_sink_vtbl = {sink_query, sink_add_ref, sink_release, sink_set_data};

/* Looks for one path among the files that the provider offers. */
typedef struct resource_sink {
  IP2pUploadResSink iface;
  velmora_ulong references;
  const char* wanted;
  unsigned offered;
  unsigned matches;
} resource_sink;

COUNTED_METHODS(res_sink, IP2pUploadResSink, resource_sink, &IID_IUnknown)

static velmora_hresult VELMORA_STDCALL res_sink_on_resource(
    IP2pUploadResSink* This, uint32_t secondary_id_length, const uint8_t* secondary_id,
    uint32_t primary_id_length, const uint8_t* primary_id, uint64_t file_size,
    uint32_t constant_100, uint32_t status_is_0, uint32_t status_is_1, uint32_t path_length,
    const char* path) {
  resource_sink* self = (resource_sink*)This;
  (void)secondary_id_length, (void)secondary_id, (void)primary_id_length, (void)primary_id;
  (void)file_size, (void)constant_100, (void)status_is_0, (void)status_is_1;
  ++self->offered;
  if (path_length == strlen(self->wanted) && memcmp(path, self->wanted, path_length) == 0)
    ++self->matches;
  return S_OK;
}
static const IP2pUploadResSinkVtbl resource_sink_vtbl = {res_sink_query, res_sink_add_ref,
                                                         res_sink_release, res_sink_on_resource};

/* ---- loading the module -------------------------------------------------- */

typedef struct loaded_module {
#ifdef _WIN32
  HMODULE handle;
#else
  void* handle;
#endif
  velmora_DllGetClassObject_fn get_class_object;
  velmora_DllCanUnloadNow_fn can_unload_now;
} loaded_module;

/* Both systems hand out code addresses as data or as another function type;
 * copying the bytes is the conversion that ISO C leaves to them. */
static int load_module(const char* path, loaded_module* module) {
#ifdef _WIN32
  FARPROC get, can;
  module->handle = LoadLibraryA(path);
  if (module->handle == NULL) return 0;
  get = GetProcAddress(module->handle, "DllGetClassObject");
  can = GetProcAddress(module->handle, "DllCanUnloadNow");
#else
  void* get;
  void* can;
  module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module->handle == NULL) {
    printf("dlopen: %s\n", dlerror());
    return 0;
  }
  get = dlsym(module->handle, "DllGetClassObject");
  can = dlsym(module->handle, "DllCanUnloadNow");
#endif
  if (get == NULL || can == NULL) return 0;
  memcpy(&module->get_class_object, &get, sizeof module->get_class_object);
  memcpy(&module->can_unload_now, &can, sizeof module->can_unload_now);
  return 1;
}

static void unload_module(loaded_module* module) {
#ifdef _WIN32
  FreeLibrary(module->handle);
#else
  dlclose(module->handle);
#endif
}

/* ---- the run ------------------------------------------------------------- */

static int same_id(const data_sink* sink, const uint8_t id[VELMORA_ID_LENGTH]) {
  return sink->calls == 1 && sink->length == VELMORA_ID_LENGTH &&
         memcmp(sink->bytes, id, VELMORA_ID_LENGTH) == 0;
}

int main(int argc, char** argv) {
  const char* module_path;
  const char* path;
  uint32_t path_length;
  FILE* file;
  unsigned long size;
  uint8_t primary[VELMORA_ID_LENGTH], secondary[VELMORA_ID_LENGTH];
  loaded_module module;
  IClassFactory* factory = NULL;
  IDownloadLibPlugin* plugin = NULL;
  IP2pLocalFileList* list = NULL;
  data_sink first = {{&data_sink_vtbl}, 1, 0, 0, {0}};
  data_sink second = {{&data_sink_vtbl}, 1, 0, 0, {0}};
  resource_sink offers = {{&resource_sink_vtbl}, 1, NULL, 0, 0};
  IP2pUploadRes* resource = NULL;
  velmora_hresult result;
  uint64_t found_size = 0;
  uint32_t status = 0;

  if (argc != 3) {
    fprintf(stderr, "usage: minimal_host MODULE FILE\n");
    return 2;
  }
  module_path = argv[1];
  path = argv[2];
  path_length = (uint32_t)strlen(path);
  file = fopen(path, "rb");
  if (file == NULL || !content_id(file, 0, primary, &size) ||
      !content_id(file, 5, secondary, &size)) {
    fprintf(stderr, "minimal_host: cannot read %s\n", path);
    return 1;
  }
  fclose(file);

  if (!load_module(module_path, &module)) {
    report("load the module", 0, module_path);
    return 1;
  }
  report("load the module", 1, module_path);

  /* The class factory, then the plug-in object. */
  result = module.get_class_object(&CLSID_DownloadLibPlugin, &IID_IClassFactory, (void**)&factory);
  report("DllGetClassObject", result == S_OK && factory != NULL, "");
  if (factory == NULL) return 1;
  result = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IDownloadLibPlugin, (void**)&plugin);
  factory->lpVtbl->Release(factory);
  report("CreateInstance", result == S_OK && plugin != NULL, "");
  if (plugin == NULL) return 1;

  /* Attach: the module registers its list and hands over its provider. */
  result = plugin->lpVtbl->Attach(plugin, &host.iface);
  report("Attach", result == S_OK && registered_list != NULL && registered_provider != NULL,
         "list service registered, provider handed to the registry");
  if (registered_list == NULL || registered_provider == NULL) return 1;
  registered_list->lpVtbl->QueryInterface(registered_list, &IID_IP2pLocalFileList, (void**)&list);
  if (list == NULL) return 1;

  /* One update: add the file and save. A primary id that is listed already
   * (this file, from an earlier run) gives E_FAIL and the record this path. */
  list->lpVtbl->BeginUpdate(list);
  result = list->lpVtbl->AddFile(list, VELMORA_ID_LENGTH, primary, VELMORA_ID_LENGTH, secondary,
                                 size, path_length, path, 1);
  report("AddFile", result == S_OK || result == E_FAIL, path);
  report("Save", list->lpVtbl->Save(list) == S_OK, "");
  list->lpVtbl->EndUpdate(list);

  /* Look it up again, by its path and by its primary id. */
  list->lpVtbl->BeginUpdate(list);
  result = list->lpVtbl->QueryByPath(list, &second.iface, &first.iface, &found_size, path_length,
                                     path, &status);
  report("QueryByPath",
         result == S_OK && same_id(&first, primary) && same_id(&second, secondary) &&
             found_size == size,
         "both identifiers and the size");
  first.calls = second.calls = 0;
  result = list->lpVtbl->QueryByPrimaryId(list, VELMORA_ID_LENGTH, primary, &first.iface,
                                          &found_size, &second.iface, &status);
  report("QueryByPrimaryId",
         result == S_OK && same_id(&first, secondary) && second.length == path_length &&
             memcmp(second.bytes, path, path_length) == 0 && status == 1,
         "the path and the status");
  list->lpVtbl->EndUpdate(list);

  /* The upload side: the file is on disk with its size, so it is offered. */
  offers.wanted = path;
  result = registered_provider->lpVtbl->EnumResources(registered_provider, &offers.iface);
  report("EnumResources", result == S_OK && offers.matches == 1, "offered once");
  result = registered_provider->lpVtbl->OpenByPrimaryId(registered_provider, VELMORA_ID_LENGTH,
                                                        primary, 0, &resource);
  report("OpenByPrimaryId", result == S_OK && resource != NULL && files_opened == 1,
         "opened through this host's file service");
  if (resource != NULL) {
    /* The resource is this host's own object: read it as the upload side. */
    opened_file* opened = opened_of_resource(resource);
    unsigned char buffer[4096];
    unsigned long total = 0;
    size_t got;
    rewind(opened->file);
    while ((got = fread(buffer, 1, sizeof buffer, opened->file)) > 0) total += (unsigned long)got;
    report("read the opened file", total == size, "every byte");
    resource->lpVtbl->Release(resource);
  }

  /* Leave the store as it was found. */
  list->lpVtbl->BeginUpdate(list);
  result = list->lpVtbl->RemoveByPrimaryId(list, VELMORA_ID_LENGTH, primary);
  report("RemoveByPrimaryId", result == S_OK, "");
  list->lpVtbl->Save(list);
  list->lpVtbl->EndUpdate(list);

  /* Detach, release, unload. */
  list->lpVtbl->Release(list);
  result = plugin->lpVtbl->Detach(plugin);
  report("Detach", result == S_OK && registered_list == NULL && registered_provider == NULL,
         "service revoked, provider withdrawn");
  plugin->lpVtbl->Release(plugin);
  result = module.can_unload_now();
  report("DllCanUnloadNow", result == S_OK, "nothing of the module lives");
  unload_module(&module);
  report("references",
         host.references == 1 && registry.references == 1 && file_service.references == 1 &&
             files_alive == 0 && first.references == 1 && second.references == 1 &&
             offers.references == 1,
         "every reference the module took was given back");

  printf("minimal_host: %s\n", failures == 0 ? "all steps passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
