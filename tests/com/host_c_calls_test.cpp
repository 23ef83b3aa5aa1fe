// C++ implementations of every interface of the host contract, called
// through the C vtables of host_c_view.c: each named method must answer at
// the slot that the C view gives it, with its arguments intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/com/host_c_view.h"
#include "velmora/velmora_host.h"

namespace {

// C++ implementations that record each call, for the C side to call.

std::string id_text(const std::uint8_t* id) {
  std::ostringstream s;
  s << std::hex << unsigned{id[0]};
  return s.str();
}

std::string guid_text(const GUID* id) {
  if (IsEqualGUID(*id, IID_IP2pLocalFileList)) return "list";
  if (IsEqualGUID(*id, IID_IP2pUploadResRegistry)) return "registry";
  if (IsEqualGUID(*id, IID_IFileService)) return "file_service";
  return "other";
}

template <class Interface>
class recorder : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }

  std::vector<std::string> log;

 protected:
  template <class... Args>
  void record(const char* method, const Args&... args) {
    std::ostringstream s;
    s << method;
    ((s << ' ' << args), ...);
    log.push_back(s.str());
  }
  bool is_self(const void* p) const { return p == static_cast<const Interface*>(this); }

 private:
  ULONG count_ = 1;
};

constexpr std::uint64_t big_size = 0x0000001234567890ull;

struct host_recorder : recorder<IDownloadLibHost> {
  HRESULT STDMETHODCALLTYPE RegisterService(const GUID* id, IUnknown* service) override {
    record("RegisterService", guid_text(id), is_self(service));
    return 8;
  }
  HRESULT STDMETHODCALLTYPE RevokeService(const GUID* id) override {
    record("RevokeService", guid_text(id));
    return 9;
  }
  HRESULT STDMETHODCALLTYPE GetComponent(const IID* iid, void** out) override {
    record("GetComponent", guid_text(iid));
    *out = static_cast<IDownloadLibHost*>(this);
    return 10;
  }
  HRESULT STDMETHODCALLTYPE QueryService(const GUID* id, void** out) override {
    record("QueryService", guid_text(id));
    *out = static_cast<IDownloadLibHost*>(this);
    return 11;
  }
};

struct registry_recorder : recorder<IP2pUploadResRegistry> {
  HRESULT STDMETHODCALLTYPE AddProvider(IP2pUploadResProvider* p) override {
    record("AddProvider", is_self(p));
    return 6;
  }
  HRESULT STDMETHODCALLTYPE RemoveProvider(IP2pUploadResProvider* p) override {
    record("RemoveProvider", is_self(p));
    return 7;
  }
};

struct file_service_recorder : recorder<IFileService> {
  HRESULT STDMETHODCALLTYPE OpenFile(std::uint32_t length, const char* path,
                                     IOpenedFile** out) override {
    record("OpenFile", std::string(path, length));
    *out = reinterpret_cast<IOpenedFile*>(static_cast<IFileService*>(this));
    return 22;
  }
};

struct opened_file_recorder : recorder<IOpenedFile> {
  HRESULT STDMETHODCALLTYPE GetSize(std::uint64_t* size) override {
    record("GetSize", *size);
    *size = big_size;
    return 7;
  }
};

struct data_sink_recorder : recorder<IDataSink> {
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t length, const std::uint8_t* bytes) override {
    record("SetData", length, id_text(bytes));
    return 3;
  }
};

struct upload_res_sink_recorder : recorder<IP2pUploadResSink> {
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t sl, const std::uint8_t* s, std::uint32_t pl,
                                       const std::uint8_t* p, std::uint64_t size,
                                       std::uint32_t constant, std::uint32_t is0, std::uint32_t is1,
                                       std::uint32_t length, const char* path) override {
    record("OnResource", sl, id_text(s), pl, id_text(p), size, constant, is0, is1,
           std::string(path, length));
    return 3;
  }
};

