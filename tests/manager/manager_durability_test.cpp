// The manager under faults: every file operation of a save or a load made to
// fail in turn, a read that fails once, a damaged store, another writer in
// the middle of a load, and the change signature one signal at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/rclist_manager.h"
#include "store/store_names.h"
#include "store/store_writer.h"
#include "tests/support/file_faults.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using platform::file_fault;
using platform::file_op;
using store::load_outcome;
using store::rclist_manager;
using test_support::file_faults;

void add_records(rclist_manager& m, std::uint32_t from, std::uint32_t count) {
  for (std::uint32_t i = from; i < from + count; ++i)
    m.add_item(platform::no_file_size, make_id(i), make_id(i, 0x55), 0,
               "path/" + std::to_string(i));
}

class ManagerDurability : public manager_test {
 protected:
  // A store of `count` records, saved by a manager of its own.
  std::vector<std::uint8_t> saved_store(std::uint32_t count) {
    rclist_manager writer;
    writer.lock();
    add_records(writer, 0, count);
    writer.save();
    writer.unlock();
    EXPECT_FALSE(writer.dirty());
    return read_bytes(system_store());
  }
};

struct fault_kind {
  const char* name;
  file_fault fault;
};

class ManagerSaveFaults : public ManagerDurability,
                          public ::testing::WithParamInterface<fault_kind> {};

// Whatever operation of a save fails, the store is the old list or the new
// one, exactly; a save that did not complete leaves the list dirty; no
// temporary file stays; and the next save, without faults, succeeds.
TEST_P(ManagerSaveFaults, EveryFailingOperationLeavesTheOldOrTheNewList) {
  const std::vector<std::uint8_t> old_bytes = saved_store(30);
  int faulted = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    rclist_manager manager;
    manager.lock();
    add_records(manager, 100, 10);
    const std::vector<std::uint8_t> new_bytes = store::encode_store(manager.records());
    bool hit = false;
    {
      file_faults faults(seam_);
      faults.fail_nth(n, GetParam().fault);
      manager.save();
      for (const test_support::file_event& e : faults.log()) hit = hit || e.failed;
    }
    const std::vector<std::uint8_t> now = read_bytes(system_store());
    EXPECT_TRUE(now == old_bytes || now == new_bytes) << "a store that is neither list";
    if (manager.dirty()) {
      EXPECT_TRUE(hit) << "dirty without a fault";
    } else {
      EXPECT_EQ(now, new_bytes) << "a save that counts as done wrote the new list";
    }
    EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
    manager.save();
    EXPECT_FALSE(manager.dirty()) << "the next save succeeds";
    EXPECT_EQ(read_bytes(system_store()), new_bytes);
    manager.unlock();
    write_bytes(system_store(), old_bytes);
    if (!hit) break;
    ++faulted;
  }
  EXPECT_GE(faulted, 5) << "the save's operations were all tried";
}

const auto every_fault = ::testing::Values(fault_kind{"io_error", file_fault::io_error},
                                           fault_kind{"disk_full", file_fault::disk_full},
                                           fault_kind{"no_descriptors", file_fault::no_descriptors},
                                           fault_kind{"network_away", file_fault::network_away});
const auto fault_name = [](const auto& test) { return std::string(test.param.name); };

INSTANTIATE_TEST_SUITE_P(Faults, ManagerSaveFaults, every_fault, fault_name);

class ManagerLoadFaults : public ManagerDurability,
                          public ::testing::WithParamInterface<fault_kind> {};

// Whatever operation of a load fails, the list is never silently empty where
// the file held records: the load either read them, or knows it did not
// (then no save writes over the file, and the next load reads it).
TEST_P(ManagerLoadFaults, EveryFailingOperationOfALoadIsKnown) {
  const std::vector<std::uint8_t> stored = saved_store(12);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    rclist_manager manager;
    bool hit = false;
    {
      file_faults faults(seam_);
      faults.fail_nth(n, GetParam().fault);
      manager.lock();
      for (const test_support::file_event& e : faults.log()) hit = hit || e.failed;
    }
    if (manager.records().size() != 12u) {
      EXPECT_TRUE(manager.records().empty());
      EXPECT_EQ(manager.last_load(), load_outcome::unreadable);
      add_records(manager, 500, 1);
      manager.save();
      EXPECT_TRUE(manager.dirty()) << "a store that was not read is not written over";
      EXPECT_EQ(read_bytes(system_store()), stored);
    }
    manager.unlock();
    manager.lock();
    EXPECT_EQ(manager.records().size(), 12u) << "the next load reads the file";
    manager.unlock();
    if (!hit) break;
  }
}

