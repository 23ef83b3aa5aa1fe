// A lock must see every save of another manager, also one that keeps the
// file's size and falls into the same tick of a coarse file-system clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include "store/rclist_manager.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using store::rclist_manager;

constexpr std::uint64_t two_seconds_ns = 2'000'000'000;

struct coarse_case {
  const char* name;
  // Whether the other manager rewrites the store in place, keeping its
  // identity, so that only the header tells the saves apart.
  bool in_place;
};

void PrintTo(const coarse_case& c, std::ostream* os) { *os << c.name; }

class ManagerChangeDetection : public manager_test,
                               public ::testing::WithParamInterface<coarse_case> {
 protected:
  void SetUp() override {
    seam_.write_time_granularity_ns = two_seconds_ns;
    install();
  }
};

// Paths of one length that differ in one byte.
std::string path_version(int n) { return "data/file-" + std::to_string(n % 10) + ".bin"; }

TEST_P(ManagerChangeDetection, SameSizeSavesInOneTickAreSeen) {
  std::optional<in_place_saves> in_place;
  if (GetParam().in_place) in_place.emplace(seam_);
  rclist_manager a, b;
  a.lock();
  a.add_item(platform::no_file_size, make_id(1), make_id(2), 0, path_version(0));
  a.save();
  a.unlock();
  int same_time = 0;
  for (int round = 1; round <= 12; ++round) {
    rclist_manager& editor = round % 2 ? b : a;
    rclist_manager& other = round % 2 ? a : b;
    editor.lock();
    ASSERT_EQ(editor.records().size(), 1u);
    ASSERT_EQ(editor.records().begin()->path, path_version(round - 1)) << "round " << round;
    const std::uint64_t size_before = fs::file_size(system_store());
    const std::uint64_t time_before = editor.store_write_time();
    ASSERT_TRUE(editor.set_path_by_primary_id(0, make_id(1), {}, 0, path_version(round)));
    editor.save();
    editor.unlock();
    ASSERT_EQ(fs::file_size(system_store()), size_before);
    if (editor.store_write_time() == time_before) ++same_time;
    (void)other;
  }
  a.lock();
  b.lock();
  EXPECT_EQ(a.records().begin()->path, path_version(12));
  EXPECT_EQ(b.records().begin()->path, path_version(12));
  b.unlock();
  a.unlock();
  // The point of the test: most rounds kept the coarse time.
  EXPECT_GT(same_time, 6);
}

INSTANTIATE_TEST_SUITE_P(Saves, ManagerChangeDetection,
                         ::testing::Values(coarse_case{"replaced", false},
                                           coarse_case{"in_place", true}),
                         [](const auto& test) { return std::string(test.param.name); });

class ManagerUnchangedFile : public manager_test {};

TEST_F(ManagerUnchangedFile, TimeSizeAndHeaderKeepTheListWhenNothingChanged) {
  seam_.write_time_granularity_ns = two_seconds_ns;
  install();
  rclist_manager manager;
  manager.lock();
  manager.add_item(platform::no_file_size, make_id(1), make_id(2), 0, "a");
  manager.save();
  manager.add_item(platform::no_file_size, make_id(3), make_id(4), 0, "b");  // unsaved
  manager.unlock();
  for (int i = 0; i < 3; ++i) {
    manager.lock();
    EXPECT_EQ(manager.records().size(), 2u);
    EXPECT_TRUE(manager.dirty());
    manager.unlock();
  }
}

// When the remembered write lies well before the manager's look, time, size
// and identity suffice and the header is not read; otherwise it is. Seen from
// outside by a same-size save in place whose write time is then put back to
// the remembered one, which is what a save in the same tick of a coarse clock
// looks like. Only the header can reveal it, so a manager that sees it read
// the header, and one that keeps its list did not. (A real save after the
// look is stamped later than a settled write: see OldFileStillSeesARealSave.)
struct age_case {
  const char* name;
  std::int64_t age_seconds;  // of the store's write time when the reader looks
  bool header_read;
};

void PrintTo(const age_case& c, std::ostream* os) { *os << c.name; }

class ManagerSettledFile : public manager_test, public ::testing::WithParamInterface<age_case> {};

