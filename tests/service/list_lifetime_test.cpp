// The list object's life: creation only through the wrapper, the module lock
// that it holds, one identity for both interfaces, and the store manager
// that it shares with any other owner while they live (a list object whose
// manager cannot be made is not made: list_memory_test.cpp).
#include <memory>
#include <string>

#include "com/module.h"
#include "store/rclist_manager.h"
#include "tests/service/list_fixture.h"

namespace velmora::service_test {
namespace {

using store::rclist_manager;

LONG module_locks() { return com::CComModule::instance().GetLockCount(); }

TEST(ListLifetime, HoldsAModuleLockFromCreationToTheLastRelease) {
  test_support::seam_scope seam;
  const LONG before = module_locks();
  list_object* object = nullptr;
  ASSERT_EQ(list_object::CreateInstance(&object), S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(module_locks(), before + 1);  // with a count of 0 already
  {
    list_refs refs;
    ASSERT_EQ(object->QueryInterface(IID_IP2pLocalFileList, refs.list.put_void()), S_OK);
    ASSERT_EQ(object->QueryInterface(IID_IP2pUploadResProvider, refs.provider.put_void()), S_OK);
    refs.list.reset();
    EXPECT_EQ(module_locks(), before + 1);  // the provider still holds it
  }
  EXPECT_EQ(module_locks(), before);
  EXPECT_EQ(rclist_manager::instance(), nullptr);
}

TEST(ListLifetime, BothInterfacesAreOneObjectWithOneCount) {
  test_support::seam_scope seam;
  list_refs refs = make_list();
  ASSERT_TRUE(refs.list && refs.provider);
  com::CComPtr<IUnknown> from_list;
  com::CComPtr<IUnknown> from_provider;
  ASSERT_EQ(refs.list->QueryInterface(IID_IUnknown, from_list.put_void()), S_OK);
  ASSERT_EQ(refs.provider->QueryInterface(IID_IUnknown, from_provider.put_void()), S_OK);
  EXPECT_EQ(from_list.get(), from_provider.get());
  EXPECT_EQ(static_cast<void*>(from_list.get()), static_cast<void*>(refs.list.get()));
  com::CComPtr<IP2pUploadResProvider> provider;
  ASSERT_EQ(refs.list->QueryInterface(IID_IP2pUploadResProvider, provider.put_void()), S_OK);
  EXPECT_EQ(provider.get(), refs.provider.get());
  // Five references: the two of refs, the two IUnknowns and `provider`.
  EXPECT_EQ(refs.provider->AddRef(), 6u);
  EXPECT_EQ(refs.list->Release(), 5u);

  for (const IID* iid : {&IID_IDownloadLibPlugin, &IID_IFileService, &IID_IClassFactory}) {
    void* out = &out;
    EXPECT_EQ(refs.provider->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(refs.list->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(ListLifetime, ConstructionMakesTheManagerAndLoadsNothing) {
  test_support::seam_scope seam;
  list_object* object = nullptr;
  ASSERT_EQ(list_object::CreateInstance(&object), S_OK);
  object->AddRef();
  ASSERT_NE(rclist_manager::instance(), nullptr);
  EXPECT_EQ(rclist_manager::instance()->store_write_time(), 0u);  // never read yet
  object->LoadStore();
  EXPECT_NE(rclist_manager::instance()->store_write_time(), 0u);
  object->Release();
  EXPECT_EQ(rclist_manager::instance(), nullptr);
}

TEST(ListLifetime, ASecondListObjectSharesTheManagerOfTheFirst) {
  test_support::seam_scope seam;
  const test_id p = make_id(1);
  const test_id s = make_id(2);
  list_refs first = make_list();
  rclist_manager* const manager = rclist_manager::instance();
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(first.list->BeginUpdate(), S_OK);
  ASSERT_EQ(first.list->AddFile(20, p.data(), 20, s.data(), 1, 1, "a", 0), S_OK);

  list_refs second = make_list();  // LoadStore: the file is unchanged, the edit stays
  EXPECT_EQ(rclist_manager::instance(), manager);
  EXPECT_EQ(manager->records().size(), 1u);
  EXPECT_EQ(second.list->RemoveByPath(1, "a"), S_OK);  // the same list
  EXPECT_EQ(first.list->EndUpdate(), S_OK);

  second = list_refs();  // the first one's manager lives on
  EXPECT_EQ(rclist_manager::instance(), manager);
  ASSERT_EQ(first.list->BeginUpdate(), S_OK);
  EXPECT_EQ(first.list->AddFile(20, p.data(), 20, s.data(), 1, 1, "a", 0), S_OK);
  EXPECT_EQ(first.list->EndUpdate(), S_OK);
  first = list_refs();
  EXPECT_EQ(rclist_manager::instance(), nullptr);
}

TEST(ListLifetime, AManagerEndsWithItsLastOwnerAndTheNextOwnerGetsAFreshOne) {
  test_support::seam_scope seam;
  std::shared_ptr<rclist_manager> owner = rclist_manager::create_instance();
  ASSERT_NE(owner, nullptr);
  list_refs refs = make_list();  // shares the owner's manager, and loads it
  EXPECT_EQ(rclist_manager::instance(), owner.get());
  EXPECT_NE(owner->store_write_time(), 0u);
  refs = list_refs();
  EXPECT_EQ(rclist_manager::instance(), owner.get());  // the other owner still holds it
  owner.reset();
  EXPECT_EQ(rclist_manager::instance(), nullptr);

  list_object* object = nullptr;
  ASSERT_EQ(list_object::CreateInstance(&object), S_OK);
  object->AddRef();
  ASSERT_NE(rclist_manager::instance(), nullptr);
  EXPECT_EQ(rclist_manager::instance()->store_write_time(), 0u);  // a fresh one, never read
  object->Release();
  EXPECT_EQ(rclist_manager::instance(), nullptr);
}

}  // namespace
}  // namespace velmora::service_test
