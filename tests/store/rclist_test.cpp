// The record list and its three indexes: duplicate keys, erase and re-path by
// key, positions that survive other edits, and pinned versions that walks
// read while the list changes.
#include "store/rclist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::store {
namespace {

res_id id_of(std::uint8_t fill) {
  res_id id;
  id.bytes.fill(fill);
  return id;
}

rclist_item item(std::uint8_t primary, std::uint8_t secondary, std::string path,
                 std::uint64_t size = 0, std::uint8_t status = 0) {
  rclist_item r;
  r.file_size = size;
  r.primary_id = id_of(primary);
  r.secondary_id = id_of(secondary);
  r.status = status;
  r.path = std::move(path);
  return r;
}

// Key records that carry only the searched field; the others hold values
// that match no record, so a lookup that read the wrong field would miss.
rclist_item by_primary(std::uint8_t id) { return item(id, 0xEE, "\x01unused"); }
rclist_item by_secondary(std::uint8_t id) { return item(0xEE, id, "\x01unused"); }
rclist_item by_path(std::string path) { return item(0xEE, 0xEE, std::move(path)); }

// The path of the record found under a key, or "-" when nothing is found.
// The lookup by the key alone finds the same record.
std::string found(const rclist& list, const rclist_item& key, index_kind kind) {
  const auto it = list.find(key, kind);
  switch (kind) {
    case index_kind::by_primary_id:
      EXPECT_TRUE(list.find_by_primary_id(key.primary_id) == it);
      break;
    case index_kind::by_secondary_id:
      EXPECT_TRUE(list.find_by_secondary_id(key.secondary_id) == it);
      break;
    case index_kind::by_path: EXPECT_TRUE(list.find_by_path(key.path) == it); break;
  }
  return it == list.end() ? "-" : it->path;
}

std::vector<std::string> paths_in_order(const rclist& list) {
  std::vector<std::string> paths;
  for (const rclist_item& r : list) paths.push_back(r.path);
  return paths;
}

TEST(Rclist, NewAndClearedListFindNothing) {
  rclist list;
  const rclist_item r = item(1, 2, "C:\\a");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    for (auto kind : {index_kind::by_primary_id, index_kind::by_secondary_id, index_kind::by_path})
      EXPECT_EQ(list.find(r, kind), list.end());
    list.append(r);
    list.append(item(3, 4, "C:\\b"));
    ASSERT_EQ(list.size(), 2u);
    list.clear();
  }
}

TEST(Rclist, AppendKeepsOrderAndAllFields) {
  rclist list;
  list.append(item(1, 2, "C:\\one", 100, 7));
  list.append(item(3, 4, "C:\\two", 200, 8));
  list.append(item(5, 6, "C:\\three", 300, 9));
  EXPECT_EQ(paths_in_order(list), (std::vector<std::string>{"C:\\one", "C:\\two", "C:\\three"}));
  const auto it = list.find(by_secondary(4), index_kind::by_secondary_id);
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->file_size, 200u);
  EXPECT_EQ(it->primary_id, id_of(3));
  EXPECT_EQ(it->secondary_id, id_of(4));
  EXPECT_EQ(it->status, 8);
  EXPECT_EQ(list.find(by_primary(5), index_kind::by_primary_id)->path, "C:\\three");
  EXPECT_EQ(list.find(by_path("C:\\one"), index_kind::by_path)->primary_id, id_of(1));
}

TEST(Rclist, KindOutsideTheThreeFindsNothing) {
  rclist list;
  const rclist_item r = item(1, 2, "C:\\a");
  list.append(r);
  for (int kind : {3, 4, 0x7F, 0xFF}) {
    const auto k = static_cast<index_kind>(kind);
    EXPECT_EQ(list.find(r, k), list.end()) << kind;
    EXPECT_FALSE(list.erase(r, k)) << kind;
    EXPECT_FALSE(list.set_path(r, k, "C:\\b")) << kind;
  }
  EXPECT_EQ(found(list, r, index_kind::by_path), "C:\\a");
}

