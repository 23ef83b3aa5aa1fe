// The ATL stand-in: interface-map QueryInterface, counting, the module lock
// held by each object, creation turning failures into E_OUTOFMEMORY, the
// cached class factory, and the owning interface pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "com/class_factory.h"
#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/module.h"
#include "com/object_root.h"
#include "velmora/velmora_host.h"

namespace {

namespace com = velmora::com;

LONG module_locks() { return com::CComModule::instance().GetLockCount(); }

// Two interfaces on one object; any two of the contract's interfaces will do.
class two_faced : public com::CComObjectRootEx<com::CComMultiThreadModel>,
                  public IDataSink,
                  public IP2pUploadResSink {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<two_faced, IDataSink>(IID_IUnknown),
      com::interface_of<two_faced, IDataSink>(IID_IP2pLocalFileList),
      com::interface_of<two_faced, IP2pUploadResSink>(IID_IP2pUploadResProvider),
  };
  static inline int living = 0;

  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t, const std::uint8_t*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t, const std::uint8_t*, std::uint32_t,
                                       const std::uint8_t*, std::uint64_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t,
                                       const char*) override {
    return S_OK;
  }

 protected:
  two_faced() { ++living; }
  virtual ~two_faced() { --living; }
};

class throws_in_constructor : public com::CComObjectRootEx<com::CComMultiThreadModel>,
                              public IDataSink {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<throws_in_constructor, IDataSink>(IID_IUnknown),
  };
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t, const std::uint8_t*) override { return S_OK; }

 protected:
  throws_in_constructor() { throw std::runtime_error("no"); }
};

void* const garbage = reinterpret_cast<void*>(std::uintptr_t{0x1234});

com::CComObject<two_faced>* make_two_faced() {
  com::CComObject<two_faced>* object = nullptr;
  EXPECT_EQ(com::CComObject<two_faced>::CreateInstance(&object), S_OK);
  return object;
}

TEST(ComObject, QueryInterfaceAnswersFromTheMapWithOneIdentity) {
  com::CComObject<two_faced>* object = make_two_faced();
  ASSERT_NE(object, nullptr);
  object->AddRef();  // the test's own reference

  void* unknown = nullptr;
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IP2pLocalFileList, &first), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IP2pUploadResProvider, &second), S_OK);
  EXPECT_EQ(unknown, static_cast<IDataSink*>(object));
  EXPECT_EQ(first, static_cast<IDataSink*>(object));
  EXPECT_EQ(second, static_cast<IP2pUploadResSink*>(object));
  EXPECT_NE(first, second);

  // Asked through the second interface, IUnknown is still the first pointer.
  void* again = nullptr;
  auto* sink = static_cast<IP2pUploadResSink*>(second);
  ASSERT_EQ(sink->QueryInterface(IID_IUnknown, &again), S_OK);
  EXPECT_EQ(again, unknown);

  // Four references handed out, one of ours: one count for both interfaces.
  EXPECT_EQ(object->AddRef(), 6u);
  EXPECT_EQ(sink->Release(), 5u);
  for (int i = 0; i < 4; ++i) object->Release();
  EXPECT_EQ(two_faced::living, 1);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(two_faced::living, 0);
}

TEST(ComObject, QueryInterfaceRefusesANullOutAndUnknownIds) {
  com::CComObject<two_faced>* object = make_two_faced();
  ASSERT_NE(object, nullptr);
  object->AddRef();
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  for (const IID* iid : {&IID_IClassFactory, &IID_IFileService, &IID_IDownloadLibPlugin}) {
    void* out = garbage;
    EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(object->Release(), 0u);  // nothing was handed out
}

TEST(ComObject, HoldsAModuleLockFromCreationToTheLastRelease) {
  const LONG before = module_locks();
  com::CComObject<two_faced>* object = make_two_faced();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(object->AddRef(), 1u);  // created with a count of 0
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(module_locks(), before);
}

// Records the module's lock count while its destructor runs.
class watches_its_end : public com::CComObjectRootEx<com::CComMultiThreadModel>, public IDataSink {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<watches_its_end, IDataSink>(IID_IUnknown),
  };
  static inline LONG locks_at_end = -1;
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t, const std::uint8_t*) override { return S_OK; }

 protected:
  virtual ~watches_its_end() { locks_at_end = module_locks(); }
};

