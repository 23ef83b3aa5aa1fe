// The list object's life: creation only through the wrapper, the module lock
// that it holds, one identity for both interfaces, the store manager that it
// shares with any other living list object, and E_FAIL without a manager.
#include <functional>
#include <string>

#include "com/module.h"
#include "service/manager_lease.h"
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
  EXPECT_EQ(manager_lease::holders(), 2u);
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
  EXPECT_EQ(manager_lease::holders(), 0u);
}

TEST(ListLifetime, AFirstListObjectReplacesAManagerThatNobodyHolds) {
  test_support::seam_scope seam;
  ASSERT_TRUE(rclist_manager::create_instance());
  rclist_manager* const orphan = rclist_manager::instance();
  const test_id p = make_id(1);
  ASSERT_TRUE(orphan->add_item(1, store::res_id::from_bytes(p.data()),
                               store::res_id::from_bytes(p.data()), 0, "orphan"));
  list_refs refs = make_list();
  ASSERT_NE(rclist_manager::instance(), nullptr);
  EXPECT_TRUE(rclist_manager::instance()->records().empty());  // a fresh manager
  refs = list_refs();
  EXPECT_EQ(rclist_manager::instance(), nullptr);
}

TEST(ListLifetime, WithoutAManagerEveryMethodThatNeedsOneFails) {
  test_support::seam_scope seam;
  list_refs refs = make_list();
  ASSERT_TRUE(refs.list && refs.provider);
  ASSERT_EQ(refs.list->BeginUpdate(), S_OK);
  rclist_manager::instance()->unlock();  // the update stays open without the mutex
  rclist_manager::destroy_instance();    // as if it could not be made

  journal log;
  data_sink a(log, "a");
  data_sink b(log, "b");
  upload_res_sink resources(log);
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  IP2pUploadRes* res = nullptr;
  const test_id id = make_id(1);
  const std::uint8_t* i = id.data();
  IP2pLocalFileList* l = refs.list.get();
  IP2pUploadResProvider* p = refs.provider.get();
  const std::function<HRESULT()> calls[] = {
      [&] { return l->AddFile(20, i, 20, i, 1, 1, "a", 0); },
      [&] { return l->RemoveByPath(1, "a"); },
      [&] { return l->RemoveByPrimaryId(20, i); },
      [&] { return l->RemoveBySecondaryId(20, i); },
      [&] { return l->RenamePath(1, "a", 1, "b"); },
      [&] { return l->SetPathByPrimaryId(20, i, 20, i, 1, 1, "a", 0); },
      [&] { return l->SetPathBySecondaryId(20, i, 20, i, 1, 1, "a", 0); },
      [&] { return l->QueryByPrimaryId(20, i, &a, &size, &b, &status); },
      [&] { return l->QueryBySecondaryId(20, i, &a, &size, &b, &status); },
      [&] { return l->QueryByPath(&a, &b, &size, 1, "a", &status); },
      [&] { return l->Save(); },
      [&] { return l->BeginUpdate(); },
      [&] { return l->EndUpdate(); },
      [&] { return p->EnumResources(&resources); },
      [&] { return p->OpenByPrimaryId(20, i, 0, &res); },
      [&] { return p->OpenBySecondaryId(20, i, 0, &res); },
  };
  for (const auto& call : calls) EXPECT_EQ(call(), E_FAIL);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(res, nullptr);
  // The argument and update checks still come first.
  EXPECT_EQ(l->AddFile(0, i, 20, i, 1, 1, "a", 0), E_INVALIDARG);
  EXPECT_EQ(l->Save(), E_ACCESSDENIED);  // EndUpdate above closed the update
}

}  // namespace
}  // namespace velmora::service_test
