// What other threads see and do while a save or a reload is at its disk
// work: lookups, walks and edits go on without waiting for it; a save writes
// the list as it was when it began and keeps an edit that came meanwhile
// dirty for the next save; a reload's list appears whole or not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "store/rclist_manager.h"
#include "store/record_copy.h"
#include "store/store_save.h"
#include "store/store_writer.h"
#include "tests/support/file_faults.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using platform::file_op;
using store::rclist;
using store::rclist_item;
using store::rclist_manager;
using test_support::file_faults;

// Far longer than any of the calls below takes unless it waits for the
// disk work that is held up meanwhile.
constexpr auto patience = std::chrono::seconds(5);

rclist_item record_of(std::uint32_t n, const std::string& version = "") {
  rclist_item r;
  // Sizes that survive verification whatever the path: no file to look at.
  r.file_size = platform::no_file_size;
  r.primary_id = make_id(n);
  r.secondary_id = make_id(n, 0x55);
  r.status = static_cast<std::uint8_t>(n % 3);
  r.path = "records/" + std::to_string(n) + version;
  return r;
}

void add(rclist_manager& m, const rclist_item& r) {
  m.add_item(r.file_size, r.primary_id, r.secondary_id, r.status, r.path);
}

std::vector<rclist_item> records_of(const rclist_manager& m) {
  return std::vector<rclist_item>(m.records().begin(), m.records().end());
}

bool same_records(const std::vector<rclist_item>& a, const std::vector<rclist_item>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].file_size != b[i].file_size || a[i].primary_id != b[i].primary_id ||
        a[i].secondary_id != b[i].secondary_id || a[i].status != b[i].status ||
        a[i].path != b[i].path)
      return false;
  }
  return true;
}

// Every record that a walk of `m` hands out, begun now and taken to its end.
std::vector<rclist_item> walked(const rclist_manager& m) {
  rclist_manager::record_walk walk(m);
  std::vector<rclist_item> all;
  for (store::record_piece piece = walk.next(); !piece.empty(); piece = walk.next())
    for (const rclist_item* r : piece) all.push_back(*r);
  return all;
}

// The store's records as a fresh manager loads them.
std::vector<rclist_item> stored() {
  rclist_manager reader;
  reader.load();
  return records_of(reader);
}

// Calls made on other threads while the worker is held at one file
// operation: each must be done within `patience`, and is waited for to its
// end afterwards all the same.
class held_calls {
 public:
  template <class Call>
  void run(Call call) {
    calls_.push_back(std::async(std::launch::async, call));
    if (calls_.back().wait_for(patience) != std::future_status::ready) ++waited_;
  }
  int waited() const { return waited_; }
  void finish() {
    for (auto& call : calls_) call.get();
  }

 private:
  std::vector<std::future<void>> calls_;
  int waited_ = 0;
};