// A host may unload the module as soon as DllCanUnloadNow says S_OK: that
// must not happen while the last Release still runs the object's code.
TEST(ComObject, GivesTheModuleLockBackOnlyOnceTheObjectHasEnded) {
  const LONG before = module_locks();
  com::CComObject<watches_its_end>* object = nullptr;
  ASSERT_EQ(com::CComObject<watches_its_end>::CreateInstance(&object), S_OK);
  object->AddRef();
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(watches_its_end::locks_at_end, before + 1) << "the lock went back before the end";
  EXPECT_EQ(module_locks(), before);

  void* out = garbage;
  watches_its_end::locks_at_end = -1;
  EXPECT_EQ(com::create_and_query<watches_its_end>(IID_IFileService, &out), E_NOINTERFACE);
  EXPECT_EQ(watches_its_end::locks_at_end, before + 1);
  EXPECT_EQ(module_locks(), before);
}

TEST(ComObject, CreateInstanceTurnsAThrowingConstructorIntoOutOfMemory) {
  const LONG before = module_locks();
  auto* out = static_cast<com::CComObject<throws_in_constructor>*>(garbage);
  EXPECT_EQ(com::CComObject<throws_in_constructor>::CreateInstance(&out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module_locks(), before);
  EXPECT_EQ(com::CComObject<two_faced>::CreateInstance(nullptr), E_POINTER);
}

TEST(ComObject, CreateAndQueryEndsAnObjectThatDoesNotAnswer) {
  const LONG before = module_locks();
  void* out = garbage;
  EXPECT_EQ(com::create_and_query<two_faced>(IID_IFileService, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(two_faced::living, 0);
  EXPECT_EQ(module_locks(), before);

  ASSERT_EQ(com::create_and_query<two_faced>(IID_IP2pUploadResProvider, &out), S_OK);
  auto* sink = static_cast<IP2pUploadResSink*>(out);
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(module_locks(), before);

  out = garbage;
  EXPECT_EQ(com::create_and_query<throws_in_constructor>(IID_IUnknown, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// The cached class factory.

HRESULT create_two_faced(REFIID iid, void** out) noexcept {
  return com::create_and_query<two_faced>(iid, out);
}

TEST(ClassFactory, CachedFactoryLocksTheModuleOnlyWhileSomebodyElseHoldsIt) {
  const LONG before = module_locks();
  auto* factory = new com::CComObjectCached<com::CComClassFactory>();
  factory->set_creator(&create_two_faced);
  EXPECT_EQ(factory->AddRef(), 1u);  // the module's own reference
  EXPECT_EQ(module_locks(), before);
  EXPECT_EQ(factory->AddRef(), 2u);  // a client's
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(factory->AddRef(), 3u);
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(module_locks(), before);

  void* got = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, &got), S_OK);
  EXPECT_EQ(got, static_cast<IClassFactory*>(factory));
  EXPECT_EQ(module_locks(), before + 1);
  static_cast<IClassFactory*>(got)->Release();
  EXPECT_EQ(module_locks(), before);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(module_locks(), before);
}

TEST(ClassFactory, CreateInstanceAndLockServer) {
  const LONG before = module_locks();
  auto* factory = new com::CComObjectCached<com::CComClassFactory>();
  factory->AddRef();
  void* out = garbage;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), E_UNEXPECTED);  // no creator
  EXPECT_EQ(out, nullptr);
  factory->set_creator(&create_two_faced);

  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  out = garbage;
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  out = garbage;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFileService, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);

  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(module_locks(), before + 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(module_locks(), before);
  factory->Release();
}

// ---------------------------------------------------------------------------
// The owning interface pointer.

TEST(ComPtr, TakesAdoptsReleasesAndHandsOverReferences) {
  com::CComObject<two_faced>* object = make_two_faced();
  ASSERT_NE(object, nullptr);
  IDataSink* raw = object;
  raw->AddRef();  // count 1: the test's
  {
    com::CComPtr<IDataSink> taken(raw);               // 2
    com::CComPtr<IDataSink> copy = taken;             // 3
    com::CComPtr<IDataSink> moved = std::move(copy);  // still 3
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.get(), raw);
    raw->AddRef();                                       // 4
    auto adopted = com::CComPtr<IDataSink>::adopt(raw);  // still 4
    EXPECT_EQ(raw->AddRef(), 5u);
    raw->Release();
    com::CComPtr<IUnknown> slot;
    ASSERT_EQ(raw->QueryInterface(IID_IUnknown, slot.put_void()), S_OK);  // 5
    slot.put();                                                           // releases: 4
    EXPECT_FALSE(slot);
    IDataSink* handed = taken.detach();  // the reference leaves with it
    EXPECT_FALSE(taken);
    EXPECT_EQ(handed->Release(), 3u);
  }
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(two_faced::living, 0);
}

}  // namespace
