// Pinned versions of the record list: a walk over a pinned version sees the
// records it began with, in place and unchanged, whatever changes the list
// meanwhile, and what only pinned versions held is freed once they are let go.
#include "store/rclist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::store {
namespace {

res_id id_of(std::uint8_t fill) {
  res_id id;
  id.bytes.fill(fill);
  return id;
}

rclist_item item(std::uint8_t primary, std::uint8_t secondary, std::string path) {
  rclist_item r;
  r.file_size = primary;
  r.primary_id = id_of(primary);
  r.secondary_id = id_of(secondary);
  r.status = secondary;
  r.path = std::move(path);
  return r;
}

rclist_item by_primary(std::uint8_t id) { return item(id, 0xEE, "\x01unused"); }
rclist_item by_path(std::string path) { return item(0xEE, 0xEE, std::move(path)); }

// Every record of version `v`, walked in pieces of `piece` records.
// Appends at most `most` records of version `v` from `at` on to `out`.
rclist::walk_position walk_some(const rclist& list, rclist::walk_position at, rclist::version v,
                                std::size_t most, std::vector<const rclist_item*>& out) {
  std::vector<const rclist_item*> piece(most + 1);
  std::size_t taken = 0;
  at = list.walk(at, v, piece.data(), most, taken);
  out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(taken));
  return at;
}

std::vector<const rclist_item*> walk_all(const rclist& list, rclist::version v,
                                         std::size_t piece) {
  std::vector<const rclist_item*> all;
  for (rclist::walk_position at = list.walk_start(v); !list.walk_ended(at);)
    at = walk_some(list, at, v, piece, all);
  return all;
}

std::vector<std::string> paths_of(const std::vector<const rclist_item*>& records) {
  std::vector<std::string> paths;
  for (const rclist_item* r : records) paths.push_back(r->path);
  return paths;
}

std::vector<std::string> live_paths(const rclist& list) {
  std::vector<std::string> paths;
  for (const rclist_item& r : list) paths.push_back(r.path);
  return paths;
}

class RclistVersions : public ::testing::Test {
 protected:
  RclistVersions() {
    for (std::uint8_t n = 1; n <= 5; ++n) list_.append(item(n, n + 10, "p" + std::to_string(n)));
  }
  rclist list_;
};

TEST_F(RclistVersions, AWalkGoesOnOverWhatItBeganWithWhileTheListChanges) {
  const rclist::version v = list_.pin();
  std::vector<const rclist_item*> seen;
  rclist::walk_position at = list_.walk_start(v);
  at = walk_some(list_, at, v, 2, seen);  // p1, p2
  ASSERT_EQ(paths_of(seen), (std::vector<std::string>{"p1", "p2"}));

  // Changes of every kind, behind the walk, where it stands and ahead of it.
  ASSERT_TRUE(list_.erase(by_primary(1), index_kind::by_primary_id));
  ASSERT_TRUE(list_.erase(by_primary(3), index_kind::by_primary_id));
  ASSERT_TRUE(list_.set_path(by_primary(4), index_kind::by_primary_id, "p4-renamed"));
  list_.append(item(6, 16, "p6"));
  ASSERT_TRUE(list_.set_path(by_primary(6), index_kind::by_primary_id, "p6-renamed"));

  while (!list_.walk_ended(at)) at = walk_some(list_, at, v, 2, seen);
  EXPECT_EQ(paths_of(seen), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
  // The records handed out before the changes are still whole.
  EXPECT_EQ(seen[0]->primary_id, id_of(1));
  EXPECT_EQ(seen[0]->file_size, 1u);

  // The list itself is the changed one, found under the new keys only.
  EXPECT_EQ(live_paths(list_), (std::vector<std::string>{"p2", "p4-renamed", "p5", "p6-renamed"}));
  EXPECT_EQ(list_.size(), 4u);
  EXPECT_TRUE(list_.find(by_primary(1), index_kind::by_primary_id) == list_.end());
  EXPECT_TRUE(list_.find(by_path("p4"), index_kind::by_path) == list_.end());
  EXPECT_EQ(list_.find(by_primary(4), index_kind::by_primary_id)->path, "p4-renamed");
  EXPECT_EQ(list_.find_by_secondary_id(id_of(14))->path, "p4-renamed");
  EXPECT_EQ(list_.find(by_path("p6-renamed"), index_kind::by_path)->primary_id, id_of(6));
  EXPECT_EQ(list_.path_bytes(), std::string("p2p4-renamedp5p6-renamed").size());

  // A version pinned now sees the changed list.
  const rclist::version later = list_.pin();
  EXPECT_EQ(paths_of(walk_all(list_, later, 3)), live_paths(list_));
  list_.unpin(later);

  list_.unpin(v);
  EXPECT_GT(list_.kept_for_pins(), 0u);
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 0u);
  EXPECT_EQ(live_paths(list_), (std::vector<std::string>{"p2", "p4-renamed", "p5", "p6-renamed"}));
}