TEST(Rclist, PathsAreExactByteStrings) {
  rclist list;
  list.append(item(1, 1, "C:\\Data\\File.bin"));
  list.append(item(2, 2, "c:\\data\\file.bin"));
  list.append(item(3, 3, "C:/Data/File.bin"));
  list.append(item(4, 4, std::string("C:\\Data\\File.bin\0x", 19)));
  list.append(item(5, 5, "C:\\Data\\File.bi"));
  list.append(item(6, 6, "\xC4\xD6\xDC"));
  ASSERT_EQ(list.size(), 6u);
  const char* spellings[] = {"C:\\Data\\File.bin", "c:\\data\\file.bin", "C:/Data/File.bin",
                             "C:\\Data\\File.bi", "\xC4\xD6\xDC"};
  const std::uint8_t owners[] = {1, 2, 3, 5, 6};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto it = list.find(by_path(spellings[i]), index_kind::by_path);
    ASSERT_NE(it, list.end()) << spellings[i];
    EXPECT_EQ(it->primary_id, id_of(owners[i]));
  }
  EXPECT_EQ(
      list.find(by_path(std::string("C:\\Data\\File.bin\0x", 19)), index_kind::by_path)->primary_id,
      id_of(4));
  EXPECT_EQ(found(list, by_path("C:\\DATA\\FILE.BIN"), index_kind::by_path), "-");
  EXPECT_EQ(found(list, by_path(""), index_kind::by_path), "-");
}

// Two records "A" and "B" (appended in that order) that share one or more
// keys, then one step; the table gives what each key finds afterwards.
struct shared_key_case {
  const char* name;
  rclist_item a, b;
  enum step { none, erase_a, erase_b } action;
  std::vector<std::string> left;               // paths in list order
  std::string a_primary, a_secondary, a_path;  // what A's keys find ("-": nothing)
  std::string b_primary, b_secondary, b_path;
};

TEST(Rclist, SharedKeysGoToTheLaterRecordAndEraseRemovesByKey) {
  // One case a row, its fields in the order of shared_key_case.
  // clang-format off
  const shared_key_case cases[] = {
      {"shared secondary, no erase", item(1, 9, "A"), item(2, 9, "B"), shared_key_case::none,
       {"A", "B"}, "A", "B", "A", "B", "B", "B"},
      {"shared secondary, erase later", item(1, 9, "A"), item(2, 9, "B"),
       shared_key_case::erase_b, {"A"}, "A", "-", "A", "-", "-", "-"},
      {"shared secondary, erase earlier", item(1, 9, "A"), item(2, 9, "B"),
       shared_key_case::erase_a, {"B"}, "-", "-", "-", "B", "-", "B"},
      {"shared primary, no erase", item(1, 3, "A"), item(1, 4, "B"), shared_key_case::none,
       {"A", "B"}, "B", "A", "A", "B", "B", "B"},
      {"shared primary, erase earlier", item(1, 3, "A"), item(1, 4, "B"),
       shared_key_case::erase_a, {"B"}, "-", "-", "-", "-", "B", "B"},
      {"shared path, erase earlier", item(1, 3, "P"), item(2, 4, "P"), shared_key_case::erase_a,
       {"P"}, "-", "-", "-", "P", "P", "-"},
      {"identical records, erase takes the later", item(1, 3, "P"), item(1, 3, "P"),
       shared_key_case::erase_a, {"P"}, "-", "-", "-", "-", "-", "-"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rclist list;
    list.append(c.a);
    list.append(c.b);
    // Erase by A's primary_id where A keeps its own entry there, else by its
    // secondary_id (for identical records that takes B, the holder of every entry).
    if (c.action == shared_key_case::erase_a) {
      const bool own_primary = c.a.primary_id != c.b.primary_id;
      EXPECT_TRUE(own_primary ? list.erase(c.a, index_kind::by_primary_id)
                              : list.erase(c.a, index_kind::by_secondary_id));
    } else if (c.action == shared_key_case::erase_b) {
      EXPECT_TRUE(list.erase(c.b, index_kind::by_primary_id));
    }
    EXPECT_EQ(paths_in_order(list), c.left);
    EXPECT_EQ(found(list, c.a, index_kind::by_primary_id), c.a_primary);
    EXPECT_EQ(found(list, c.a, index_kind::by_secondary_id), c.a_secondary);
    EXPECT_EQ(found(list, c.a, index_kind::by_path), c.a_path);
    EXPECT_EQ(found(list, c.b, index_kind::by_primary_id), c.b_primary);
    EXPECT_EQ(found(list, c.b, index_kind::by_secondary_id), c.b_secondary);
    EXPECT_EQ(found(list, c.b, index_kind::by_path), c.b_path);
  }
}

TEST(Rclist, RecordShadowedUnderEveryKeyStaysListedButIsNotFound) {
  // A's three keys are all taken over by B: A stays listed and written, but
  // nothing finds it any more, and erasing by its keys takes B.
  rclist list;
  list.append(item(1, 2, "P", 10));
  list.append(item(1, 2, "P", 20));
  EXPECT_EQ(list.find(by_primary(1), index_kind::by_primary_id)->file_size, 20u);
  EXPECT_TRUE(list.erase(by_path("P"), index_kind::by_path));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.begin()->file_size, 10u);
  EXPECT_FALSE(list.erase(by_primary(1), index_kind::by_primary_id));
  EXPECT_EQ(list.size(), 1u);
}