struct local_file_list_recorder : recorder<IP2pLocalFileList> {
  HRESULT STDMETHODCALLTYPE BeginUpdate() override {
    record("BeginUpdate");
    return 3;
  }
  HRESULT STDMETHODCALLTYPE EndUpdate() override {
    record("EndUpdate");
    return 4;
  }
  HRESULT STDMETHODCALLTYPE AddFile(std::uint32_t pl, const std::uint8_t* p, std::uint32_t sl,
                                    const std::uint8_t* s, std::uint64_t size, std::uint32_t length,
                                    const char* path, std::uint32_t status) override {
    record("AddFile", pl, id_text(p), sl, id_text(s), size, std::string(path, length), status);
    return 5;
  }
  HRESULT STDMETHODCALLTYPE RemoveByPath(std::uint32_t length, const char* path) override {
    record("RemoveByPath", std::string(path, length));
    return 6;
  }
  HRESULT STDMETHODCALLTYPE RemoveByPrimaryId(std::uint32_t l, const std::uint8_t* id) override {
    record("RemoveByPrimaryId", l, id_text(id));
    return 7;
  }
  HRESULT STDMETHODCALLTYPE RemoveBySecondaryId(std::uint32_t l, const std::uint8_t* id) override {
    record("RemoveBySecondaryId", l, id_text(id));
    return 8;
  }
  HRESULT STDMETHODCALLTYPE RenamePath(std::uint32_t ol, const char* o, std::uint32_t nl,
                                       const char* n) override {
    record("RenamePath", std::string(o, ol), std::string(n, nl));
    return 9;
  }
  HRESULT STDMETHODCALLTYPE SetPathByPrimaryId(std::uint32_t pl, const std::uint8_t* p,
                                               std::uint32_t sl, const std::uint8_t* s,
                                               std::uint64_t size, std::uint32_t length,
                                               const char* path, std::uint32_t status) override {
    record("SetPathByPrimaryId", pl, id_text(p), sl, id_text(s), size, std::string(path, length),
           status);
    return 10;
  }
  HRESULT STDMETHODCALLTYPE SetPathBySecondaryId(std::uint32_t sl, const std::uint8_t* s,
                                                 std::uint32_t pl, const std::uint8_t* p,
                                                 std::uint64_t size, std::uint32_t length,
                                                 const char* path, std::uint32_t status) override {
    record("SetPathBySecondaryId", sl, id_text(s), pl, id_text(p), size, std::string(path, length),
           status);
    return 11;
  }
  HRESULT STDMETHODCALLTYPE QueryByPrimaryId(std::uint32_t l, const std::uint8_t* id, IDataSink*,
                                             std::uint64_t* size, IDataSink*,
                                             std::uint32_t* status) override {
    record("QueryByPrimaryId", l, id_text(id));
    *size = big_size;
    *status = 12;
    return 12;
  }
  HRESULT STDMETHODCALLTYPE QueryBySecondaryId(std::uint32_t l, const std::uint8_t* id, IDataSink*,
                                               std::uint64_t*, IDataSink*,
                                               std::uint32_t* status) override {
    record("QueryBySecondaryId", l, id_text(id));
    *status = 13;
    return 13;
  }
  HRESULT STDMETHODCALLTYPE QueryByPath(IDataSink*, IDataSink*, std::uint64_t*,
                                        std::uint32_t length, const char* path,
                                        std::uint32_t* status) override {
    record("QueryByPath", std::string(path, length));
    *status = 14;
    return 14;
  }
  HRESULT STDMETHODCALLTYPE Save() override {
    record("Save");
    return 15;
  }
};

struct provider_recorder : recorder<IP2pUploadResProvider> {
  HRESULT STDMETHODCALLTYPE EnumResources(IP2pUploadResSink* sink) override {
    record("EnumResources", is_self(sink));
    return 3;
  }
  HRESULT STDMETHODCALLTYPE OpenBySecondaryId(std::uint32_t l, const std::uint8_t* id,
                                              std::uint64_t value, IP2pUploadRes** out) override {
    record("OpenBySecondaryId", l, id_text(id), value);
    *out = reinterpret_cast<IP2pUploadRes*>(static_cast<IP2pUploadResProvider*>(this));
    return 4;
  }
  HRESULT STDMETHODCALLTYPE OpenByPrimaryId(std::uint32_t l, const std::uint8_t* id,
                                            std::uint64_t value, IP2pUploadRes**) override {
    record("OpenByPrimaryId", l, id_text(id), value);
    return 5;
  }
};

struct plugin_recorder : recorder<IDownloadLibPlugin> {
  HRESULT STDMETHODCALLTYPE GetValue(std::uint32_t* value) override {
    record("GetValue");
    *value = 0;
    return 3;
  }
  HRESULT STDMETHODCALLTYPE Attach(IDownloadLibHost* host) override {
    record("Attach", is_self(host));
    return 4;
  }
  HRESULT STDMETHODCALLTYPE Detach() override {
    record("Detach");
    return 5;
  }
  std::uint32_t STDMETHODCALLTYPE GetFlag() override {
    record("GetFlag");
    return 6;
  }
};

struct events_recorder : recorder<IDownloadLibEvents> {
  HRESULT STDMETHODCALLTYPE OnServiceRegistered(const GUID* id, IUnknown* object) override {
    record("OnServiceRegistered", guid_text(id), is_self(object));
    return 3;
  }
  HRESULT STDMETHODCALLTYPE OnServiceRevoked(const GUID* id, IUnknown* object) override {
    record("OnServiceRevoked", guid_text(id), object == nullptr);
    return 4;
  }
  HRESULT STDMETHODCALLTYPE OnEventA() override {
    record("OnEventA");
    return 5;
  }
  HRESULT STDMETHODCALLTYPE OnEventB() override {
    record("OnEventB");
    return 6;
  }
};

