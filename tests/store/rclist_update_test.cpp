// A reload's difference applied to the live list against a list built from
// the store's records from scratch: the same records in the same order and
// the same answer to every lookup, whether the difference was applied in
// place or left to a list built afresh; and in place, every record that stayed
// the same keeps its place.
#include "store/rclist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tests/support/records.h"

namespace velmora::store {
namespace {

constexpr std::size_t most_changes = 64;

rclist_item record(unsigned primary, unsigned secondary, std::string path, std::uint64_t size = 1,
                   std::uint8_t status = 0) {
  rclist_item r;
  r.file_size = size;
  r.primary_id = test_support::make_id(primary, 0xA1);
  r.secondary_id = test_support::make_id(secondary, 0xB2);
  r.status = status;
  r.path = std::move(path);
  return r;
}

bool same_record(const rclist_item& a, const rclist_item& b) {
  return a.file_size == b.file_size && a.primary_id == b.primary_id &&
         a.secondary_id == b.secondary_id && a.status == b.status && a.path == b.path;
}

record_nodes nodes_of(const std::vector<rclist_item>& records) {
  record_nodes nodes;
  for (const rclist_item& r : records) nodes.push_back(listed_record{r});
  return nodes;
}

std::vector<rclist_item> records_of(const rclist& list) {
  return std::vector<rclist_item>(list.begin(), list.end());
}

// Each record's place in list order.
class places {
 public:
  explicit places(const rclist& list) : list_(list) {
    std::ptrdiff_t n = 0;
    for (const rclist_item& r : list) of_[&r] = n++;
  }
  std::ptrdiff_t operator()(rclist::const_iterator it) const {
    return it == list_.end() ? -1 : of_.at(&*it);
  }

 private:
  const rclist& list_;
  std::unordered_map<const rclist_item*, std::ptrdiff_t> of_;
};

// `live` holds the same records in the same order as `expected` and answers
// every lookup by every key of `keys` with the record in the same place.
void expect_same_list(const rclist& live, const rclist& expected,
                      const std::vector<rclist_item>& keys, const std::string& context) {
  SCOPED_TRACE(context);
  const std::vector<rclist_item> a = records_of(live), b = records_of(expected);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same_record(a[i], b[i])) << "record " << i;
  EXPECT_EQ(live.size(), expected.size());
  EXPECT_EQ(live.path_bytes(), expected.path_bytes());
  const places in_live(live), in_expected(expected);
  for (const rclist_item& key : keys) {
    EXPECT_EQ(in_live(live.find_by_primary_id(key.primary_id)),
              in_expected(expected.find_by_primary_id(key.primary_id)));
    EXPECT_EQ(in_live(live.find_by_secondary_id(key.secondary_id)),
              in_expected(expected.find_by_secondary_id(key.secondary_id)));
    EXPECT_EQ(in_live(live.find_by_path(key.path)), in_expected(expected.find_by_path(key.path)));
  }
}

// No other thread changes the lists here.
struct no_lock final : rclist::reading_lock {
  void lock_shared() noexcept override {}
  void unlock_shared() noexcept override {}
};

// Applies the store's records as a reload does, compared as they come with
// the list pinned (each handed over by `add`): in place when a plan is given,
// else a list built afresh from what the difference kept. Gives whether it
// went in place.
template <class Add>
bool reload_by(std::unique_ptr<rclist>& live, const std::vector<rclist_item>& store, Add add) {
  no_lock lock;
  const rclist::version pinned = live->pin();
  rclist::difference records(*live, pinned, most_changes, lock);
  for (const rclist_item& r : store) add(records, record_view::of(r));
  records.finish();
  std::optional<rclist::update> planned = records.plan();
  if (!planned) {
    auto built = std::make_unique<rclist>(records.records());
    live->unpin(pinned);
    live = std::move(built);
    return false;
  }
  live->unpin(pinned);
  live->apply_update(*planned);
  return true;
}

bool reload(std::unique_ptr<rclist>& live, const std::vector<rclist_item>& store) {
  return reload_by(live, store, [](rclist::difference& d, const record_view& r) { d.add(r); });
}

// A reload's file check as a rule of the path and the size that changes
// only with the mark (as the answers that a cache holds), noting each record
// that it keeps with the mark; it counts the records it was asked about.
class marked_check final : public rclist::difference::record_check {
 public:
  std::uint64_t mark = 1;
  unsigned dropped_one_in = 0;  // 0: keeps every record
  std::vector<std::string> asked;

  bool kept(const rclist_item& r) const { return keeps_by_rule(r.path, r.file_size); }
  bool keeps(const record_view& record, std::uint64_t& vouched) override {
    asked.emplace_back(record.path);
    if (!keeps_by_rule(record.path, record.file_size)) return false;
    vouched = mark;
    return true;
  }