TEST(Rclist, SetPathMovesOnlyThePathEntry) {
  rclist list;
  list.append(item(1, 2, "C:\\a", 5, 6));
  list.append(item(3, 4, "C:\\b"));
  list.append(item(7, 8, "C:\\c"));
  const auto before = list.find(by_primary(3), index_kind::by_primary_id);
  EXPECT_TRUE(list.set_path(by_secondary(4), index_kind::by_secondary_id, "C:\\B2"));
  EXPECT_EQ(paths_in_order(list), (std::vector<std::string>{"C:\\a", "C:\\B2", "C:\\c"}));
  EXPECT_EQ(list.find(by_primary(3), index_kind::by_primary_id), before);
  EXPECT_EQ(found(list, by_path("C:\\b"), index_kind::by_path), "-");
  EXPECT_EQ(list.find(by_path("C:\\B2"), index_kind::by_path), before);
  EXPECT_EQ(found(list, by_secondary(4), index_kind::by_secondary_id), "C:\\B2");
  // Its other fields stay.
  EXPECT_TRUE(list.set_path(by_path("C:\\a"), index_kind::by_path, "C:\\a2"));
  const auto a = list.find(by_primary(1), index_kind::by_primary_id);
  EXPECT_EQ(a->file_size, 5u);
  EXPECT_EQ(a->status, 6);
  EXPECT_EQ(a->secondary_id, id_of(2));
}

TEST(Rclist, SetPathOntoAnotherRecordsPathTakesItsEntry) {
  rclist list;
  list.append(item(1, 2, "C:\\a"));
  list.append(item(3, 4, "C:\\b"));
  EXPECT_TRUE(list.set_path(by_primary(1), index_kind::by_primary_id, "C:\\b"));
  EXPECT_EQ(paths_in_order(list), (std::vector<std::string>{"C:\\b", "C:\\b"}));
  EXPECT_EQ(list.find(by_path("C:\\b"), index_kind::by_path),
            list.find(by_primary(1), index_kind::by_primary_id));
  EXPECT_EQ(found(list, by_path("C:\\a"), index_kind::by_path), "-");
  // B is still found by both identifiers.
  EXPECT_EQ(list.find(by_primary(3), index_kind::by_primary_id),
            list.find(by_secondary(4), index_kind::by_secondary_id));
  EXPECT_NE(list.find(by_primary(3), index_kind::by_primary_id), list.end());
  // Moving A away again removes the entry under "C:\b": B is not found there.
  EXPECT_TRUE(list.set_path(by_primary(1), index_kind::by_primary_id, "C:\\z"));
  EXPECT_EQ(found(list, by_path("C:\\b"), index_kind::by_path), "-");
}

TEST(Rclist, SetPathToTheSamePathKeepsTheEntry) {
  rclist list;
  list.append(item(1, 2, "C:\\a"));
  EXPECT_TRUE(list.set_path(by_path("C:\\a"), index_kind::by_path, "C:\\a"));
  EXPECT_EQ(list.find(by_path("C:\\a"), index_kind::by_path), list.begin());
}

