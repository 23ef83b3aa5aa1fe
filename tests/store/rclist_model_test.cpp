// rclist against a plain model of its contract (a list and three ordered
// maps, written the obvious way) under long random sequences of appends,
// erases, re-paths and clears over small key pools, so that keys are shared
// all the time and the hash tables grow, wrap around and shift back.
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

TEST(RclistModel, RandomEditsMatchTheModel) {
  std::mt19937 random(99);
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
  for (int step = 0; step < 20000; ++step) {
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
      ASSERT_EQ(r.path, m->path);
      ASSERT_EQ(r.primary_id, m->primary_id);
      ASSERT_EQ(r.file_size, m->file_size);
      ++m;
    }
    for (unsigned n = 0; n < path_pool; ++n) {
      rclist_item probe;
      probe.primary_id = probe.secondary_id = id(n % id_pool);
      probe.path = path(n);
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(place(list, list.find(probe, static_cast<index_kind>(k))), expected.find(probe, k))
            << "step " << step << " key " << n << " kind " << k;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::store
