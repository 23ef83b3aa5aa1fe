// The list object's file check, which remembers what it found between calls,
// against a full verification of the same store and the same disk at the
// same moment: every reload's list and every enumeration, over random
// changes of the files (made, removed, grown, cut short, rewritten, renamed,
// moved to another directory; their directories renamed and moved) and of
// the store (another process's saves: records added, removed, re-pathed,
// given another size), with a watch overflow forced now and then and one
// directory that never gets a watch. The one difference allowed is a record
// kept that the full verification drops, and only where a notification was
// missed; here every one arrives, so there must be none.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist.h"
#include "store/rclist_manager.h"
#include "store/store_save.h"
#include "tests/service/list_fixture.h"
#include "tests/support/watch_faults.h"

namespace velmora::service_test {
namespace {

namespace fs = std::filesystem;
using store::rclist_item;

#ifdef _WIN32
constexpr int rounds = 80;  // each of Wine's file operations costs a server call
#else
constexpr int rounds = 120;
#endif

bool same_record(const rclist_item& a, const rclist_item& b) {
  return a.file_size == b.file_size && a.primary_id == b.primary_id &&
         a.secondary_id == b.secondary_id && a.status == b.status && a.path == b.path;
}

bool full_verification_keeps(const rclist_item& record) {
  return platform::disk_file_size(record.path) == record.file_size;
}

class VerificationDifferential : public ListTest {
 protected:
  VerificationDifferential() : seed_(std::random_device{}()), random_(seed_) {}

  void SetUp() override {
    root_ = data_.path();
    for (const char* d : {"d0", "d1", "d2", "d2/s", "kept"}) fs::create_directories(root_ / d);
    faults_.unwatched_key = test_support::watch_key((root_ / "kept").string());
    faults_.hook_into(seam_.seam());
    for (int i = 0; i < 24; ++i) make_file();
    for (int i = 0; i < 20; ++i) add_theirs();
    save_theirs();
  }
  void TearDown() override { seam_.seam().watch_fault_hook = nullptr; }

  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  std::size_t small_size() { return pick(6); }  // sizes collide often, as they must to matter

  // What is on disk now: the files and the directories below the root.
  std::vector<fs::path> files() const { return entries(false); }
  std::vector<fs::path> directories() const { return entries(true); }
  std::vector<fs::path> entries(bool want_directories) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_directory() == want_directories) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Directories that may be renamed or moved: not the root, not the one
  // kept without a watch.
  std::vector<fs::path> movable_directories() const {
    std::vector<fs::path> found = directories();
    found.erase(std::remove(found.begin(), found.end(), root_ / "kept"), found.end());
    return found;
  }

  void make_file() {
    const std::vector<fs::path> dirs = directories();
    const fs::path dir = pick(4) == 0 ? root_ : dirs[pick(dirs.size())];
    test_support::make_data_file(dir / ("f" + std::to_string(next_name_++)), small_size());
  }

  void change_files() {
    const std::size_t count = 1 + pick(4);
    for (std::size_t n = 0; n < count; ++n) change_one_file();
  }

  void change_one_file() {
    const std::vector<fs::path> all = files();
    if (all.size() < 6) return make_file();
    const fs::path file = all[pick(all.size())];
    const std::vector<fs::path> dirs = directories();
    const fs::path somewhere = dirs[pick(dirs.size())];
    switch (pick(10)) {
      case 0: return make_file();
      case 1: fs::remove(file); return;
      case 2: {
        std::ofstream(file, std::ios::binary | std::ios::app) << std::string(1 + pick(2), 'g');
        return;
      }
      case 3: fs::resize_file(file, fs::file_size(file) / 2); return;
      case 4: {  // the same size, other bytes: kept by both
        const auto size = static_cast<std::size_t>(fs::file_size(file));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, 'r');
        return;
      }
      case 5: fs::rename(file, file.parent_path() / ("f" + std::to_string(next_name_++))); return;
      case 6: fs::rename(file, somewhere / ("f" + std::to_string(next_name_++))); return;
      case 7: {  // one file takes another's place
        const fs::path other = all[pick(all.size())];
        if (other != file) fs::rename(file, other);
        return;
      }
      default: return change_one_directory();
    }
  }