TEST(Rclist, MissingKeysChangeNothing) {
  rclist list;
  list.append(item(1, 2, "C:\\a"));
  list.append(item(3, 4, "C:\\b"));
  const rclist_item absent = item(9, 9, "C:\\A");
  for (auto kind : {index_kind::by_primary_id, index_kind::by_secondary_id, index_kind::by_path}) {
    EXPECT_FALSE(list.erase(absent, kind));
    EXPECT_FALSE(list.set_path(absent, kind, "C:\\new"));
  }
  EXPECT_EQ(paths_in_order(list), (std::vector<std::string>{"C:\\a", "C:\\b"}));
  for (std::uint8_t p : {std::uint8_t{1}, std::uint8_t{3}})
    EXPECT_NE(list.find(by_primary(p), index_kind::by_primary_id), list.end());
  for (std::uint8_t s : {std::uint8_t{2}, std::uint8_t{4}})
    EXPECT_NE(list.find(by_secondary(s), index_kind::by_secondary_id), list.end());
  for (const char* p : {"C:\\a", "C:\\b"})
    EXPECT_NE(list.find(by_path(p), index_kind::by_path), list.end());
  EXPECT_EQ(found(list, by_path("C:\\new"), index_kind::by_path), "-");
}

// Many records, many removals: positions found before stay the same, and
// every survivor is still found under each key (exercises the index's growth
// and its deletion without tombstones).
TEST(Rclist, PositionsAndEntriesSurviveManyEdits) {
  rclist list;
  auto record = [](std::uint32_t n) {
    rclist_item r;
    for (std::size_t i = 0; i < 4; ++i) {
      r.primary_id.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
      r.secondary_id.bytes[19 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    r.path = "C:\\files\\" + std::to_string(n);
    r.file_size = n;
    return r;
  };
  constexpr std::uint32_t count = 5000;
  for (std::uint32_t n = 0; n < count; ++n) list.append(record(n));
  std::vector<rclist::const_iterator> positions;
  for (std::uint32_t n = 0; n < count; ++n)
    positions.push_back(list.find(record(n), index_kind::by_primary_id));
  for (std::uint32_t n = 0; n < count; n += 3) {
    const auto kind = static_cast<index_kind>((n / 3) % 3);
    ASSERT_TRUE(list.erase(record(n), kind)) << n;
  }
  EXPECT_EQ(list.size(), count - (count + 2) / 3);
  for (std::uint32_t n = 0; n < count; ++n) {
    const rclist_item r = record(n);
    const bool gone = n % 3 == 0;
    for (auto kind :
         {index_kind::by_primary_id, index_kind::by_secondary_id, index_kind::by_path}) {
      const auto it = list.find(r, kind);
      if (gone) {
        EXPECT_EQ(it, list.end()) << n;
      } else {
        ASSERT_EQ(it, positions[n]) << n;
        EXPECT_EQ(it->file_size, n);
      }
    }
  }
}

// Appends at most `most` records of version `v` from `at` on to `out`.
rclist::walk_position walk_some(const rclist& list, rclist::walk_position at, rclist::version v,
                                std::size_t most, std::vector<const rclist_item*>& out) {
  std::vector<const rclist_item*> piece(most + 1);
  std::size_t taken = 0;
  at = list.walk(at, v, piece.data(), most, taken);
  out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(taken));
  return at;
}

std::vector<const rclist_item*> walk_all(const rclist& list, rclist::version v, std::size_t piece) {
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

// ---------------------------------------------------------------------------
// Pinned versions: a walk over a pinned version sees the records it began
// with, in place and unchanged, whatever changes the list meanwhile, and what
// only pinned versions held is freed once they are let go.

class RclistVersions : public ::testing::Test {
 protected:
  RclistVersions() {
    for (std::uint8_t n = 1; n <= 5; ++n)
      list_.append(item(n, static_cast<std::uint8_t>(n + 10), "p" + std::to_string(n), n));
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
  list_.append(item(6, 16, "p6", 6));
  ASSERT_TRUE(list_.set_path(by_primary(6), index_kind::by_primary_id, "p6-renamed"));

  while (!list_.walk_ended(at)) at = walk_some(list_, at, v, 2, seen);
  EXPECT_EQ(paths_of(seen), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
  // The records handed out before the changes are still whole.
  EXPECT_EQ(seen[0]->primary_id, id_of(1));
  EXPECT_EQ(seen[0]->file_size, 1u);

  // The list itself is the changed one, found under the new keys only.
  EXPECT_EQ(paths_in_order(list_),
            (std::vector<std::string>{"p2", "p4-renamed", "p5", "p6-renamed"}));
  EXPECT_EQ(list_.size(), 4u);
  EXPECT_TRUE(list_.find(by_primary(1), index_kind::by_primary_id) == list_.end());
  EXPECT_TRUE(list_.find(by_path("p4"), index_kind::by_path) == list_.end());
  EXPECT_EQ(list_.find(by_primary(4), index_kind::by_primary_id)->path, "p4-renamed");
  EXPECT_EQ(list_.find_by_secondary_id(id_of(14))->path, "p4-renamed");
  EXPECT_EQ(list_.find(by_path("p6-renamed"), index_kind::by_path)->primary_id, id_of(6));
  EXPECT_EQ(list_.path_bytes(), std::string("p2p4-renamedp5p6-renamed").size());

  // A version pinned now sees the changed list.
  const rclist::version later = list_.pin();
  EXPECT_EQ(paths_of(walk_all(list_, later, 3)), paths_in_order(list_));
  list_.unpin(later);

  list_.unpin(v);
  EXPECT_GT(list_.kept_for_pins(), 0u);
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 0u);
  EXPECT_EQ(paths_in_order(list_),
            (std::vector<std::string>{"p2", "p4-renamed", "p5", "p6-renamed"}));
}

TEST_F(RclistVersions, AClearKeepsThePinnedVersionWhole) {
  const rclist::version v = list_.pin();
  list_.clear();
  EXPECT_TRUE(list_.empty());
  EXPECT_TRUE(list_.begin() == list_.end());
  list_.append(item(9, 19, "p9"));
  EXPECT_EQ(paths_of(walk_all(list_, v, 10)),
            (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
  EXPECT_EQ(paths_in_order(list_), (std::vector<std::string>{"p9"}));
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

  EXPECT_EQ(paths_of(walk_all(list_, newer, 1)),
            (std::vector<std::string>{"p1", "p3", "p4", "p5"}));
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 2u) << "p2 for the older pin, p3 for both";
  list_.unpin(older);
  list_.release_unpinned();
  EXPECT_EQ(list_.kept_for_pins(), 1u) << "p3, for the newer pin";
  EXPECT_EQ(paths_of(walk_all(list_, newer, 2)),
            (std::vector<std::string>{"p1", "p3", "p4", "p5"}));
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
  EXPECT_EQ(paths_in_order(list_),
            (std::vector<std::string>{"p1", "p2-renamed", "p5", "p4", "p5", "p8"}));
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
  EXPECT_EQ(paths_in_order(built), paths_in_order(appended));
  EXPECT_EQ(built.size(), 3u);
  EXPECT_EQ(built.path_bytes(), 3u);
  EXPECT_TRUE(built.may_share_keys());
  EXPECT_EQ(built.find_by_secondary_id(id_of(2))->primary_id, id_of(3));
  EXPECT_EQ(built.find_by_path("a")->primary_id, id_of(4));
  EXPECT_EQ(built.find_by_primary_id(id_of(1))->path, "a");
}

#if SIZE_MAX > 0xFFFFFFFFu
// A path is compared with its whole length, so a key of the same length
// modulo 2^32 never matches by mistake. The view claims more bytes than it
// has: only its length is read before the comparison fails.
TEST(PathKey, LengthBeyond32BitsNeverMatches) {
  rclist_item record;
  record.path = "abc";
  const std::string_view claims_4gib_more(record.path.data(), (std::size_t{1} << 32) + 3);

  EXPECT_FALSE(path_key::equal(record, claims_4gib_more));
  EXPECT_TRUE(path_key::equal(record, "abc"));
  EXPECT_FALSE(path_key::equal(record, "abd"));
}
#endif

}  // namespace
}  // namespace velmora::store
