// rclist against a plain model of its contract (a list and three ordered
// maps, written the obvious way) under long random sequences of appends,
// erases, re-paths and clears over small key pools, so that keys are shared
// all the time and the hash tables grow, wrap around and shift back; and the
// same with walks over pinned versions running beside the edits, each of
// which must see the list as it was when it was pinned.
#include "store/rclist.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace velmora::store {
namespace {

// An index key of the model: the identifier's bytes as they are.
std::string key_of(const res_id& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), res_id::size);
}

class model {
 public:
  using position = std::list<rclist_item>::iterator;

  void append(const rclist_item& r) {
    records_.push_back(r);
    const position pos = std::prev(records_.end());
    by_primary_[key_of(r.primary_id)] = pos;
    by_secondary_[key_of(r.secondary_id)] = pos;
    by_path_[r.path] = pos;
  }

  // The record's place in list order, or -1.
  std::ptrdiff_t find(const rclist_item& key, int kind) const {
    position pos;
    if (!locate(key, kind, pos)) return -1;
    return std::distance(records_.begin(), std::list<rclist_item>::const_iterator(pos));
  }

  bool erase(const rclist_item& key, int kind) {
    position pos;
    if (!locate(key, kind, pos)) return false;
    by_primary_.erase(key_of(pos->primary_id));
    by_secondary_.erase(key_of(pos->secondary_id));
    by_path_.erase(pos->path);
    records_.erase(pos);
    return true;
  }

  bool set_path(const rclist_item& key, int kind, const std::string& path) {
    position pos;
    if (!locate(key, kind, pos)) return false;
    by_path_.erase(pos->path);
    pos->path = path;
    by_path_[path] = pos;
    return true;
  }

  void clear() {
    records_.clear();
    by_primary_.clear();
    by_secondary_.clear();
    by_path_.clear();
  }

  const std::list<rclist_item>& records() const { return records_; }

 private:
  bool locate(const rclist_item& key, int kind, position& out) const {
    const std::map<std::string, position>* index = nullptr;
    std::string text;
    if (kind == 0) index = &by_primary_, text = key_of(key.primary_id);
    if (kind == 1) index = &by_secondary_, text = key_of(key.secondary_id);
    if (kind == 2) index = &by_path_, text = key.path;
    if (index == nullptr) return false;
    const auto it = index->find(text);
    if (it == index->end()) return false;
    out = it->second;
    return true;
  }

  std::list<rclist_item> records_;
  std::map<std::string, position> by_primary_, by_secondary_, by_path_;
};

std::ptrdiff_t place(const rclist& list, rclist::const_iterator it) {
  return it == list.end() ? -1 : std::distance(list.begin(), it);
}

bool same_record(const rclist_item& a, const rclist_item& b) {
  return a.file_size == b.file_size && a.primary_id == b.primary_id &&
         a.secondary_id == b.secondary_id && a.status == b.status && a.path == b.path;
}

// A walk over a pinned version: what the model held when it was pinned, and
// what the walk has handed out so far.
struct pinned_walk {
  rclist::version version;
  std::vector<rclist_item> expected;
  rclist::walk_position at;
  std::vector<const rclist_item*> seen;
};

void run_model(bool with_walks) {
  std::mt19937 random(with_walks ? 7 : 99);
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  // Pools small enough that keys collide constantly, large enough that the
  // tables grow past their first size.
  const unsigned id_pool = 60, path_pool = 80;
  const auto id = [](unsigned n) {
    res_id r;
    r.bytes.fill(static_cast<std::uint8_t>(n * 37));
    r.bytes[19] = static_cast<std::uint8_t>(n);
    return r;
  };
  const auto path = [](unsigned n) { return "C:\\p\\" + std::to_string(n) + (n % 2 ? "" : "X"); };
  const auto random_item = [&] {
    rclist_item r;
    r.primary_id = id(pick(id_pool));
    r.secondary_id = id(pick(id_pool));
    r.path = path(pick(path_pool));
    r.file_size = random();
    r.status = static_cast<std::uint8_t>(random());
    return r;
  };

  rclist list;
  model expected;
  std::vector<pinned_walk> walks;
  const auto step_walks = [&](int step) {
    if (!with_walks) return;
    if (walks.size() < 3 && pick(100) < 3) {
      pinned_walk w;
      w.version = list.pin();
      w.expected.assign(expected.records().begin(), expected.records().end());
      w.at = list.walk_start(w.version);
      walks.push_back(std::move(w));
    }
    for (std::size_t i = 0; i < walks.size();) {
      pinned_walk& w = walks[i];
      if (!list.walk_ended(w.at)) {
        const rclist_item* piece[3];
        std::size_t taken = 0;
        w.at = list.walk(w.at, w.version, piece, pick(4), taken);
        w.seen.insert(w.seen.end(), piece, piece + taken);
      }
      ASSERT_LE(w.seen.size(), w.expected.size()) << step;
      if (!list.walk_ended(w.at) && pick(100) >= 2) {
        ++i;
        continue;
      }
      // Ended (or given up): everything it was handed is still as it was.
      const std::size_t count = list.walk_ended(w.at) ? w.expected.size() : w.seen.size();
      ASSERT_EQ(w.seen.size(), count) << step;
      for (std::size_t n = 0; n < count; ++n)
        ASSERT_TRUE(same_record(*w.seen[n], w.expected[n])) << "step " << step << " record " << n;
      list.unpin(w.version);
      if (pick(2) == 0) list.release_unpinned();
      walks.erase(walks.begin() + static_cast<std::ptrdiff_t>(i));
    }
  };
  for (int step = 0; step < 20000; ++step) {
    step_walks(step);
    if (::testing::Test::HasFatalFailure()) return;
    const unsigned op = pick(100);
    const rclist_item key = random_item();
    const int kind = static_cast<int>(pick(4));  // 3 names no index
    if (op < 45) {
      list.append(key);
      expected.append(key);
    } else if (op < 75) {
      ASSERT_EQ(list.erase(key, static_cast<index_kind>(kind)), expected.erase(key, kind)) << step;
    } else if (op < 99) {
      const std::string to = path(pick(path_pool));
      ASSERT_EQ(list.set_path(key, static_cast<index_kind>(kind), to),
                expected.set_path(key, kind, to))
          << step;
    } else {
      list.clear();
      expected.clear();
    }

    ASSERT_EQ(list.size(), expected.records().size()) << step;
    if (step % 50 != 0) continue;
    auto m = expected.records().begin();
    for (const rclist_item& r : list) {
      ASSERT_TRUE(same_record(r, *m)) << step;
      ++m;
    }
    ASSERT_EQ(list.path_bytes(), [&] {
      std::uint64_t bytes = 0;
      for (const rclist_item& r : expected.records()) bytes += r.path.size();
      return bytes;
    }()) << step;
    for (unsigned n = 0; n < path_pool; ++n) {
      rclist_item probe;
      probe.primary_id = probe.secondary_id = id(n % id_pool);
      probe.path = path(n);
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(place(list, list.find(probe, static_cast<index_kind>(k))),
                  expected.find(probe, k))
            << "step " << step << " key " << n << " kind " << k;
      }
    }
  }
  for (const pinned_walk& w : walks) list.unpin(w.version);
  list.release_unpinned();
  EXPECT_EQ(list.kept_for_pins(), 0u);
}

TEST(RclistModel, RandomEditsMatchTheModel) { run_model(false); }

TEST(RclistModel, RandomEditsBesidePinnedWalksMatchTheModel) { run_model(true); }

}  // namespace
}  // namespace velmora::store
