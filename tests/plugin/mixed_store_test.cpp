// Hosts of both bitnesses on one store: 32-bit and 64-bit velmora-host
// processes edit the list at the same time, each sees what the others added,
// and the file holds the same bytes whichever module wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "tests/plugin/mixed_bitness.h"
#include "tests/store/load_records.h"
#include "tests/support/temp_dir.h"

namespace velmora::plugin_test {
namespace {

using test_support::read_file;
using test_support::write_file;

constexpr std::size_t process_count = 4;  // alternately 32-bit and 64-bit
constexpr std::size_t brackets_per_process = 50;

int bits_of(std::size_t process) { return process % 2 == 0 ? 32 : 64; }
int other_bits(int bits) { return bits == 32 ? 64 : 32; }

// Bracket m of a process adds its file m, except every fifth, which removes
// the file that the bracket before it added.
bool bracket_removes(std::size_t m) { return m % 5 == 4; }

std::string store_path() {
  return platform::system_directory() + platform::path_separator + store::store_file_name;
}

// The paths that the store file lists.
std::set<std::string> listed_paths() {
  std::set<std::string> paths;
  store::test_bytes::loaded_records loaded = store::test_bytes::load_records(store_path());
  if (loaded.outcome == store::load_outcome::absent) return paths;
  EXPECT_EQ(loaded.end, store::read_end::complete);
  for (store::rclist_item& item : loaded.records) paths.insert(std::move(item.path));
  return paths;
}

int host(int bits, const std::vector<std::string>& arguments) {
  return run_program(programs_of(bits).host, arguments);
}

// What one editing process was told by its host runs.
struct process_outcome {
  std::set<std::string> added;    // `add` exited with 0
  std::set<std::string> removed;  // `remove` exited with 0
  std::vector<std::string> faults;
};

class MixedStore : public ::testing::Test {
 protected:
  // A file of a content of its own, so that its primary id is its own too.
  std::string make_file(const std::string& name) {
    const std::string path = files_.file(name);
    EXPECT_TRUE(write_file(path, name + " in " + files_.path()));
    return path;
  }

  test_support::temp_dir files_;
};

TEST_F(MixedStore, HostsOfBothBitnessesEditOneStoreAtOnce) {
  std::vector<std::vector<std::string>> files(process_count);
  for (std::size_t p = 0; p < process_count; ++p) {
    for (std::size_t m = 0; m < brackets_per_process; ++m)
      files[p].push_back(make_file("p" + std::to_string(p) + "_b" + std::to_string(m) + ".dat"));
  }

  std::vector<process_outcome> outcomes(process_count);
  {
    std::vector<std::thread> editors;
    for (std::size_t p = 0; p < process_count; ++p) {
      editors.emplace_back([&, p] {
        process_outcome& out = outcomes[p];
        for (std::size_t m = 0; m < brackets_per_process; ++m) {
          const bool removes = bracket_removes(m);
          const std::string& path = files[p][removes ? m - 1 : m];
          const int code = host(bits_of(p), {removes ? "remove" : "add", path});
          if (code != 0) {
            out.faults.push_back((removes ? "remove " : "add ") + path + ": exit " +
                                 std::to_string(code));
          } else {
            (removes ? out.removed : out.added).insert(path);
          }
        }
      });
    }
    for (auto& editor : editors) editor.join();
  }

  std::set<std::string> expected;
  for (const process_outcome& out : outcomes) {
    for (const std::string& fault : out.faults) ADD_FAILURE() << fault;
    std::set_difference(out.added.begin(), out.added.end(), out.removed.begin(), out.removed.end(),
                        std::inserter(expected, expected.end()));
  }
  std::set<std::string> listed;
  for (const std::string& path : listed_paths()) {
    if (path.rfind(files_.path(), 0) == 0) listed.insert(path);
  }
  EXPECT_EQ(listed.size(), process_count * brackets_per_process * 3 / 5);
  EXPECT_EQ(listed, expected);

  // Each record as the hosts of the other bitness see it: the added ones are
  // there, the removed ones are not.
  std::vector<std::vector<std::string>> unseen(process_count);
  {
    std::vector<std::thread> readers;
    for (std::size_t p = 0; p < process_count; ++p) {
      readers.emplace_back([&, p] {
        const int reader_bits = other_bits(bits_of(p));
        for (const std::string& path : outcomes[p].added) {
          const bool listed_now = outcomes[p].removed.count(path) == 0;
          if ((host(reader_bits, {"query", path}) == 0) != listed_now)
            unseen[p].push_back(path + (listed_now ? " not found" : " still found"));
        }
      });
    }
    for (auto& reader : readers) reader.join();
  }
  for (std::size_t p = 0; p < process_count; ++p) {
    for (const std::string& miss : unseen[p])
      ADD_FAILURE() << bits_of(p) << "-bit process " << p << "'s " << miss << " by a "
                    << other_bits(bits_of(p)) << "-bit host";
  }
}

TEST_F(MixedStore, TheFileHoldsTheSameBytesWhicheverModuleWroteIt) {
  const std::string first = make_file("first.dat");
  const std::string second = make_file("second.dat");
  struct step {
    int bits;
    const char* command;
  };
  // Both edits, each made once by either module.
  const step steps[] = {{32, "add"}, {64, "remove"}, {64, "add"}, {32, "remove"}};
  std::vector<std::string> written;
  for (const step& s : steps) {
    ASSERT_EQ(host(s.bits, {s.command, first, second}), 0) << s.bits << "-bit " << s.command;
    written.push_back(read_file(store_path()));
    ASSERT_FALSE(written.back().empty());
  }
  EXPECT_TRUE(written[0] == written[2]) << "the list with both files differs by the module";
  EXPECT_TRUE(written[1] == written[3]) << "the list without them differs by the module";
  EXPECT_NE(written[0], written[1]);
}

}  // namespace
}  // namespace velmora::plugin_test
