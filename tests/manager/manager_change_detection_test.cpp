// A lock must see every save of another manager, also one that keeps the
// file's size and falls into the same tick of a coarse file-system clock.
#include <gtest/gtest.h>

#include <ostream>

#include "manager_test_env.h"
#include "store/rclist_manager.h"

namespace velmora::testing {
namespace {

using store::rclist_manager;

constexpr std::uint64_t two_seconds_ns = 2'000'000'000;

bool refuse_replace(const std::string&, const std::string&) { return false; }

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
  rclist_manager a, b;
  if (GetParam().in_place) {
    a.set_replace_step_for_test(&refuse_replace);
    b.set_replace_step_for_test(&refuse_replace);
  }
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

}  // namespace
}  // namespace velmora::testing
