// Several real processes editing one store: none may lose another's update,
// and a process that dies while saving leaves the old list or the new one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "store/store_writer.h"
#include "tests/store/load_records.h"
#include "tests/support/child_process.h"
#include "tests/support/manager_test.h"
#include "tests/support/mutex_faults.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::test_support {
namespace {

using store::rclist_item;
using store::rclist_manager;
using test_support::child_process;
using test_support::seam_scope;

constexpr int process_count = 4;
constexpr int brackets_per_process = 50;

// Every path has the same length, whatever its version, so a re-path keeps
// the file's size; versions differ in one byte.
std::string record_path(int process, int record, int version) {
  char text[48];
  std::snprintf(text, sizeof text, "proc%02d/rec%04d/v%d", process, record, version % 10);
  return text;
}

store::res_id record_id(int process, int record) {
  return make_id(static_cast<std::uint32_t>(process * 10000 + record));
}

// In every four brackets of a process, the first two add their records, the
// third re-paths the record that the second added, and the fourth removes the
// record that the first added.
enum class bracket_kind { add, repath, remove };
bracket_kind kind_of(int m) {
  switch (m % 4) {
    case 2: return bracket_kind::repath;
    case 3: return bracket_kind::remove;
    default: return bracket_kind::add;
  }
}
bool record_exists(int k, int brackets_done) {
  if (k >= brackets_done || kind_of(k) != bracket_kind::add) return false;
  return !(k % 4 == 0 && k + 3 < brackets_done);
}
int record_version(int k, int brackets_done) { return k % 4 == 1 && k + 1 < brackets_done ? 1 : 0; }

struct file_content {
  store::read_end end = store::read_end::short_header;
  std::vector<rclist_item> records;
};

file_content read_store_file(const std::string& path) {
  file_content content;
  store::test_bytes::loaded_records loaded = store::test_bytes::load_records(path);
  content.end = loaded.end;
  content.records = std::move(loaded.records);
  return content;
}

std::string store_path_of(const seam_scope& seam) {
  return seam.system_directory() + platform::path_separator + store::store_file_name;
}

// args: seam root, mutex suffix, write-time granularity, process number,
// "one" (a manager for all brackets) or "each" (a new manager for every
// bracket, loading outside the mutex first, as a host that attaches for each
// update does), "global" or "bare" (the mutex's global name cannot be had,
// so the bare one alone serialises this process; Windows), and how many
// creations of the mutex fail first (the first manager's own, then its first
// bracket's, ...).
VELMORA_CHILD_ROLE(update_brackets) {
  if (args.size() != 7) return 2;
  seam_scope seam(args[0], args[1]);
  seam.set_write_time_granularity_ns(std::stoull(args[2]));
  seam.seam().mutex_global_denied = args[5] == "bare";
  mutex_faults faults(seam.seam());
  faults.fail_next(std::stoi(args[6]));
  const int p = std::stoi(args[3]);
  const bool manager_per_bracket = args[4] == "each";
  std::unique_ptr<rclist_manager> manager;
  for (int m = 0; m < brackets_per_process; ++m) {
    if (!manager || manager_per_bracket) {
      manager.reset();
      manager = std::make_unique<rclist_manager>();
      manager->load();
    }
    manager->lock();
    if (!manager->uses_named_mutex()) return 4;
    // Whatever the others did, every update of this process must be there,
    // and nothing it removed.
    for (int k = 0; k < m; ++k) {
      std::uint64_t size = 0;
      store::res_id other;
      std::uint8_t status = 0;
      std::string path;
      const bool found = manager->query_by_primary_id(record_id(p, k), size, other, status, path);
      if (found != record_exists(k, m) ||
          (found && path != record_path(p, k, record_version(k, m)))) {
        std::fprintf(stderr, "process %d: record %d %s before bracket %d\n", p, k,
                     found ? "wrong or back" : "lost", m);
        return 5;
      }
    }
    switch (kind_of(m)) {
      case bracket_kind::add:
        manager->add_item(platform::no_file_size, record_id(p, m),
                          make_id(static_cast<std::uint32_t>(m), 0x55),
                          static_cast<std::uint8_t>(p), record_path(p, m, 0));
        break;
      case bracket_kind::repath:
        if (!manager->set_path_by_primary_id(0, record_id(p, m - 1), {}, 0,
                                             record_path(p, m - 1, 1)))
          return 6;
        break;
      case bracket_kind::remove:
        if (!manager->remove_by_primary_id(record_id(p, m - 3))) return 6;
        break;
    }
    manager->save();
    if (manager->dirty()) return 7;
    manager->unlock();
  }
  return 0;
}

struct stress_case {
  const char* name;
  std::uint64_t write_time_granularity_ns;
  const char* managers;  // "one" or "each" (see update_brackets)
  // Every other process without the mutex's global name: the bare name still
  // serialises it with the processes of its session that hold both.
  bool mixed_names = false;
  // Creations of the mutex that fail in each process before one succeeds.
  int failed_creations = 0;
};
void PrintTo(const stress_case& c, std::ostream* os) { *os << c.name; }

class ManagerProcesses : public ::testing::TestWithParam<stress_case> {};

TEST_P(ManagerProcesses, EveryBracketOfEveryProcessReachesTheFile) {
  seam_scope seam;
  seam.set_write_time_granularity_ns(GetParam().write_time_granularity_ns);
  std::vector<child_process> children;
  for (int p = 0; p < process_count; ++p) {
    std::vector<std::string> args = seam.child_arguments();
    args.push_back(std::to_string(GetParam().write_time_granularity_ns));
    args.push_back(std::to_string(p));
    args.push_back(GetParam().managers);
    args.push_back(GetParam().mixed_names && p % 2 == 1 ? "bare" : "global");
    args.push_back(std::to_string(GetParam().failed_creations));
    children.push_back(child_process::start_role("update_brackets", args));
    ASSERT_TRUE(children.back().valid());
  }
  for (int p = 0; p < process_count; ++p)
    EXPECT_EQ(children[static_cast<std::size_t>(p)].wait(), 0) << "process " << p;

  const file_content content = read_store_file(store_path_of(seam));
  ASSERT_EQ(content.end, store::read_end::complete);
  int expected = 0;
  for (int p = 0; p < process_count; ++p) {
    for (int k = 0; k < brackets_per_process; ++k) {
      if (!record_exists(k, brackets_per_process)) continue;
      ++expected;
      const std::string path = record_path(p, k, record_version(k, brackets_per_process));
      bool found = false;
      for (const rclist_item& r : content.records)
        found = found || (r.primary_id == record_id(p, k) && r.path == path);
      EXPECT_TRUE(found) << "missing " << path;
    }
  }
  EXPECT_EQ(content.records.size(), static_cast<std::size_t>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ManagerProcesses,
    ::testing::Values(stress_case{"native_clock", 0, "one"},
                      stress_case{"two_second_clock", 2'000'000'000, "one"},
                      stress_case{"attach_per_bracket", 0, "each"},
                      stress_case{"attach_per_bracket_two_second_clock", 2'000'000'000, "each"},
                      stress_case{"some_without_the_global_name", 0, "one", true},
                      // Each process's manager starts without the mutex, which
                      // its first bracket then has.
                      stress_case{"first_mutex_creation_fails", 0, "one", false, 1}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Death in the middle of a save.

constexpr int initial_records = 300;

void write_initial_store(const seam_scope&) {
  rclist_manager manager;
  manager.lock();
  for (int k = 0; k < initial_records; ++k)
    manager.add_item(platform::no_file_size, record_id(99, k),
                     make_id(static_cast<std::uint32_t>(k), 1), 0, record_path(99, k, 0));
  manager.save();
  manager.unlock();
}

// The next manager finds a whole list that keeps the initial records (a
// replace that the kill cut short is put right before anything reads the
// store), and gets the mutex even though the child died owning it.
void expect_intact_store(const seam_scope& seam, std::size_t at_least) {
  rclist_manager manager;
  const file_content content = read_store_file(store_path_of(seam));
  ASSERT_EQ(content.end, store::read_end::complete);
  ASSERT_GE(content.records.size(), at_least);
  manager.lock();
  EXPECT_EQ(manager.records().size(), content.records.size());
  manager.unlock();
}

// args: seam root, mutex suffix, file to create once the first save is done.
VELMORA_CHILD_ROLE(save_until_killed) {
  if (args.size() != 3) return 2;
  seam_scope seam(args[0], args[1]);
  rclist_manager manager;
  for (int n = 0;; ++n) {
    manager.lock();
    if (n % 2)
      manager.add_item(platform::no_file_size, record_id(50, n), {}, 0, record_path(50, n, 0));
    else manager.set_path_by_primary_id(0, record_id(99, 0), {}, 0, record_path(99, 0, n / 2));
    manager.save();
    manager.unlock();
    if (n == 0 && !test_support::write_file(args[2], "saved")) return 8;
  }
}

TEST(ManagerProcessDeath, KilledWhileSavingLeavesAWholeList) {
  seam_scope seam;
  write_initial_store(seam);
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 8; ++round) {
    const std::string ready = test_support::join_path(seam.root(), "ready" + std::to_string(round));
    std::vector<std::string> args = seam.child_arguments();
    args.push_back(ready);
    child_process child = child_process::start_role("save_until_killed", args);
    ASSERT_TRUE(child.valid());
    ASSERT_TRUE(test_support::wait_until_exists(ready));
    platform::sleep_milliseconds(std::uniform_int_distribution<unsigned>(0, 40)(random));
    ASSERT_TRUE(child.kill());
    EXPECT_EQ(child.wait(), child_process::killed_exit_code);
    expect_intact_store(seam, initial_records);
  }
}

// Ends the process where a save has committed its temporary file, before or
// right after it replaces the store.
platform::replace_result die_before_replace(const std::string&, const std::string&) {
  std::_Exit(41);
}
platform::replace_result die_after_replace(const std::string& source, const std::string& target) {
  platform::replace_file(source, target);
  std::_Exit(42);
}

// args: seam root, mutex suffix, "before" or "after".
VELMORA_CHILD_ROLE(die_in_save) {
  if (args.size() != 3) return 2;
  seam_scope seam(args[0], args[1]);
  rclist_manager manager;
  manager.set_replace_step_for_test(args[2] == "before" ? &die_before_replace : &die_after_replace);
  manager.lock();  // dies owning the mutex
  manager.add_item(platform::no_file_size, record_id(51, 0), {}, 0, record_path(51, 0, 0));
  manager.save();
  return 9;
}

struct death_case {
  const char* point;
  int exit_code;
  std::size_t records_after;
};
void PrintTo(const death_case& c, std::ostream* os) { *os << c.point; }

class ManagerDeathPoint : public ::testing::TestWithParam<death_case> {};

TEST_P(ManagerDeathPoint, LeavesTheOldOrTheNewList) {
  seam_scope seam;
  write_initial_store(seam);
  const std::vector<std::uint8_t> old_bytes = read_bytes(store_path_of(seam));
  std::vector<std::string> args = seam.child_arguments();
  args.push_back(GetParam().point);
  child_process child = child_process::start_role("die_in_save", args);
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), GetParam().exit_code);
  expect_intact_store(seam, GetParam().records_after);
  const file_content content = read_store_file(store_path_of(seam));
  EXPECT_EQ(content.records.size(), GetParam().records_after);
  if (GetParam().records_after == initial_records) {
    EXPECT_EQ(read_bytes(store_path_of(seam)), old_bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Points, ManagerDeathPoint,
                         ::testing::Values(death_case{"before", 41, initial_records},
                                           death_case{"after", 42, initial_records + 1}),
                         [](const auto& test) { return std::string(test.param.point); });

// ---------------------------------------------------------------------------
// Reads without the mutex while others save.

// args: seam root, mutex suffix, process number. Each bracket is made by a
// new manager that first reads the store without the mutex, as a host that
// starts, lists and then edits: that read may meet another process's save.
constexpr int checked_records = 300;

VELMORA_CHILD_ROLE(read_then_bracket) {
  if (args.size() != 3) return 2;
  seam_scope seam(args[0], args[1]);
  const int p = std::stoi(args[2]);
  for (int m = 0; m < brackets_per_process; ++m) {
    rclist_manager manager;
    if (!manager.uses_named_mutex()) return 4;
    manager.load();
    manager.lock();
    manager.add_item(platform::no_file_size, record_id(p, m),
                     make_id(static_cast<std::uint32_t>(m), 0x66), static_cast<std::uint8_t>(p),
                     record_path(p, m, 0));
    manager.save();
    if (manager.dirty()) return 7;
    manager.unlock();
  }
  return 0;
}

TEST(ManagerProcessReads, AReadWithoutTheMutexLosesNoOtherProcessesUpdate) {
  seam_scope seam;
  // Records of real files, enough that a read, which checks each file, lasts
  // long enough to meet the others' saves.
  {
    rclist_manager manager;
    manager.lock();
    for (int k = 0; k < checked_records; ++k) {
      const std::string path = test_support::join_path(seam.root(), "file" + std::to_string(k));
      ASSERT_TRUE(test_support::write_file(path, path));
      manager.add_item(path.size(), record_id(99, k), {}, 0, path);
    }
    manager.save();
    manager.unlock();
  }
  std::vector<child_process> children;
  for (int p = 0; p < process_count; ++p) {
    std::vector<std::string> args = seam.child_arguments();
    args.push_back(std::to_string(p));
    children.push_back(child_process::start_role("read_then_bracket", args));
    ASSERT_TRUE(children.back().valid());
  }
  for (int p = 0; p < process_count; ++p)
    EXPECT_EQ(children[static_cast<std::size_t>(p)].wait(), 0) << "process " << p;

  const file_content content = read_store_file(store_path_of(seam));
  ASSERT_EQ(content.end, store::read_end::complete);
  EXPECT_EQ(content.records.size(),
            static_cast<std::size_t>(checked_records + process_count * brackets_per_process));
  for (int p = 0; p < process_count; ++p) {
    for (int m = 0; m < brackets_per_process; ++m) {
      bool found = false;
      for (const rclist_item& r : content.records) found = found || r.primary_id == record_id(p, m);
      EXPECT_TRUE(found) << "missing " << record_path(p, m, 0);
    }
  }
}

}  // namespace
}  // namespace velmora::test_support