 private:
  bool keeps_by_rule(std::string_view path, std::uint64_t size) const {
    if (dropped_one_in == 0) return true;
    const std::uint64_t h =
        std::uint64_t{std::hash<std::string_view>{}(path)} ^ (size * 0x9E3779B97F4A7C15ull) ^ mark;
    return (h * 0xFF51AFD7ED558CCDull >> 40) % dropped_one_in != 0;
  }
};

// reload(), with the check in between, as a reload that verifies.
bool reload_checked(std::unique_ptr<rclist>& live, const std::vector<rclist_item>& store,
                    marked_check& check) {
  return reload_by(live, store, [&check](rclist::difference& d, const record_view& r) {
    d.add_checked(r, check.mark, check);
  });
}

std::vector<rclist_item> kept_by(const marked_check& check, const std::vector<rclist_item>& store) {
  std::vector<rclist_item> kept;
  for (const rclist_item& r : store)
    if (check.kept(r)) kept.push_back(r);
  return kept;
}

// ---------------------------------------------------------------------------
// Chosen differences.

std::vector<rclist_item> five() {
  std::vector<rclist_item> r;
  for (unsigned n = 1; n <= 5; ++n) r.push_back(record(n, n, "p" + std::to_string(n)));
  return r;
}

struct difference_case {
  const char* name;
  std::vector<rclist_item> store;
  bool in_place;
};

std::vector<difference_case> difference_cases() {
  std::vector<difference_case> cases;
  const auto with = [](auto change) {
    std::vector<rclist_item> r = five();
    change(r);
    return r;
  };
  cases.push_back({"the same", five(), true});
  cases.push_back({"one removed", with([](auto& r) { r.erase(r.begin() + 2); }), true});
  cases.push_back({"the first and the last removed", with([](auto& r) {
                     r.pop_back();
                     r.erase(r.begin());
                   }),
                   true});
  cases.push_back(
      {"one added at the end", with([](auto& r) { r.push_back(record(9, 9, "p9")); }), true});
  cases.push_back({"one added in the middle",
                   with([](auto& r) { r.insert(r.begin() + 1, record(9, 9, "p9")); }), true});
  cases.push_back({"one re-pathed", with([](auto& r) { r[3].path = "moved"; }), true});
  cases.push_back(
      {"two paths swapped", with([](auto& r) { std::swap(r[1].path, r[2].path); }), true});
  cases.push_back(
      {"a new size under the same primary_id", with([](auto& r) { r[1].file_size = 7; }), true});
  cases.push_back({"a new status and secondary_id", with([](auto& r) {
                     r[2].status = 1;
                     r[2].secondary_id = test_support::make_id(77, 0xB2);
                   }),
                   true});
  cases.push_back({"everything gone", {}, true});
  cases.push_back({"removed, added in its place and re-pathed", with([](auto& r) {
                     r.erase(r.begin() + 1);
                     r.insert(r.begin() + 1, record(8, 8, "p2"));
                     r[3].path = "p8";
                   }),
                   true});
  cases.push_back({"the order changed", with([](auto& r) { std::swap(r[0], r[3]); }), false});
  cases.push_back({"a record repeated", with([](auto& r) { r.push_back(r[0]); }), false});
  cases.push_back({"an added record shares a kept secondary_id",
                   with([](auto& r) { r.push_back(record(9, 2, "p9")); }), false});
  cases.push_back({"an added record shares a kept path",
                   with([](auto& r) { r.push_back(record(9, 9, "p4")); }), false});
  cases.push_back(
      {"a new path shared with a kept record", with([](auto& r) { r[0].path = "p5"; }), false});
  cases.push_back({"two added records share a path", with([](auto& r) {
                     r.push_back(record(9, 9, "same"));
                     r.push_back(record(10, 10, "same"));
                   }),
                   false});
  std::vector<rclist_item> many = five();
  for (unsigned n = 0; n <= most_changes; ++n)
    many.push_back(record(100 + n, 100 + n, "n" + std::to_string(n)));
  cases.push_back({"more changes than allowed", many, false});
  return cases;
}

TEST(RclistUpdate, EachKindOfDifferenceGivesTheListOfTheStore) {
  for (const difference_case& c : difference_cases()) {
    SCOPED_TRACE(c.name);
    for (const bool pinned : {false, true}) {
      SCOPED_TRACE(pinned ? "pinned" : "not pinned");
      auto live = std::make_unique<rclist>(nodes_of(five()));
      std::vector<const rclist_item*> places;
      for (const rclist_item& r : *live) places.push_back(&r);
      const rclist::version v = pinned ? live->pin() : 0;
      const rclist* before = live.get();
      EXPECT_EQ(reload(live, c.store), c.in_place);
      const rclist expected(nodes_of(c.store));
      std::vector<rclist_item> keys = five();
      keys.insert(keys.end(), c.store.begin(), c.store.end());
      expect_same_list(*live, expected, keys, c.name);
      if (!c.in_place) continue;
      // Records that stayed the same stayed where they were.
      for (std::size_t i = 0; i < 5; ++i) {
        const auto now = live->find_by_primary_id(five()[i].primary_id);
        if (now != live->end() && same_record(*now, five()[i])) {
          EXPECT_EQ(&*now, places[i]) << i;
        }
      }
      if (pinned) {
        // The pinned version is still the old list, whole.
        std::vector<const rclist_item*> walked(6);
        std::size_t taken = 0;
        before->walk(before->walk_start(v), v, walked.data(), walked.size(), taken);
        ASSERT_EQ(taken, 5u);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(same_record(*walked[i], five()[i]));
        live->unpin(v);
        live->release_unpinned();
        EXPECT_EQ(live->kept_for_pins(), 0u);
      }
    }
  }
}

// The check asks about the records whose path and size the list does not
// hold under the current mark, and about every record once the mark moved;
// the list is the one built from what it keeps.
TEST(RclistUpdate, EachKindOfDifferenceThroughTheCheckAsksOnlyWhatTheNotesDoNotCover) {
  for (const difference_case& c : difference_cases()) {
    SCOPED_TRACE(c.name);
    for (const bool pinned : {false, true}) {
      SCOPED_TRACE(pinned ? "pinned" : "not pinned");
      auto live = std::make_unique<rclist>(nodes_of(five()));
      marked_check check;
      reload_checked(live, five(), check);  // notes every record
      ASSERT_EQ(check.asked.size(), 5u);
      check.asked.clear();
      const rclist::version v = pinned ? live->pin() : 0;
      reload_checked(live, c.store, check);
      std::vector<std::string> expected_asked;
      const std::vector<rclist_item> noted_records = five();
      for (const rclist_item& r : c.store) {
        const bool noted = std::any_of(
            noted_records.begin(), noted_records.end(),
            [&](const rclist_item& f) { return f.path == r.path && f.file_size == r.file_size; });
        if (!noted) expected_asked.push_back(r.path);
      }
      EXPECT_EQ(check.asked, expected_asked);
      std::vector<rclist_item> keys = five();
      keys.insert(keys.end(), c.store.begin(), c.store.end());
      expect_same_list(*live, rclist(nodes_of(c.store)), keys, c.name);
      // The mark moves, and the rule with it: every record is asked about,
      // and those it drops leave.
      check.mark = 2;
      check.dropped_one_in = 2;
      check.asked.clear();
      reload_checked(live, c.store, check);
      EXPECT_EQ(check.asked.size(), c.store.size());
      expect_same_list(*live, rclist(nodes_of(kept_by(check, c.store))), keys, c.name);
      if (pinned) live->unpin(v);
    }
  }
}

TEST(RclistUpdate, AnEditOfAPathVoidsItsNote) {
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "pinned" : "not pinned");
    auto live = std::make_unique<rclist>(nodes_of(five()));
    marked_check check;
    reload_checked(live, five(), check);
    const rclist::version v = pinned ? live->pin() : 0;
    // This process re-paths record 2 away and back, unsaved: the note of p2
    // went with the first path change.
    ASSERT_TRUE(live->set_path(five()[1], index_kind::by_primary_id, "elsewhere"));
    ASSERT_TRUE(live->set_path(five()[1], index_kind::by_primary_id, "p2"));
    check.asked.clear();
    reload_checked(live, five(), check);
    EXPECT_EQ(check.asked, std::vector<std::string>{"p2"});
    if (pinned) live->unpin(v);
  }
}