  void change_one_directory() {
    const std::vector<fs::path> dirs = movable_directories();
    if (dirs.empty()) return;
    const fs::path dir = dirs[pick(dirs.size())];
    const std::string name = "d" + std::to_string(next_name_++);
    if (pick(2) == 0) {
      fs::rename(dir, dir.parent_path() / name);  // renamed in place
      return;
    }
    // Moved into another directory, never into itself.
    const std::vector<fs::path> all = directories();
    const fs::path into = all[pick(all.size())];
    const std::string inside = into.string();
    const std::string moved = dir.string();
    if (inside.compare(0, moved.size(), moved) == 0) return;
    fs::rename(dir, into / name);
  }

  // The other process's records: of a file that is there, mostly with its
  // size, sometimes with another; of a path that is not.
  rclist_item record_for(std::uint32_t id) {
    rclist_item record;
    record.primary_id = store::res_id::from_bytes(make_id(static_cast<std::uint8_t>(id)).data());
    record.primary_id.bytes[19] = static_cast<std::uint8_t>(id >> 8);
    record.secondary_id = record.primary_id;
    record.secondary_id.bytes[0] ^= 0xFF;
    record.status = static_cast<std::uint8_t>(id % 3);
    const std::vector<fs::path> all = files();
    if (all.empty() || pick(8) == 0) {
      record.path = (root_ / ("absent" + std::to_string(id))).string();
      record.file_size = small_size();
      return record;
    }
    record.path = all[pick(all.size())].string();
    record.file_size = pick(6) == 0 ? small_size() : fs::file_size(record.path);
    return record;
  }

  void add_theirs() { theirs_.push_back(record_for(next_id_++)); }

