// Another file of the same program, with host objects in C++: classes over
// the interfaces, whose reserved slots need no code.
#include <velmora/velmora_host.h>

bool velmora_test_results_are_windows_values();

namespace {

class counting_sink : public IDataSink {
 public:
  counting_sink() : length(0) {}
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) {
    *out = IsEqualGUID(iid, IID_IUnknown) ? this : 0;
    return *out != 0 ? S_OK : E_NOINTERFACE;
  }
  virtual ULONG STDMETHODCALLTYPE AddRef() { return 1; }
  virtual ULONG STDMETHODCALLTYPE Release() { return 1; }
  virtual HRESULT STDMETHODCALLTYPE SetData(uint32_t size, const uint8_t*) {
    length = size;
    return S_OK;
  }
  uint32_t length;
};

class quiet_host : public IDownloadLibHost {
 public:
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) {
    *out = 0;
    return E_NOINTERFACE;
  }
  virtual ULONG STDMETHODCALLTYPE AddRef() { return 1; }
  virtual ULONG STDMETHODCALLTYPE Release() { return 1; }
  virtual HRESULT STDMETHODCALLTYPE RegisterService(const GUID*, IUnknown*) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE RevokeService(const GUID*) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE GetComponent(const IID*, void** out) {
    *out = 0;
    return E_NOINTERFACE;
  }
  virtual HRESULT STDMETHODCALLTYPE QueryService(const GUID*, void** out) {
    *out = 0;
    return E_NOINTERFACE;
  }
};

}  // namespace

int main() {
  counting_sink sink;
  IDataSink* as_sink = &sink;
  quiet_host host;
  IDownloadLibHost* as_host = &host;
  static const uint8_t bytes[VELMORA_ID_LENGTH] = {1, 2, 3};
  bool ok = velmora_test_results_are_windows_values();
  ok = ok && IID_IUnknown.Data4[0] == 0xC0 && IID_IClassFactory.Data1 == 1;
  ok = ok && SID_IP2pUploadResRegistry == IID_IP2pUploadResRegistry;
  ok = ok && IID_IP2pUploadRes != IID_IFileService;
  ok = ok && as_sink->SetData(VELMORA_ID_LENGTH, bytes) == S_OK && sink.length == 20;
  ok = ok && as_host->Reserved3() == E_NOTIMPL && as_host->Reserved7() == E_NOTIMPL;
  ok = ok && as_host->RevokeService(&SID_IP2pLocalFileList) == S_OK;
  return ok ? 0 : 1;
}