// Each counted file call of a load and of a save fails in turn, in a host's
// whole round (lock, add, save, unlock, and the next round's save): the
// store keeps every record it held, and every add that was made gets there.
TEST_P(ManagerLoadFaults, EveryFailingCallOfARoundKeepsEveryRecordAndEveryAdd) {
  const std::vector<std::uint8_t> stored = saved_store(25);
  int faulted = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    write_bytes(system_store(), stored);
    rclist_manager manager;
    bool hit = false;
    {
      file_faults faults(seam_);
      faults.fail_nth(n, GetParam().fault);
      manager.lock();
      ASSERT_TRUE(
          manager.add_item(platform::no_file_size, make_id(800), make_id(800, 0x55), 0, "added"));
      manager.save();
      manager.unlock();
      for (const test_support::file_event& e : faults.log()) hit = hit || e.failed;
    }
    manager.lock();
    manager.save();
    manager.unlock();
    rclist_manager reader;
    reader.lock();
    EXPECT_EQ(reader.records().size(), 26u) << "the 25 records and the add";
    EXPECT_NE(reader.records().find(store::rclist_item{0, make_id(800), {}, 0, ""},
                                    store::index_kind::by_primary_id),
              reader.records().end());
    reader.unlock();
    if (!hit) break;
    ++faulted;
  }
  EXPECT_GE(faulted, 10) << "the round's operations were all tried";
}

INSTANTIATE_TEST_SUITE_P(Faults, ManagerLoadFaults, every_fault, fault_name);

// The size of the open store could not be told (the fstat behind it failed,
// under Wine GetFileSizeEx): nothing is known of the file, which is not a
// short one. Saves wait until a load reads it.
TEST_F(ManagerDurability, ASizeQueryThatFailsLeavesTheStoreUnreadNotDamaged) {
  const std::vector<std::uint8_t> stored = saved_store(100);
  rclist_manager manager;
  {
    file_faults faults(seam_);
    // Each read of the open store queries its attributes, then its size:
    // the size query fails, every time.
    int queries = 0;
    faults.on_operation([&](const test_support::file_event& e) {
      if (e.path != native(system_store())) return;
      if (e.op == file_op::open) queries = 0;
      if (e.op == file_op::query && ++queries == 1) faults.fail_nth(1, file_fault::io_error);
    });
    manager.lock();
    bool size_failed = false;
    const std::vector<test_support::file_event> log = faults.log();
    for (std::size_t i = 1; i < log.size(); ++i)
      size_failed = size_failed || (log[i].op == file_op::query &&
                                    log[i - 1].op == file_op::query && log[i].failed);
    EXPECT_TRUE(size_failed) << "the size query itself failed";
    EXPECT_EQ(manager.last_load(), load_outcome::unreadable);
    add_records(manager, 100, 1);
    manager.save();
    EXPECT_TRUE(manager.dirty());
    manager.unlock();
  }
  EXPECT_EQ(read_bytes(system_store()), stored) << "100 records stay, never the one alone";
  EXPECT_FALSE(fs::exists(system_dir_ / "cid_store.dat.damaged"));
  manager.lock();
  EXPECT_EQ(manager.records().size(), 100u);
  manager.unlock();
}

// After a good load, the store is rewritten in place with the same size and
// time and its read fails; then it holds the old bytes and time again. The
// failed load must not leave the old signature standing for what it never
// read: the next lock reads the file.
TEST_F(ManagerDurability, AnUnreadableLoadForgetsTheSignatureOfTheLastGoodOne) {
  saved_store(3);
  // Written just now: a rewrite could share the time, so the header is read.
  const fs::file_time_type stamp = fs::last_write_time(system_store());
  fs::last_write_time(system_store(), stamp);
  const std::vector<std::uint8_t> old_bytes = read_bytes(system_store());
  rclist_manager manager;
  manager.lock();
  manager.unlock();
  ASSERT_EQ(manager.records().size(), 3u);

  std::vector<std::uint8_t> other = old_bytes;
  other[0] ^= 0x5A;  // the header changes: the signature's header read sees it
  write_bytes(system_store(), other);
  fs::last_write_time(system_store(), stamp);
  {
    file_faults faults(seam_);
    faults.fail_every(file_op::read, "cid_store.dat", file_fault::io_error);
    manager.lock();
    EXPECT_EQ(manager.last_load(), load_outcome::unreadable);
    manager.unlock();
  }
  write_bytes(system_store(), old_bytes);
  fs::last_write_time(system_store(), stamp);
  manager.lock();
  EXPECT_EQ(manager.records().size(), 3u) << "read again, not taken for the list it last read";
  EXPECT_EQ(manager.last_load(), load_outcome::loaded);
  manager.unlock();
}

