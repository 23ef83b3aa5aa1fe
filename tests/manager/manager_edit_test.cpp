// Edits and lookups of the manager, and how they mark the list dirty.
#include <gtest/gtest.h>

#include "store/rclist_manager.h"
#include "store/store_format.h"
#include "store/store_writer.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using store::index_kind;
using store::rclist_item;
using store::rclist_manager;

class ManagerEdit : public manager_test {
 protected:
  void SetUp() override {
    manager_.load();
    ASSERT_TRUE(manager_.add_item(100, make_id(1), make_id(101), 4, "first"));
    ASSERT_TRUE(manager_.add_item(200, make_id(2), make_id(102), 0xFF, "second"));
    manager_.save();
    ASSERT_FALSE(manager_.dirty());
  }
  rclist_manager manager_;
};

TEST_F(ManagerEdit, AddItemWithListedPrimaryIdOnlyRepathsAndGivesFalse) {
  EXPECT_FALSE(manager_.add_item(999, make_id(1), make_id(555), 7, "moved"));
  EXPECT_TRUE(manager_.dirty());
  ASSERT_EQ(manager_.records().size(), 2u);
  const rclist_item& r = *manager_.records().begin();
  EXPECT_EQ(r.path, "moved");
  EXPECT_EQ(r.file_size, 100u);
  EXPECT_EQ(r.secondary_id, make_id(101));
  EXPECT_EQ(r.status, 4);
}

TEST_F(ManagerEdit, AddItemWithNewPrimaryIdAppends) {
  EXPECT_TRUE(manager_.add_item(300, make_id(3), make_id(103), 0, "third"));
  EXPECT_TRUE(manager_.dirty());
  EXPECT_EQ(manager_.records().size(), 3u);
}

TEST_F(ManagerEdit, RemovalsMarkDirtyOnlyWhenTheyRemove) {
  EXPECT_FALSE(manager_.remove_by_secondary_id(make_id(999)));
  EXPECT_FALSE(manager_.remove_by_primary_id(make_id(101)));  // a secondary id, not a primary one
  EXPECT_FALSE(manager_.dirty());
  EXPECT_TRUE(manager_.remove_by_secondary_id(make_id(102)));
  EXPECT_TRUE(manager_.dirty());
  EXPECT_TRUE(manager_.remove_by_primary_id(make_id(1)));
  EXPECT_TRUE(manager_.records().empty());
}

TEST_F(ManagerEdit, SetPathBySecondaryIdIgnoresPrimaryId) {
  EXPECT_TRUE(manager_.set_path_by_secondary_id(0, make_id(777), make_id(102), 0, "renamed"));
  EXPECT_TRUE(manager_.dirty());
  rclist_item key;
  key.path = "renamed";
  EXPECT_EQ(manager_.find_item(key, index_kind::by_path), 0xFF);  // its status is 0xFF
  EXPECT_EQ(key.primary_id, make_id(2));
  EXPECT_EQ(key.file_size, 200u);
}

TEST_F(ManagerEdit, SetPathByPrimaryIdIgnoresSecondaryId) {
  EXPECT_TRUE(manager_.set_path_by_primary_id(0, make_id(1), make_id(777), 9, "renamed"));
  EXPECT_FALSE(manager_.set_path_by_primary_id(0, make_id(101), make_id(1), 9, "x"));
  EXPECT_EQ(manager_.records().begin()->path, "renamed");
  EXPECT_EQ(manager_.records().begin()->status, 4);
}

TEST_F(ManagerEdit, FindItemCopiesTheRecordAndGivesItsStatus) {
  rclist_item key;
  key.secondary_id = make_id(101);
  EXPECT_EQ(manager_.find_item(key, index_kind::by_secondary_id), 4);
  EXPECT_EQ(key.primary_id, make_id(1));
  EXPECT_EQ(key.path, "first");
  EXPECT_EQ(key.file_size, 100u);

  rclist_item hidden;
  hidden.primary_id = make_id(2);
  EXPECT_EQ(manager_.find_item(hidden, index_kind::by_primary_id), 0xFF);
  EXPECT_EQ(hidden.path, "second") << "a 0xFF record is still copied out";
}

TEST_F(ManagerEdit, FindItemLeavesTheKeyWhenNothingIsFound) {
  for (const auto kind : {index_kind::by_primary_id, index_kind::by_path, index_kind{3}}) {
    rclist_item key;
    key.primary_id = kind == index_kind{3} ? make_id(1) : make_id(42);
    key.path = kind == index_kind{3} ? "first" : "none";
    key.file_size = 5;
    EXPECT_EQ(manager_.find_item(key, kind), 0xFF);
    EXPECT_EQ(key.file_size, 5u);
    EXPECT_EQ(key.path, kind == index_kind{3} ? "first" : "none");
  }
}

TEST_F(ManagerEdit, QueriesGiveTheOtherIdentifier) {
  std::uint64_t size = 0;
  store::res_id other;
  std::uint8_t status = 0;
  std::string path;
  ASSERT_TRUE(manager_.query_by_primary_id(make_id(1), size, other, status, path));
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(other, make_id(101));
  EXPECT_EQ(status, 4);
  EXPECT_EQ(path, "first");
  ASSERT_TRUE(manager_.query_by_secondary_id(make_id(102), size, other, status, path));
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(other, make_id(2));
  EXPECT_EQ(status, 0xFF);
  EXPECT_EQ(path, "second");

  size = 77;
  path = "untouched";
  EXPECT_FALSE(manager_.query_by_primary_id(make_id(101), size, other, status, path));
  EXPECT_FALSE(manager_.query_by_secondary_id(make_id(1), size, other, status, path));
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(path, "untouched");
  EXPECT_FALSE(manager_.dirty());
}

// A path of path_length_limit bytes or more would end the reader's decoding
// and lose every record behind it, so no edit may store one.
class ManagerPathLimit : public ManagerEdit, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ManagerPathLimit, EditsRefuseUnstorablePathsAndChangeNothing) {
  const std::string path(GetParam(), 'p');
  const bool storable = GetParam() < store::path_length_limit;
  const std::vector<std::uint8_t> before = store::encode_store(manager_.records());

  EXPECT_EQ(manager_.add_item(1, make_id(9), make_id(109), 0, path), storable);
  EXPECT_EQ(manager_.set_path_by_primary_id(0, make_id(1), {}, 0, path), storable);
  EXPECT_EQ(manager_.set_path_by_secondary_id(0, {}, make_id(102), 0, path), storable);
  EXPECT_FALSE(manager_.add_item(1, make_id(1), make_id(109), 0, path + std::string(300, 'q')));
  if (!storable) {
    EXPECT_FALSE(manager_.dirty());
    EXPECT_EQ(store::encode_store(manager_.records()), before);
    return;
  }
  // A storable path comes back from the file.
  manager_.save();
  rclist_manager reader;
  reader.load_without_file_check();
  EXPECT_EQ(reader.records().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ManagerPathLimit, ::testing::Values(0u, 259u, 260u, 261u, 4096u));

}  // namespace
}  // namespace velmora::test_support