// Whole seconds survive the round trip through every file-time API.
fs::file_time_type whole_seconds_from_now(std::int64_t seconds) {
  return std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) +
         std::chrono::seconds(seconds);
}

// A replacement on a file system whose clock runs an hour behind ours.
platform::replace_result replace_on_a_lagging_clock(const std::string& source,
                                                    const std::string& target) {
  const platform::replace_result replaced = platform::replace_file(source, target);
  if (replaced == platform::replace_result::replaced)
    fs::last_write_time(target, whole_seconds_from_now(-3600));
  return replaced;
}

// Another editor's same-size save in place (record 1 gets path_version(1)),
// whose write time is then put back to `stamp`: what a save in the same tick
// of a coarse clock looks like from outside.
void repath_in_place_and_restamp(platform::test_seam& seam, const fs::path& store,
                                 fs::file_time_type stamp) {
  const in_place_saves in_place(seam);
  rclist_manager other;
  other.lock();
  ASSERT_TRUE(other.set_path_by_primary_id(0, make_id(1), {}, 0, path_version(1)));
  other.save();
  other.unlock();
  fs::last_write_time(store, stamp);
}

TEST_P(ManagerSettledFile, HeaderIsReadOnlyWhileASaveCouldShareTheWriteTime) {
  {
    rclist_manager writer;
    writer.lock();
    writer.add_item(platform::no_file_size, make_id(1), make_id(2), 0, path_version(0));
    writer.save();
    writer.unlock();
  }
  const fs::file_time_type stamp = whole_seconds_from_now(-GetParam().age_seconds);
  fs::last_write_time(system_store(), stamp);

  rclist_manager reader;
  reader.lock();
  reader.unlock();

  ASSERT_NO_FATAL_FAILURE(repath_in_place_and_restamp(seam_, system_store(), stamp));

  reader.lock();
  ASSERT_EQ(reader.records().size(), 1u);
  EXPECT_EQ(reader.records().begin()->path, path_version(GetParam().header_read ? 1 : 0));
  reader.unlock();
}

INSTANTIATE_TEST_SUITE_P(Ages, ManagerSettledFile,
                         ::testing::Values(age_case{"an_hour_old", 3600, false},
                                           age_case{"ten_seconds_old", 10, false},
                                           age_case{"just_written", 0, true},
                                           age_case{"stamped_ahead_of_our_clock", -3600, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ManagerSettledFile, OldFileStillSeesARealSave) {
  seam_.write_time_granularity_ns = two_seconds_ns;
  install();
  const in_place_saves in_place(seam_);  // the identity stays
  rclist_manager reader, writer;
  writer.lock();
  writer.add_item(platform::no_file_size, make_id(1), make_id(2), 0, path_version(0));
  writer.save();
  writer.unlock();
  for (int round = 1; round <= 4; ++round) {
    fs::last_write_time(system_store(), whole_seconds_from_now(-3600));
    reader.lock();  // remembers a settled write
    ASSERT_EQ(reader.records().begin()->path, path_version(round - 1)) << "round " << round;
    reader.unlock();
    writer.lock();
    ASSERT_TRUE(writer.set_path_by_primary_id(0, make_id(1), {}, 0, path_version(round)));
    writer.save();
    writer.unlock();
    reader.lock();
    EXPECT_EQ(reader.records().begin()->path, path_version(round)) << "round " << round;
    reader.unlock();
  }
}

TEST_F(ManagerSettledFile, OwnSaveStampedLongAgoKeepsTheHeaderRead) {
  rclist_manager reader;
  reader.set_replace_step_for_test(&replace_on_a_lagging_clock);
  reader.lock();
  reader.add_item(platform::no_file_size, make_id(1), make_id(2), 0, path_version(0));
  reader.save();
  reader.unlock();
  const fs::file_time_type stamp = fs::last_write_time(system_store());

  // Another editor's same-size save, stamped by the same lagging clock.
  ASSERT_NO_FATAL_FAILURE(repath_in_place_and_restamp(seam_, system_store(), stamp));

  reader.lock();
  EXPECT_EQ(reader.records().begin()->path, path_version(1));
  reader.unlock();
}

}  // namespace
}  // namespace velmora::test_support