using strings = std::vector<std::string>;

// 0x1234567890 in decimal, as the recorders print the 64-bit arguments.
constexpr const char big[] = "78187493520";

TEST(HostSlots, CppHostSideObjectsAnswerTheCCallsAtTheirSlots) {
  host_recorder host;
  EXPECT_EQ(velmora_c_call_host(static_cast<IDownloadLibHost*>(&host)), 0);
  EXPECT_EQ(host.log, (strings{"RegisterService list 1", "RevokeService list",
                               "GetComponent file_service", "QueryService registry"}));

  registry_recorder registry;
  EXPECT_EQ(velmora_c_call_registry(static_cast<IP2pUploadResRegistry*>(&registry)), 0);
  EXPECT_EQ(registry.log, (strings{"AddProvider 1", "RemoveProvider 1"}));

  file_service_recorder files;
  EXPECT_EQ(velmora_c_call_file_service(static_cast<IFileService*>(&files)), 0);
  EXPECT_EQ(files.log, (strings{"OpenFile C:\\a.bin"}));

  opened_file_recorder opened;
  EXPECT_EQ(velmora_c_call_opened_file(static_cast<IOpenedFile*>(&opened)), 0);
  EXPECT_EQ(opened.log, (strings{"GetSize 0"}));
}

TEST(HostSlots, CppCallbacksAnswerTheCCallsAtTheirSlots) {
  data_sink_recorder sink;
  EXPECT_EQ(velmora_c_call_data_sink(static_cast<IDataSink*>(&sink)), 0);
  EXPECT_EQ(sink.log, (strings{"SetData 20 a1"}));

  upload_res_sink_recorder res_sink;
  EXPECT_EQ(velmora_c_call_upload_res_sink(static_cast<IP2pUploadResSink*>(&res_sink)), 0);
  EXPECT_EQ(res_sink.log,
            (strings{std::string("OnResource 20 b1 20 a1 ") + big + " 100 1 0 C:\\a.bin"}));
}

TEST(HostSlots, CppModuleInterfacesAnswerTheCCallsAtTheirSlots) {
  local_file_list_recorder list;
  EXPECT_EQ(velmora_c_call_local_file_list(static_cast<IP2pLocalFileList*>(&list)), 0);
  const std::string b = big;
  EXPECT_EQ(list.log,
            (strings{"BeginUpdate", "EndUpdate", "AddFile 20 a1 21 b1 " + b + " C:\\a.bin 7",
                     "RemoveByPath C:\\a.bin", "RemoveByPrimaryId 20 a1",
                     "RemoveBySecondaryId 21 b1", "RenamePath C:\\a.bin C:\\dir\\b.bin",
                     "SetPathByPrimaryId 20 a1 21 b1 " + b + " C:\\dir\\b.bin 8",
                     "SetPathBySecondaryId 21 b1 20 a1 " + b + " C:\\dir\\b.bin 9",
                     "QueryByPrimaryId 20 a1", "QueryBySecondaryId 21 b1", "QueryByPath C:\\a.bin",
                     "Save"}));

  provider_recorder provider;
  EXPECT_EQ(velmora_c_call_provider(static_cast<IP2pUploadResProvider*>(&provider)), 0);
  EXPECT_EQ(provider.log, (strings{"EnumResources 1", "OpenBySecondaryId 20 b1 " + b,
                                   "OpenByPrimaryId 21 a1 78187493521"}));

  plugin_recorder plugin;
  EXPECT_EQ(velmora_c_call_plugin(static_cast<IDownloadLibPlugin*>(&plugin)), 0);
  EXPECT_EQ(plugin.log, (strings{"GetValue", "Attach 1", "Detach", "GetFlag"}));

  events_recorder events;
  EXPECT_EQ(velmora_c_call_events(static_cast<IDownloadLibEvents*>(&events)), 0);
  EXPECT_EQ(events.log, (strings{"OnServiceRegistered registry 1", "OnServiceRevoked registry 1",
                                 "OnEventA", "OnEventB"}));
}

TEST(HostSlots, IUnknownMethodsAnswerThroughTheCView) {
  data_sink_recorder sink;
  std::uint32_t after_add_ref = 0;
  std::uint32_t after_release = 0;
  velmora_c_add_ref_release(static_cast<IDataSink*>(&sink), &after_add_ref, &after_release);
  EXPECT_EQ(after_add_ref, 2u);
  EXPECT_EQ(after_release, 1u);
}

}  // namespace