class ManagerInterleaving : public manager_test {
 protected:
  // Acts once, on the calling thread's first operation `op` on a path that
  // ends with `suffix`, while `act` is armed.
  void at_first(file_op op, const std::string& suffix, std::function<void()> act) {
    const std::thread::id worker = std::this_thread::get_id();
    auto done = std::make_shared<std::atomic<bool>>(false);
    faults_.on_operation([=](const file_event& e) {
      if (e.op != op || std::this_thread::get_id() != worker || done->load()) return;
      if (e.path.size() < suffix.size() ||
          e.path.compare(e.path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return;
      done->store(true);
      act();
    });
    acted_ = done;
  }
  bool acted() const { return acted_ && acted_->load(); }

  file_faults faults_{seam_};
  std::shared_ptr<std::atomic<bool>> acted_;
};

TEST_F(ManagerInterleaving, EditsAndLookupsDuringASaveGoOnAndTheEditStaysDirty) {
  rclist_manager manager;
  manager.load();
  for (std::uint32_t n = 0; n < 3; ++n) add(manager, record_of(n));
  manager.save();
  ASSERT_TRUE(manager.set_path_by_primary_id(0, make_id(1), {}, 0, "records/1-moved"));
  const std::vector<rclist_item> saved = records_of(manager);

  held_calls calls;
  bool found = false, added = false;
  std::string path;
  at_first(file_op::replace, "cid_store.dat", [&] {
    calls.run([&] {
      std::uint64_t size = 0;
      store::res_id other;
      std::uint8_t status = 0;
      found = manager.query_by_primary_id(make_id(2), size, other, status, path);
    });
    calls.run([&] {
      const rclist_item r = record_of(9);
      added = manager.add_item(r.file_size, r.primary_id, r.secondary_id, r.status, r.path);
    });
  });
  manager.save();
  ASSERT_TRUE(acted()) << "the save replaced no store";
  calls.finish();
  EXPECT_EQ(calls.waited(), 0) << "a lookup or an edit waited for the save's disk work";
  EXPECT_TRUE(found);
  EXPECT_EQ(path, "records/2");
  EXPECT_TRUE(added);

  // The file holds the list as it was when the save began; the edit that
  // came meanwhile keeps the list dirty and reaches the next save.
  faults_.reset();
  EXPECT_TRUE(same_records(stored(), saved));
  EXPECT_TRUE(manager.dirty());
  manager.save();
  EXPECT_FALSE(manager.dirty());
  EXPECT_TRUE(same_records(stored(), records_of(manager)));
  EXPECT_EQ(stored().size(), 4u);
}

// A list of many walk pieces, edited behind, at and ahead of the place the
// save's walk has reached when it first writes: the file is the list as it
// was when the save began.
TEST_F(ManagerInterleaving, ASaveWritesTheListAsItWasWhenItBegan) {
  constexpr std::uint32_t count = 6000;
  rclist_manager manager;
  manager.load();
  for (std::uint32_t n = 0; n < count; ++n) add(manager, record_of(n));
  const std::vector<rclist_item> at_start = records_of(manager);

  held_calls calls;
  at_first(file_op::write, ".tmp", [&] {
    calls.run([&] {
      EXPECT_TRUE(manager.remove_by_primary_id(make_id(10)));
      EXPECT_TRUE(manager.remove_by_primary_id(make_id(count - 10)));
      EXPECT_TRUE(manager.set_path_by_primary_id(0, make_id(count / 2), {}, 0, "moved"));
      EXPECT_EQ(manager.rename_path("records/" + std::to_string(count - 1), "moved-too"),
                rclist_manager::rename_outcome::renamed);
      add(manager, record_of(count));
    });
  });
  manager.save();
  ASSERT_TRUE(acted());
  calls.finish();
  EXPECT_EQ(calls.waited(), 0);
  faults_.reset();
  EXPECT_TRUE(same_records(stored(), at_start));
  EXPECT_EQ(manager.records().size(), count - 1);
  EXPECT_TRUE(manager.dirty());
  manager.save();
  EXPECT_TRUE(same_records(stored(), records_of(manager)));
}

// Stores that differ from the loaded one a little (changed in place) or
// wholly (a list built aside).
enum class difference { small, whole };

class ManagerReloadInterleaving : public ManagerInterleaving,
                                  public ::testing::WithParamInterface<difference> {
 protected:
  // The records of the first store, and of the one that replaces it.
  static std::vector<rclist_item> first_store() {
    std::vector<rclist_item> r;
    for (std::uint32_t n = 0; n < 2000; ++n) r.push_back(record_of(n));
    return r;
  }
  static std::vector<rclist_item> second_store() {
    std::vector<rclist_item> r = first_store();
    if (GetParam() == difference::small) {
      r.erase(r.begin() + 5);
      r[700].path += "-moved";
      r.push_back(record_of(5000));
    } else {
      for (rclist_item& each : r) each.path += "-v2";
    }
    return r;
  }
  void write_store(const std::vector<rclist_item>& records) {
    rclist list;
    for (const rclist_item& r : records) list.append(r);
    ASSERT_EQ(store::save_store(native(system_store()), list, store::save_options{}).outcome,
              store::save_outcome::saved);
  }
};

TEST_P(ManagerReloadInterleaving, LookupsAndWalksDuringAReloadSeeTheOldListUntilTheNewOneIsWhole) {
  const std::vector<rclist_item> first = first_store(), second = second_store();
  write_store(first);
  rclist_manager manager;
  manager.load();
  ASSERT_TRUE(same_records(records_of(manager), first));
  write_store(second);

  // A walk begun before the reload, taken partly before and partly after.
  auto walk = std::make_unique<rclist_manager::record_walk>(manager);
  std::vector<rclist_item> walk_saw;
  for (const rclist_item* r : walk->next()) walk_saw.push_back(*r);
  ASSERT_EQ(walk_saw.size(), store::records_per_piece);

  held_calls calls;
  std::vector<rclist_item> during;
  bool old_path_found = false;
  at_first(file_op::read, "cid_store.dat", [&] {
    calls.run([&] {
      during = walked(manager);
      rclist_item key;
      key.path = first[700].path;
      old_path_found = manager.find_item(key, store::index_kind::by_path) != 0xFF;
    });
  });
  manager.lock();
  ASSERT_TRUE(acted()) << "the store was not read again";
  calls.finish();
  faults_.reset();
  EXPECT_EQ(calls.waited(), 0) << "a lookup or a walk waited for the reload's disk work";
  EXPECT_TRUE(same_records(during, first));
  EXPECT_TRUE(old_path_found);
  EXPECT_TRUE(same_records(records_of(manager), second));
  EXPECT_TRUE(same_records(walked(manager), second));
  EXPECT_FALSE(manager.dirty());

  for (store::record_piece piece = walk->next(); !piece.empty(); piece = walk->next())
    for (const rclist_item* r : piece) walk_saw.push_back(*r);
  walk.reset();
  EXPECT_TRUE(same_records(walk_saw, first)) << "the walk went on over what it began with";
  manager.unlock();
}

// Under threads: one thread reloads stores that alternate between three
// lists (two small differences, one whole), while others look records up and
// walk the list. Each lookup gives a record of one of the stores whole, and
// each walk gives one store's list exactly.
TEST_P(ManagerReloadInterleaving, EveryLookupAndEveryWalkSeesOneStoreWhole) {
  faults_.reset();
  const std::vector<rclist_item> first = first_store(), second = second_store();
  std::vector<rclist_item> third = first;
  for (rclist_item& r : third) r.path += "-v3";
  const std::vector<rclist_item>* stores[] = {&first, &second, &first, &third};
  write_store(first);
  rclist_manager manager;
  manager.load();

  std::atomic<bool> reloading{true};
  std::atomic<int> wrong{0}, walks{0};
  // Record n of any of the stores: its path tells which.
  const auto is_one_of = [](std::uint32_t n, const store::record_copy& r) {
    for (const char* version : {"", "-moved", "-v2", "-v3"}) {
      const rclist_item each = record_of(n, version);
      if (r.path_text() == each.path && r.secondary_id == each.secondary_id &&
          r.status == each.status && r.file_size == each.file_size)
        return true;
    }
    return false;
  };
  auto looker = [&] {
    std::uint32_t n = 0;
    while (reloading.load()) {
      n = (n + 37) % 5100;
      store::record_copy copy;
      if (manager.copy_by_primary_id(make_id(n), copy) && !is_one_of(n, copy)) ++wrong;
    }
  };
  auto walker = [&] {
    while (reloading.load()) {
      const std::vector<rclist_item> all = walked(manager);
      bool whole = false;
      for (const auto* s : stores) whole = whole || same_records(all, *s);
      if (!whole) ++wrong;
      ++walks;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(looker);
  threads.emplace_back(walker);
  threads.emplace_back(walker);
  for (int round = 1; round <= 12; ++round) {
    const std::vector<rclist_item>& next = *stores[round % 4];
    write_store(next);
    manager.lock();
    if (!same_records(walked(manager), next)) ++wrong;
    manager.unlock();
  }
  reloading = false;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(walks.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Differences, ManagerReloadInterleaving,
                         ::testing::Values(difference::small, difference::whole),
                         [](const auto& test) {
                           return std::string(test.param == difference::small ? "Small" : "Whole");
                         });

}  // namespace
}  // namespace velmora::test_support