// A replace killed between its renames left the store aside, and a reload
// (not the probe, not a save) is the first to find the store missing.
TEST_F(ManagerDurability, AReloadThatFindsTheStoreAsidePutsItBackAndLoadsIt) {
  saved_store(7);
  rclist_manager manager;
  manager.lock();
  manager.unlock();
  store::save_token token;
  token.writer = 99999990;
  token.number = 0x1234;
  fs::rename(system_store(), store::aside_path(native(system_store()), token));
  manager.lock();
  EXPECT_EQ(manager.records().size(), 7u);
  EXPECT_EQ(manager.last_load(), load_outcome::loaded);
  manager.unlock();
  EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
}

TEST_F(ManagerDurability, AReadThatFailsOnceNeverCostsTheStoreItsRecords) {
  const std::vector<std::uint8_t> stored = saved_store(3);
  rclist_manager manager;
  {
    file_faults faults(seam_);
    faults.fail_every(file_op::read, "cid_store.dat", file_fault::io_error);
    manager.lock();
  }
  EXPECT_TRUE(manager.records().empty());
  add_records(manager, 3, 1);
  manager.save();
  EXPECT_TRUE(manager.dirty());
  manager.unlock();
  EXPECT_EQ(read_bytes(system_store()), stored) << "[a, b, c] stays, never [d]";
  manager.lock();
  EXPECT_EQ(manager.records().size(), 3u);
  manager.unlock();
}

