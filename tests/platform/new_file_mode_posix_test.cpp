// The mode of every file that the store makes: its owner's alone, or, in a
// directory with its set-group-id bit, its directory's group's as well;
// whatever the umask says, for each way a file gets made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_stream.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(NewFileMode, EveryNewFileIsItsOwnersOrItsDirectorysGroups) {
  const struct {
    const char* name;
    std::function<bool(const std::string&)> make;
  } makers[] = {
      {"version probe",
       [](const std::string& p) { return probe_open_read(p, nullptr, 0).has_value(); }},
      {"new file",
       [](const std::string& p) {
         return file_stream::open(p, file_stream::mode::create_new_commit).is_open();
       }},
      {"created file",
       [](const std::string& p) {
         return file_stream::open(p, file_stream::mode::create_commit).is_open();
       }},
  };
  for (const bool set_group_id : {false, true}) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
      for (const auto& maker : makers) {
        SCOPED_TRACE(std::string(maker.name) + (set_group_id ? ", set-group-id" : ", plain") +
                     ", umask 0" + std::to_string(mask));
        test_support::temp_dir dir;
        if (set_group_id) fs::permissions(dir.path(), fs::perms::set_gid, fs::perm_options::add);
        const std::string path = dir.file("made");
        const mode_t before = ::umask(mask);
        const bool made = maker.make(path);
        ::umask(before);
        ASSERT_TRUE(made);
        EXPECT_EQ(mode_of(path), set_group_id ? 0660u : 0600u);
      }
    }
  }
}

TEST(NewFileMode, AnExistingFileKeepsItsMode) {
  test_support::temp_dir dir;
  fs::permissions(dir.path(), fs::perms::set_gid, fs::perm_options::add);
  const std::string path = dir.file("there");
  ASSERT_TRUE(test_support::write_file(path, "x"));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(probe_open_read(path, nullptr, 0).has_value());
  ASSERT_TRUE(file_stream::open(path, file_stream::mode::create_commit).is_open());
  EXPECT_EQ(mode_of(path), 0644u);
}

TEST(NewFileMode, WhereSaysWhoMayShareTheStore) {
  test_support::temp_dir dir;
  const std::string store = dir.file("cid_store.dat");
  EXPECT_NE(
      describe_sharing(store).find("its owner's alone: " + dir.path() + " has no set-group-id bit"),
      std::string::npos)
      << describe_sharing(store);
  fs::permissions(dir.path(), fs::perms::set_gid, fs::perm_options::add);
  EXPECT_EQ(describe_sharing(store).rfind("shared with the group ", 0), 0u)
      << describe_sharing(store);
  ASSERT_TRUE(test_support::write_file(store, ""));
  ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
  EXPECT_NE(describe_sharing(store).find("was made before"), std::string::npos)
      << describe_sharing(store);
}

}  // namespace
}  // namespace velmora::platform
