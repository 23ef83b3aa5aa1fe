/* Another file of the same program: it only declares the ids, and finds
 * every one defined, the base interfaces' included. */
#include <velmora/velmora_host.h>

int velmora_test_results_are_windows_values(void);

/* A sink in C, called through its vtable as the module calls it. */
typedef struct counting_sink {
  IDataSink iface;
  uint32_t length;
} counting_sink;

static velmora_hresult VELMORA_STDCALL sink_query(IDataSink* This, REFIID iid, void** out) {
  *out = IsEqualGUID(iid, &IID_IUnknown) ? This : NULL;
  return *out != NULL ? S_OK : E_NOINTERFACE;
}
static ULONG VELMORA_STDCALL sink_count(IDataSink* This) {
  (void)This;
  return 1;
}
static HRESULT VELMORA_STDCALL sink_set_data(IDataSink* This, uint32_t length,
                                             const uint8_t* bytes) {
  (void)bytes;
  ((counting_sink*)This)->length = length;
  return S_OK;
}
static const IDataSinkVtbl sink_vtbl = {sink_query, sink_count, sink_count, sink_set_data};

int main(void) {
  counting_sink sink = {{&sink_vtbl}, 0};
  IDataSink* as_sink = &sink.iface;
  void* found = NULL;
  static const uint8_t bytes[VELMORA_ID_LENGTH] = {1, 2, 3};
  int ok = velmora_test_results_are_windows_values();
  ok = ok && IID_IUnknown.Data4[0] == 0xC0 && IID_IClassFactory.Data1 == 1;
  ok = ok && IsEqualGUID(&SID_IP2pLocalFileList, &IID_IP2pLocalFileList);
  ok = ok && !IsEqualGUID(&IID_IP2pUploadRes, &IID_IFileService);
  ok = ok && CLSID_DownloadLibPlugin.Data1 == 0xC4CEDAFDu && LIBID_velmora.Data2 == 0x4E21;
  ok = ok && as_sink->lpVtbl->QueryInterface(as_sink, &IID_IUnknown, &found) == S_OK;
  ok = ok && as_sink->lpVtbl->SetData(as_sink, VELMORA_ID_LENGTH, bytes) == S_OK;
  ok = ok && sink.length == VELMORA_ID_LENGTH && found == as_sink;
  return ok ? 0 : 1;
}
