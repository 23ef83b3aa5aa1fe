// IVelmoraStoreInfo: the list object says where its store lies and why, in
// every location, and when the store has no named mutex; and its version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/service/list_fixture.h"

namespace velmora::service_test {
namespace {

struct store_info {
  HRESULT result = E_FAIL;
  std::string path;
  std::uint32_t location = 99;
  std::uint32_t serialised = 99;
  std::string note;
};

store_info ask(IUnknown* object) {
  store_info info;
  com::CComPtr<IVelmoraStoreInfo> diagnostic;
  if (FAILED(object->QueryInterface(IID_IVelmoraStoreInfo, diagnostic.put_void()))) return info;
  journal log;
  data_sink path(log, "path");
  data_sink note(log, "note");
  info.result = diagnostic->GetStoreInfo(&path, &info.location, &info.serialised, &note);
  info.path = path.bytes;
  info.note = note.bytes;
  EXPECT_TRUE(path.zero_follows && note.zero_follows) << "texts go out followed by a zero byte";
  return info;
}

std::string store_in(const std::string& directory) {
  return test_support::join_path(directory, "cid_store.dat");
}

class StoreInfo : public ListTest {
 protected:
  // A list object made anew, after the test changed what it will find.
  void remake() {
    refs_ = list_refs{};
    refs_ = make_list();
  }
};

TEST_F(StoreInfo, TheSystemDirectoryWithItsMutex) {
  for (IUnknown* object : {static_cast<IUnknown*>(list_), static_cast<IUnknown*>(provider_)}) {
    const store_info info = ask(object);
    ASSERT_EQ(info.result, S_OK);
    EXPECT_EQ(info.path, store_in(seam_.system_directory()));
    EXPECT_EQ(info.location, VELMORA_STORE_IN_SYSTEM_DIRECTORY);
    EXPECT_EQ(info.serialised, 1u);
    EXPECT_EQ(info.note, "");
  }
}

TEST_F(StoreInfo, TheExecutablesDirectoryAndWhy) {
  // A store of a later format in the system directory.
  ASSERT_TRUE(test_support::write_file(store_in(seam_.system_directory()),
                                       std::string("\x00\x00\x01\x01\x00\x00\x00\x00", 8)));
  remake();
  const store_info info = ask(refs_.list.get());
  ASSERT_EQ(info.result, S_OK);
  EXPECT_EQ(info.path, store_in(seam_.executable_directory()));
  EXPECT_EQ(info.location, VELMORA_STORE_IN_EXECUTABLE_DIRECTORY);
  EXPECT_EQ(info.serialised, 0u);
  EXPECT_NE(info.note.find("version 257"), std::string::npos) << info.note;
}

#ifndef _WIN32
TEST_F(StoreInfo, NoMutexWhereItsLockFileCannotBeUsed) {
  // Somebody made a directory at the lock file's name.
  const std::string lock_file = test_support::join_path(
      test_support::join_path(seam_.root(), "mutex"),
      "velmora-mutex-F8730FC7_1436_4121_9FA6_C0FBF4817482" + seam_.mutex_suffix() + ".lock");
  refs_ = list_refs{};
  std::filesystem::remove(lock_file);
  std::filesystem::create_directory(lock_file);
  remake();
  const store_info info = ask(refs_.list.get());
  ASSERT_EQ(info.result, S_OK);
  EXPECT_EQ(info.location, VELMORA_STORE_IN_SYSTEM_DIRECTORY);
  EXPECT_EQ(info.serialised, 0u);
  EXPECT_NE(info.note.find("the named mutex is not used: the lock file"), std::string::npos)
      << info.note;
}
#endif

TEST_F(StoreInfo, ProcessWhoseWritesAreVirtualisedIsToldSo) {
  refs_ = list_refs{};
  seam_.seam().writes_virtualised = true;
  remake();
  const store_info info = ask(refs_.list.get());
  ASSERT_EQ(info.result, S_OK);
  EXPECT_EQ(info.location, VELMORA_STORE_IN_SYSTEM_DIRECTORY) << "the location rule stays as it is";
  EXPECT_EQ(info.serialised, VELMORA_STORE_SERIALISED);
  EXPECT_EQ(info.note,
            "this process's writes to the system directory go to its own VirtualStore; "
            "other users' processes do not see them");
  // Asked anew at every call: the process may turn it off meanwhile.
  seam_.seam().writes_virtualised = false;
  EXPECT_EQ(ask(refs_.list.get()).note, "");
}

#ifdef _WIN32
TEST_F(StoreInfo, AMutexWithoutItsGlobalNameServesThisSessionOnly) {
  refs_ = list_refs{};
  seam_.seam().mutex_global_denied = true;
  remake();
  const store_info info = ask(refs_.list.get());
  ASSERT_EQ(info.result, S_OK);
  EXPECT_EQ(info.location, VELMORA_STORE_IN_SYSTEM_DIRECTORY);
  EXPECT_EQ(info.serialised, VELMORA_STORE_SERIALISED_IN_SESSION);
  const std::string global_name =
      "\"Global\\F8730FC7_1436_4121_9FA6_C0FBF4817482" + seam_.mutex_suffix() + "\"";
  EXPECT_EQ(info.note.rfind("the named mutex serialises only the processes of this session: " +
                                global_name + " cannot be created or opened: ",
                            0),
            0u)
      << info.note;
}
#endif

TEST_F(StoreInfo, NullArgumentsAreRefused) {
  com::CComPtr<IVelmoraStoreInfo> diagnostic;
  ASSERT_EQ(list_->QueryInterface(IID_IVelmoraStoreInfo, diagnostic.put_void()), S_OK);
  journal log;
  data_sink path(log, "path"), note(log, "note");
  std::uint32_t location = 0, serialised = 0;
  EXPECT_EQ(diagnostic->GetStoreInfo(nullptr, &location, &serialised, &note), E_POINTER);
  EXPECT_EQ(diagnostic->GetStoreInfo(&path, nullptr, &serialised, &note), E_POINTER);
  EXPECT_EQ(diagnostic->GetStoreInfo(&path, &location, nullptr, &note), E_POINTER);
  EXPECT_EQ(diagnostic->GetStoreInfo(&path, &location, &serialised, nullptr), E_POINTER);
  EXPECT_EQ(path.calls + note.calls, 0);
}

TEST_F(StoreInfo, GivesTheModulesVersionFromEitherInterface) {
  for (IUnknown* object : {static_cast<IUnknown*>(list_), static_cast<IUnknown*>(provider_)}) {
    com::CComPtr<IVelmoraStoreInfo> diagnostic;
    ASSERT_EQ(object->QueryInterface(IID_IVelmoraStoreInfo, diagnostic.put_void()), S_OK);
    journal log;
    data_sink text(log, "text");
    std::uint32_t version = 0;
    ASSERT_EQ(diagnostic->GetModuleVersion(&version, &text), S_OK);
    EXPECT_EQ(version, VELMORA_VERSION);
    EXPECT_EQ(version, VELMORA_MAKE_VERSION(VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR,
                                            VELMORA_VERSION_PATCH, VELMORA_VERSION_BUILD));
    EXPECT_EQ(text.bytes, VELMORA_TEST_VERSION);
    EXPECT_TRUE(text.zero_follows);
    EXPECT_EQ(diagnostic->GetModuleVersion(nullptr, &text), E_POINTER);
    EXPECT_EQ(diagnostic->GetModuleVersion(&version, nullptr), E_POINTER);
  }
  EXPECT_LT(VELMORA_MAKE_VERSION(1, 1, 2, 8), VELMORA_MAKE_VERSION(1, 1, 2, 9));
  EXPECT_LT(VELMORA_MAKE_VERSION(1, 1, 99, 99), VELMORA_MAKE_VERSION(1, 2, 0, 0));
  EXPECT_LT(VELMORA_MAKE_VERSION(1, 99, 99, 99), VELMORA_MAKE_VERSION(2, 0, 0, 0));
}

}  // namespace
}  // namespace velmora::service_test