TEST_F(RclistVersions, AClearKeepsThePinnedVersionWhole) {
  const rclist::version v = list_.pin();
  list_.clear();
  EXPECT_TRUE(list_.empty());
  EXPECT_TRUE(list_.begin() == list_.end());
  list_.append(item(9, 19, "p9"));
  EXPECT_EQ(paths_of(walk_all(list_, v, 10)),
            (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
  EXPECT_EQ(live_paths(list_), (std::vector<std::string>{"p9"}));
  list_.unpin(v);
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 0u);
}

// Each of several pins keeps what it holds for as long as it lives: a record
// that left between two pins goes with the older one.
TEST_F(RclistVersions, WhatLeftIsFreedWhenTheLastVersionThatHoldsItIsLetGo) {
  const rclist::version older = list_.pin();
  ASSERT_TRUE(list_.erase(by_primary(2), index_kind::by_primary_id));
  const rclist::version newer = list_.pin();
  ASSERT_TRUE(list_.erase(by_primary(3), index_kind::by_primary_id));
  list_.append(item(7, 17, "p7"));
  ASSERT_TRUE(list_.erase(by_primary(7), index_kind::by_primary_id));  // held by no pin

  EXPECT_EQ(paths_of(walk_all(list_, newer, 1)), (std::vector<std::string>{"p1", "p3", "p4", "p5"}));
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 2u) << "p2 for the older pin, p3 for both";
  list_.unpin(older);
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 1u) << "p3, for the newer pin";
  EXPECT_EQ(paths_of(walk_all(list_, newer, 2)), (std::vector<std::string>{"p1", "p3", "p4", "p5"}));
  list_.unpin(newer);
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 0u);
}

// A re-path under a pin moves the record's entries to its new node only where
// they designate it: a later record that shares an identifier keeps its own.
TEST_F(RclistVersions, ARepathUnderAPinKeepsTheRulesOfSharedKeys) {
  list_.append(item(8, 12, "p8"));  // takes secondary 12 over from p2
  const rclist::version v = list_.pin();
  ASSERT_TRUE(list_.set_path(by_primary(2), index_kind::by_primary_id, "p2-renamed"));
  EXPECT_EQ(list_.find(by_primary(2), index_kind::by_primary_id)->path, "p2-renamed");
  EXPECT_EQ(list_.find_by_secondary_id(id_of(12))->path, "p8");
  // Re-pathed onto a path that another record holds: the entry goes to it.
  ASSERT_TRUE(list_.set_path(by_primary(3), index_kind::by_primary_id, "p5"));
  EXPECT_EQ(list_.find(by_path("p5"), index_kind::by_path)->primary_id, id_of(3));
  EXPECT_TRUE(list_.may_share_keys());
  EXPECT_EQ(paths_of(walk_all(list_, v, 4)),
            (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p8"}));
  list_.unpin(v);
  list_.release_unpinned();
  EXPECT_EQ(live_paths(list_), (std::vector<std::string>{"p1", "p2-renamed", "p5", "p4", "p5", "p8"}));
}

TEST_F(RclistVersions, SharedKeysAreTrackedUntilTheListIsCleared) {
  EXPECT_FALSE(list_.may_share_keys());
  ASSERT_TRUE(list_.set_path(by_primary(1), index_kind::by_primary_id, "p1-new"));
  EXPECT_FALSE(list_.may_share_keys()) << "a new path that nobody holds";
  list_.append(item(9, 11, "p9"));  // secondary 11 is p1's
  EXPECT_TRUE(list_.may_share_keys());
  list_.clear();
  EXPECT_FALSE(list_.may_share_keys());
}

// A list built from records aside is what appending them one by one gives.
TEST(RclistBuilt, FromRecordsAsideEqualsAppendingThem) {
  record_nodes nodes;
  rclist appended;
  const rclist_item records[] = {item(1, 2, "a"), item(3, 2, "b"), item(4, 5, "a")};
  for (const rclist_item& r : records) {
    nodes.push_back(listed_record{r});
    appended.append(r);
  }
  const rclist built(std::move(nodes));
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(live_paths(built), live_paths(appended));
  EXPECT_EQ(built.size(), 3u);
  EXPECT_EQ(built.path_bytes(), 3u);
  EXPECT_TRUE(built.may_share_keys());
  EXPECT_EQ(built.find_by_secondary_id(id_of(2))->primary_id, id_of(3));
  EXPECT_EQ(built.find_by_path("a")->primary_id, id_of(4));
  EXPECT_EQ(built.find_by_primary_id(id_of(1))->path, "a");
}

}  // namespace
}  // namespace velmora::store