// ---------------------------------------------------------------------------
// Random differences: stores made from the live list by the edits that other
// processes make (and some that they cannot), over key pools small enough
// for keys to be shared now and then.

class store_maker {
 public:
  explicit store_maker(unsigned seed) : random_(seed) {}

  unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }

  rclist_item fresh_record() {
    const unsigned n = next_++;
    // Now and then an identifier or a path that another record may hold.
    const unsigned secondary = pick(300) == 0 ? pick(next_) : n;
    std::string path = pick(300) == 0 ? "p" + std::to_string(pick(next_)) : "p" + std::to_string(n);
    return record(pick(300) == 0 ? pick(next_) : n, secondary, std::move(path), pick(3),
                  static_cast<std::uint8_t>(pick(2)));
  }

  // The live records with a few edits, or many, or the order changed.
  std::vector<rclist_item> store_from(std::vector<rclist_item> records) {
    const unsigned edits = pick(10) == 0 ? 80 : pick(8);
    for (unsigned e = 0; e < edits; ++e) {
      const unsigned op = pick(100);
      const std::size_t at = records.empty() ? 0 : pick(static_cast<unsigned>(records.size()));
      // Inserts and removals balance at about 60 records.
      const unsigned inserts = records.size() < 60 ? 35 : 20;
      if (records.empty() || op < inserts) {
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(records.empty() ? 0 : at),
                       fresh_record());
      } else if (op < 55) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (op < 80) {
        records[at].path = pick(50) == 0 ? records[pick(static_cast<unsigned>(records.size()))].path
                                         : "r" + std::to_string(next_++);
      } else if (op < 90) {
        records[at].file_size += 1;
      } else if (op < 98) {
        records[at].status ^= 1;
      } else {
        std::swap(records[at], records[pick(static_cast<unsigned>(records.size()))]);
      }
    }
    return records;
  }

 private:
  std::mt19937 random_;
  unsigned next_ = 0;
};