  void change_theirs() {
    // Mostly the other process verified its list too, and saves without the
    // records whose files are gone; sometimes it did not.
    if (pick(4) != 0) {
      theirs_.erase(
          std::remove_if(theirs_.begin(), theirs_.end(),
                         [](const rclist_item& r) { return !full_verification_keeps(r); }),
          theirs_.end());
    }
    const std::size_t count = 1 + pick(3);
    for (std::size_t n = 0; n < count; ++n) {
      if (theirs_.size() < 8) {
        add_theirs();
        continue;
      }
      const std::size_t at = pick(theirs_.size());
      switch (pick(4)) {
        case 0: add_theirs(); break;
        case 1: theirs_.erase(theirs_.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 2: theirs_[at].path = record_for(next_id_).path; break;  // re-pathed
        default: theirs_[at].file_size = record_for(next_id_).file_size; break;
      }
    }
  }

  // What another process's save leaves: the store file with these records.
  void save_theirs() {
    store::rclist list;
    for (const rclist_item& record : theirs_) list.append(record);
    const store::save_result saved = store::save_store(
        store::rclist_manager::instance()->store_path(), list, store::save_options{});
    ASSERT_EQ(saved.outcome, store::save_outcome::saved);
  }

  // `got` against a full verification of `candidates` (in order): the same,
  // but for records kept that it drops, which are counted.
  void expect_full_verification(const std::vector<rclist_item>& candidates,
                                const std::vector<rclist_item>& got, const char* what) {
    std::size_t next = 0;
    for (const rclist_item& candidate : candidates) {
      const bool kept = next < got.size() && same_record(got[next], candidate);
      if (kept) ++next;
      if (full_verification_keeps(candidate)) {
        EXPECT_TRUE(kept) << what << " dropped " << candidate.path << " at round " << round_
                          << ", seed " << seed_;
      } else if (kept) {
        ++kept_beyond_;
        if (!notifications_missed_)
          ADD_FAILURE() << what << " kept " << candidate.path << " at round " << round_ << ", seed "
                        << seed_;
      }
    }
    EXPECT_EQ(next, got.size()) << what << " holds records from elsewhere at round " << round_;
  }

  std::vector<rclist_item> listed() const {
    const store::rclist& records = store::rclist_manager::instance()->records();
    return std::vector<rclist_item>(records.begin(), records.end());
  }

  void reload_and_compare() {
    ASSERT_EQ(list_->BeginUpdate(), S_OK);
    ASSERT_EQ(list_->EndUpdate(), S_OK);
    expect_full_verification(stored_records(), listed(), "the reload");
  }

  void enumerate_and_compare() {
    journal log;
    upload_res_sink sink(log);
    ASSERT_EQ(provider_->EnumResources(&sink), S_OK);
    std::vector<rclist_item> reported;
    for (const resource_report& r : sink.reports) {
      rclist_item record;
      record.file_size = r.file_size;
      record.primary_id = store::res_id::from_bytes(r.primary_id.data());
      record.secondary_id = store::res_id::from_bytes(r.secondary_id.data());
      record.status = r.status_is_0 != 0 ? 0 : (r.status_is_1 != 0 ? 1 : 2);
      record.path = r.path;
      reported.push_back(record);
    }
    std::vector<rclist_item> candidates = listed();
    for (rclist_item& c : candidates) c.status = c.status > 1 ? 2 : c.status;
    expect_full_verification(candidates, reported, "the enumeration");
  }

  // Rounds whose notifications are dropped, where a record kept beyond a
  // full verification is allowed.
  void run(bool miss_some) {
    for (round_ = 0; round_ < rounds; ++round_) {
      faults_.overflow = pick(8) == 0;
      const bool miss = miss_some && pick(5) == 0;
      notifications_missed_ = notifications_missed_ || miss;
      change_files();
      // Another process saves, then this one takes its update: a reload.
      change_theirs();
      save_theirs();
      faults_.missed = miss;
      reload_and_compare();
      faults_.overflow = false;
      enumerate_and_compare();
      // And files change again before the next enumeration.
      change_files();
      enumerate_and_compare();
      faults_.missed = false;
    }
  }

  const unsigned seed_;
  std::mt19937 random_;
  bool notifications_missed_ = false;
  fs::path root_;
  test_support::watch_faults faults_;
  std::vector<rclist_item> theirs_;
  std::uint32_t next_id_ = 1;
  std::uint32_t next_name_ = 0;
  int round_ = 0;
  std::size_t kept_beyond_ = 0;
};

TEST_F(VerificationDifferential, EveryReloadAndEnumerationIsAFullVerifications) {
  run(false);
  EXPECT_EQ(kept_beyond_, 0u);
  // Once nothing changes, an enumeration asks the disk only about the
  // records whose files no longer match (what is remembered only confirms)
  // and those in the directory without a watch: a check that asked about
  // every file would pass the comparisons too.
  enumerate_and_compare();
  store::verification_cache& files = store::rclist_manager::instance()->verified_files();
  const std::uint64_t asked_before = files.counted().asked;
  enumerate_and_compare();
  std::uint64_t to_ask = 0;
  for (const rclist_item& record : listed()) {
    to_ask +=
        !full_verification_keeps(record) || fs::path(record.path).parent_path() == root_ / "kept";
  }
  EXPECT_EQ(files.counted().asked - asked_before, to_ask);
  EXPECT_GT(files.counted().remembered, 0u);
}

// Notifications dropped now and then: records may be kept that a full
// verification drops, and none is ever dropped that it keeps (checked in
// every comparison).
TEST_F(VerificationDifferential, MissedNotificationsOnlyKeepRecords) {
  run(true);
  ::testing::Test::RecordProperty("kept_beyond_full_verification", static_cast<int>(kept_beyond_));
}

}  // namespace
}  // namespace velmora::service_test