TEST_F(ManagerDurability, ADamagedStoreIsKeptBeforeTheFirstSaveReplacesIt) {
  std::vector<std::uint8_t> damaged = saved_store(4);
  damaged[20] ^= 0xFF;  // a body byte: the check fails
  write_bytes(system_store(), damaged);
  const fs::path copy = system_dir_ / "cid_store.dat.damaged";
  rclist_manager manager;
  manager.lock();
  EXPECT_EQ(manager.last_load(), load_outcome::damaged);
  EXPECT_TRUE(manager.records().empty());
  add_records(manager, 10, 1);
  manager.save();
  EXPECT_FALSE(manager.dirty());
  EXPECT_EQ(read_bytes(copy), damaged);
  manager.unlock();

  // The store is whole again: later saves leave the copy alone.
  write_bytes(copy, {1, 2, 3});
  manager.lock();
  add_records(manager, 11, 1);
  manager.save();
  manager.unlock();
  EXPECT_EQ(read_bytes(copy), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Another process saves (in place, as it must in a directory it may not
// write) while this manager's load outside the mutex reads the store, or right
// after it read it: the load must not take the new file's signature for the
// old list, or its next save would undo the other one's.
struct load_race {
  const char* name;
  file_op op;  // the loader's operation on the store before which the other saves
  int nth;     // counting that operation from 1
};

class ManagerLoadRace : public ManagerDurability,
                        public ::testing::WithParamInterface<load_race> {};

TEST_P(ManagerLoadRace, ASaveAroundALoadIsNeitherLostNorUndone) {
  saved_store(2);  // [r, r]
  rclist_manager loader;
  int seen = 0;
  {
    file_faults faults(seam_);
    // No temporary file: the other one writes the store in place.
    faults.fail_every(file_op::open, ".tmp", file_fault::denied);
    faults.on_operation([&](const test_support::file_event& e) {
      if (e.op != GetParam().op || e.path != native(system_store()) || ++seen != GetParam().nth)
        return;
      // The other process: a manager of its own, on a thread of its own, so
      // that it shares no lock with the loader that waits for it here.
      std::thread other_process([] {
        rclist_manager other;
        other.lock();
        add_records(other, 900, 1);  // w
        other.save();
        other.unlock();
      });
      other_process.join();
    });
    loader.load();
    bool replaced = false;
    for (const test_support::file_event& e : faults.log())
      replaced = replaced || (e.op == file_op::replace && !e.failed);
    EXPECT_FALSE(replaced) << "the other one wrote the store in place";
  }
  ASSERT_GE(seen, GetParam().nth) << "the load reached that point";
  loader.lock();
  add_records(loader, 700, 1);  // x
  loader.save();
  loader.unlock();

  rclist_manager reader;
  reader.lock();
  EXPECT_EQ(reader.records().size(), 4u) << "r, r, w and x";
  bool has_w = false;
  for (const store::rclist_item& r : reader.records())
    has_w = has_w || r.primary_id == make_id(900);
  EXPECT_TRUE(has_w) << "the other process's update is there";
  reader.unlock();
}

INSTANTIATE_TEST_SUITE_P(Points, ManagerLoadRace,
                         ::testing::Values(load_race{"before_the_body", file_op::read, 2},
                                           load_race{"before_the_second_look_at_the_header",
                                                     file_op::read, 3},
                                           load_race{"after_the_read", file_op::close, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

// A settled store (written long before it was looked at) is trusted on time,
// size and identity; each of them alone must still tell a change.
class ManagerSignature : public ManagerDurability {
 protected:
  fs::file_time_type an_hour_ago() const {
    return std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
           std::chrono::hours(1);
  }
  static std::vector<std::uint8_t> image_of(std::uint32_t from, std::uint32_t count) {
    store::rclist list;
    for (std::uint32_t i = from; i < from + count; ++i) {
      store::rclist_item item;
      item.file_size = platform::no_file_size;
      item.primary_id = make_id(i);
      item.secondary_id = make_id(i, 0x55);
      item.path = "path/" + std::to_string(i);
      list.append(std::move(item));
    }
    return store::encode_store(list);
  }
};

TEST_F(ManagerSignature, AReplacementOfTheSameSizeAndTimeIsSeenByItsIdentity) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows attribute query gives no file identity";
#endif
  saved_store(3);
  const fs::file_time_type stamp = an_hour_ago();
  fs::last_write_time(system_store(), stamp);
  rclist_manager manager;
  manager.lock();
  manager.unlock();
  // Same size, same time, another file: three records from elsewhere.
  const fs::path other = system_dir_ / "replacement.dat";
  write_bytes(other, image_of(5, 3));
  ASSERT_EQ(fs::file_size(other), fs::file_size(system_store()));
  fs::last_write_time(other, stamp);
  fs::rename(other, system_store());
  manager.lock();
  ASSERT_EQ(manager.records().size(), 3u);
  EXPECT_EQ(manager.records().begin()->primary_id, make_id(5));
  manager.unlock();
}

TEST_F(ManagerSignature, AStoreGrownInPlaceAndStampedBackIsSeenByItsSize) {
  saved_store(3);
  const fs::file_time_type stamp = an_hour_ago();
  fs::last_write_time(system_store(), stamp);
  rclist_manager manager;
  manager.lock();
  manager.unlock();
  write_bytes(system_store(), image_of(0, 4));  // the same file, in place
  fs::last_write_time(system_store(), stamp);
  manager.lock();
  EXPECT_EQ(manager.records().size(), 4u);
  manager.unlock();
}

TEST_F(ManagerSignature, AWriteTwoSecondsOldOnATwoSecondClockIsNotYetSettled) {
  seam_.write_time_granularity_ns = 2'000'000'000;
  install();
  saved_store(3);
  // One tick of the clock (2 s) before the look, as a write 2.5 s old reads
  // on it: a later save in place can still share the stamp of a clock this
  // coarse, so the header must be read.
  const auto tick_of = [] {
    const auto s = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
    return s - std::chrono::seconds(s.time_since_epoch().count() % 2);
  };
  rclist_manager manager;
  fs::file_time_type stamp;
  for (int attempt = 0;; ++attempt) {
    const auto tick = tick_of();
    stamp = tick - std::chrono::seconds(2);
    fs::last_write_time(system_store(), stamp);
    manager.lock();
    manager.unlock();
    // The look must fall in the same tick as the stamp was taken from.
    if (tick_of() == tick) break;
    ASSERT_LT(attempt, 5) << "the clock keeps turning over";
  }
  const std::vector<std::uint8_t> before = read_bytes(system_store());
  std::vector<std::uint8_t> same_size = image_of(7, 3);
  ASSERT_EQ(same_size.size(), before.size());
  write_bytes(system_store(), same_size);
  fs::last_write_time(system_store(), stamp);
  manager.lock();
  ASSERT_EQ(manager.records().size(), 3u);
  EXPECT_EQ(manager.records().begin()->primary_id, make_id(7));
  manager.unlock();
}

}  // namespace
}  // namespace velmora::test_support