TEST(RclistUpdate, RandomReloadsGiveTheListOfTheStore) {
  store_maker maker(2024);
  std::vector<rclist_item> store;
  for (int n = 0; n < 30; ++n) store.push_back(maker.fresh_record());
  auto live = std::make_unique<rclist>(nodes_of(store));
  int in_place = 0, rebuilt = 0;
  std::vector<rclist::version> pins;
  for (int round = 0; round < 2000; ++round) {
    // Edits of this process that the reload throws away, now and then.
    if (maker.pick(4) == 0) {
      live->append(maker.fresh_record());
      if (maker.pick(2) == 0) {
        const rclist_item first = *live->begin();
        live->erase(first, index_kind::by_primary_id);
      }
    }
    if (maker.pick(5) == 0) pins.push_back(live->pin());
    const std::vector<rclist_item> previous = records_of(*live);
    store = maker.store_from(previous);
    const rclist* before = live.get();
    const bool went_in_place = reload(live, store);
    (went_in_place ? in_place : rebuilt) += 1;
    if (!went_in_place) pins.clear();  // they stay with the old list, which went
    const rclist expected(nodes_of(store));
    std::vector<rclist_item> keys = previous;
    keys.insert(keys.end(), store.begin(), store.end());
    expect_same_list(*live, expected, keys, "round " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
    EXPECT_EQ(live->may_share_keys(), went_in_place ? false : expected.may_share_keys());
    if (before == live.get() && !pins.empty() && maker.pick(3) == 0) {
      for (const rclist::version v : pins) live->unpin(v);
      pins.clear();
      live->release_unpinned();
      EXPECT_EQ(live->kept_for_pins(), 0u);
    }
  }
  // Both ways were taken, and in place the more often, as with real saves.
  EXPECT_GT(in_place, 1000);
  EXPECT_GT(rebuilt, 200);
}

// The same through a check whose rule changes with its mark now and then:
// every reload gives exactly the store's records that the rule keeps now,
// however old the notes that the list's records carry.
TEST(RclistUpdate, RandomCheckedReloadsGiveTheStoreAsTheCheckKeepsItNow) {
  store_maker maker(2025);
  std::vector<rclist_item> store;
  for (int n = 0; n < 30; ++n) store.push_back(maker.fresh_record());
  auto live = std::make_unique<rclist>(nodes_of(store));
  marked_check check;
  check.dropped_one_in = 6;
  std::size_t asked = 0, offered = 0;
  std::vector<rclist::version> pins;
  for (int round = 0; round < 2000; ++round) {
    if (maker.pick(4) == 0) {
      live->append(maker.fresh_record());
      if (maker.pick(2) == 0 && !live->empty()) {
        const rclist_item first = *live->begin();
        live->set_path(first, index_kind::by_primary_id, "e" + std::to_string(round));
      }
    }
    if (maker.pick(6) == 0) ++check.mark;
    if (maker.pick(5) == 0) pins.push_back(live->pin());
    const std::vector<rclist_item> previous = records_of(*live);
    store = maker.store_from(previous);
    const rclist* before = live.get();
    check.asked.clear();
    if (!reload_checked(live, store, check)) pins.clear();
    asked += check.asked.size();
    offered += store.size();
    const std::vector<rclist_item> kept = kept_by(check, store);
    std::vector<rclist_item> keys = previous;
    keys.insert(keys.end(), store.begin(), store.end());
    expect_same_list(*live, rclist(nodes_of(kept)), keys, "round " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
    if (before == live.get() && !pins.empty() && maker.pick(3) == 0) {
      for (const rclist::version v : pins) live->unpin(v);
      pins.clear();
      live->release_unpinned();
    }
  }
  // The notes spared most questions.
  EXPECT_LT(asked * 2, offered);
}

}  // namespace
}  // namespace velmora::store
