// A listed file whose look fails for a reason that passes (no right to search
// its directory, a device error, a drive not ready): a reload that verifies
// keeps its record, a save writes it again, and the upload provider does not
// offer the file until the look answers again. Only "nothing there" drops it.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "store/rclist_manager.h"
#include "store/verification_cache.h"
#include "tests/service/list_fixture.h"
#include "tests/store/load_records.h"
#include "tests/support/size_lookup_faults.h"

namespace velmora::service_test {
namespace {

namespace fs = std::filesystem;

// Lists `path` under identifiers made from `n`, and saves.
HRESULT add_and_save(IP2pLocalFileList* list, std::uint8_t n, std::uint64_t size,
                     const std::string& path) {
  const test_id primary = make_id(n);
  const test_id secondary = make_id(static_cast<std::uint8_t>(n + 100));
  EXPECT_EQ(list->BeginUpdate(), S_OK);
  HRESULT result = list->AddFile(20, primary.data(), 20, secondary.data(), size,
                                 static_cast<std::uint32_t>(path.size()), path.c_str(), 0);
  if (SUCCEEDED(result)) result = list->Save();
  EXPECT_EQ(list->EndUpdate(), S_OK);
  return result;
}

// What the provider offers, as "OnResource <path>" lines.
journal offered(IP2pUploadResProvider* provider) {
  journal log;
  upload_res_sink sink(log);
  EXPECT_EQ(provider->EnumResources(&sink), S_OK);
  return log;
}

std::vector<std::string> listed_paths() {
  std::vector<std::string> paths;
  for (const store::rclist_item& r : store::rclist_manager::instance()->records())
    paths.push_back(r.path);
  return paths;
}

std::vector<std::string> stored_paths() {
  std::vector<std::string> paths;
  const store::rclist_manager* manager = store::rclist_manager::instance();
  for (const store::rclist_item& r : store::test_bytes::load_records(manager->store_path()).records)
    paths.push_back(r.path);
  return paths;
}

struct lookup_case {
  const char* name;
  std::uint32_t error;  // what the look at the file fails with
  bool nothing_there;   // the record is dropped, as for a file that is gone
};

void PrintTo(const lookup_case& c, std::ostream* out) { *out << c.name; }

class UncheckableFile : public ListTest, public ::testing::WithParamInterface<lookup_case> {
 protected:
  // A fresh list object, which reloads the store and verifies every record.
  void reload() {
    refs_ = list_refs{};
    refs_ = make_list();
    list_ = refs_.list.get();
    provider_ = refs_.provider.get();
  }
};

TEST_P(UncheckableFile, IsKeptThroughAReloadAndASaveButNotOffered) {
  const lookup_case& c = GetParam();
  const std::string held = data_file("held.bin", 4);
  const std::string plain = data_file("plain.bin", 3);
  ASSERT_EQ(add_and_save(list_, 1, 4, held), S_OK);
  ASSERT_EQ(add_and_save(list_, 2, 3, plain), S_OK);
  test_support::size_lookup_faults lookups(seam_.seam());
  lookups.fail(held, c.error);

  reload();
  ASSERT_GT(lookups.failed(), 0) << "the reload looked at the file";
  const std::vector<std::string> kept =
      c.nothing_there ? std::vector<std::string>{plain} : std::vector<std::string>{held, plain};
  EXPECT_EQ(listed_paths(), kept);
  EXPECT_EQ(offered(provider_), journal{"OnResource " + plain});

  // The next save writes the list as the reload left it, and a reload of
  // that store, the fault still there, keeps the same.
  const std::string later = data_file("later.bin", 2);
  ASSERT_EQ(add_and_save(list_, 3, 2, later), S_OK);
  std::vector<std::string> saved = kept;
  saved.push_back(later);
  EXPECT_EQ(stored_paths(), saved);
  reload();
  EXPECT_EQ(listed_paths(), saved);

  // Once the look answers again, the same list object offers the file.
  lookups.clear();
  journal expected{"OnResource " + plain, "OnResource " + later};
  if (!c.nothing_there) expected.insert(expected.begin(), "OnResource " + held);
  EXPECT_EQ(offered(provider_), expected);
}

#ifdef _WIN32
// 5, 32, 21, 53, 8, 123 and 161: ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
// ERROR_NOT_READY, ERROR_BAD_NETPATH, ERROR_NOT_ENOUGH_MEMORY,
// ERROR_INVALID_NAME (which a redirector gives for a server that is away),
// ERROR_BAD_PATHNAME; 2, 3 and 267: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY (a file where a directory should be).
const lookup_case lookup_cases[] = {
    {"access_denied", 5, false},  {"sharing_violation", 32, false}, {"not_ready", 21, false},
    {"bad_netpath", 53, false},   {"not_enough_memory", 8, false},  {"invalid_name", 123, false},
    {"bad_pathname", 161, false}, {"file_not_found", 2, true},      {"path_not_found", 3, true},
    {"directory", 267, true},
};
#else
const lookup_case lookup_cases[] = {
    {"eacces", EACCES, false},       {"eio", EIO, false},
    {"enomem", ENOMEM, false},       {"eloop", ELOOP, false},
    {"eoverflow", EOVERFLOW, false}, {"eintr", EINTR, false},
    {"estale", ESTALE, false},       {"enametoolong", ENAMETOOLONG, false},
    {"enoent", ENOENT, true},        {"enotdir", ENOTDIR, true},
};
#endif

INSTANTIATE_TEST_SUITE_P(Reasons, UncheckableFile, ::testing::ValuesIn(lookup_cases),
                         [](const ::testing::TestParamInfo<lookup_case>& param) {
                           return std::string(param.param.name);
                         });

#ifndef _WIN32
// Root searches every directory: run as nobody (effective ids only, given
// back at the end) where the test runs as root.
class acting_as_nobody {
 public:
  acting_as_nobody() {
    if (::geteuid() != 0) return;
    switched_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~acting_as_nobody() {
    if (!switched_) return;
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  acting_as_nobody(const acting_as_nobody&) = delete;
  acting_as_nobody& operator=(const acting_as_nobody&) = delete;
  // Whether a directory without search permission keeps this process out.
  bool searches_are_checked() const { return ::geteuid() != 0; }

 private:
  bool switched_ = false;
};

// Opens the directory again, however the test ends, so that it can be removed.
struct closed_until_the_end {
  std::string dir;
  ~closed_until_the_end() { ::chmod(dir.c_str(), 0755); }
};

// The store's directories open to every user, as on a machine whose users
// share the store, and this process acting as nobody from then on.
bool open_to_every_user(const test_support::seam_scope& seam) {
  bool opened = true;
  for (const std::string& dir : {seam.root(), seam.system_directory(), seam.executable_directory(),
                                 seam.root() + "/mutex"}) {
    const bool done = ::chmod(dir.c_str(), 0777) == 0;
    EXPECT_TRUE(done) << dir;
    opened = opened && done;
  }
  return opened;
}
struct store_shared_as_nobody {
  test_support::seam_scope seam;
  bool opened = open_to_every_user(seam);
  acting_as_nobody user;
};

// Two files to list: "held.bin" (4 bytes) in `held_directory`, made with the
// directories on the way, and "plain.bin" (3 bytes) in the data directory.
struct two_files {
  std::string held, plain;
};
two_files write_two_files(const test_support::temp_dir& data, const fs::path& held_directory) {
  fs::create_directories(held_directory);
  two_files made{(held_directory / "held.bin").string(), data.file("plain.bin")};
  EXPECT_TRUE(test_support::write_file(made.held, "four"));
  EXPECT_TRUE(test_support::write_file(made.plain, "abc"));
  return made;
}

// The real thing, without the seam: another user's file in a directory that
// this user may not search.
TEST(UncheckableFileOnDisk, AFileInADirectoryThatMayNotBeSearchedIsKeptAndNotOffered) {
  const store_shared_as_nobody shared;
  ASSERT_TRUE(shared.opened);
  if (!shared.user.searches_are_checked()) GTEST_SKIP() << "root searches every directory";
  {
    test_support::temp_dir data;
    const fs::path closed = fs::path(data.path()) / "closed";
    const auto [held, plain] = write_two_files(data, closed);
    {
      list_refs refs = make_list();
      ASSERT_EQ(add_and_save(refs.list.get(), 1, 4, held), S_OK);
      ASSERT_EQ(add_and_save(refs.list.get(), 2, 3, plain), S_OK);
    }
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    const closed_until_the_end reopen{closed.string()};
    {
      list_refs refs = make_list();
      EXPECT_EQ(listed_paths(), (std::vector<std::string>{held, plain}));
      EXPECT_EQ(offered(refs.provider.get()), journal{"OnResource " + plain});
      const std::string later = data.file("later.bin");
      ASSERT_TRUE(test_support::write_file(later, "xy"));
      ASSERT_EQ(add_and_save(refs.list.get(), 3, 2, later), S_OK);
      EXPECT_EQ(stored_paths(), (std::vector<std::string>{held, plain, later}));
    }
    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
    {
      list_refs refs = make_list();
      EXPECT_EQ(offered(refs.provider.get()).size(), 3u) << "offered again once it can be seen";
    }
  }
}

// A size that the enumeration remembered while the file could be seen stands
// only until the file cannot be seen: taking away the right to search its
// directory (which its watch reports) or a directory above it (which its
// watch does not: the watched path's look then fails) is a change like any
// other. The same list object stops offering the file and keeps listing it.
struct closing_case {
  const char* name;
  const char* closed;  // the directory made unsearchable, under the data directory
};

void PrintTo(const closing_case& c, std::ostream* out) { *out << c.name; }

class UncheckableFileLater : public ::testing::TestWithParam<closing_case> {};

TEST_P(UncheckableFileLater, ADirectoryClosedAfterTheFileWasOfferedStopsItsOffer) {
  const store_shared_as_nobody shared;
  ASSERT_TRUE(shared.opened);
  if (!shared.user.searches_are_checked()) GTEST_SKIP() << "root searches every directory";
  {
    test_support::temp_dir data;
    // Nothing listed lies in "outer", so nothing watches it.
    const auto [held, plain] =
        write_two_files(data, fs::path(data.path()) / "outer" / "above" / "folder");
    list_refs refs = make_list();
    ASSERT_EQ(add_and_save(refs.list.get(), 1, 4, held), S_OK);
    ASSERT_EQ(add_and_save(refs.list.get(), 2, 3, plain), S_OK);
    ASSERT_EQ(offered(refs.provider.get()), (journal{"OnResource " + held, "OnResource " + plain}));
    // Until the cache answers an enumeration by itself.
    store::verification_cache& files = store::rclist_manager::instance()->verified_files();
    for (int pass = 0; pass < 3; ++pass) {
      const std::uint64_t asked = files.counted().asked;
      ASSERT_EQ(offered(refs.provider.get()).size(), 2u);
      if (files.counted().asked == asked) break;
    }
    const std::uint64_t asked = files.counted().asked;
    ASSERT_EQ(offered(refs.provider.get()).size(), 2u);
    ASSERT_EQ(files.counted().asked, asked) << "the sizes are remembered now";

    const std::string closed = (fs::path(data.path()) / GetParam().closed).string();
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    const closed_until_the_end reopen{closed};
    EXPECT_EQ(offered(refs.provider.get()), journal{"OnResource " + plain});
    EXPECT_GT(files.counted().asked, asked) << "the closed file was asked about";
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{held, plain}));

    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
    EXPECT_EQ(offered(refs.provider.get()).size(), 2u) << "offered again once it can be seen";
  }
}

const closing_case closing_cases[] = {
    {"its_directory", "outer/above/folder"},
    {"a_directory_above", "outer/above"},
};

INSTANTIATE_TEST_SUITE_P(Closed, UncheckableFileLater, ::testing::ValuesIn(closing_cases),
                         [](const ::testing::TestParamInfo<closing_case>& param) {
                           return std::string(param.param.name);
                         });
#endif

}  // namespace
}  // namespace velmora::service_test
