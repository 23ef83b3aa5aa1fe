// The save against what a machine can throw at it: a full disk, a write or a
// directory sync that fails, a store this process may not write, a link, a
// FIFO, another user's file, the leftovers of dead savers; and the order in
// which it makes the new file durable.
#include "store/store_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/store_location.h"
#include "store/store_writer.h"
#include "tests/store/load_records.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/file_faults.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace velmora::store {
namespace {

namespace fs = std::filesystem;
using platform::file_fault;
using platform::file_op;
using test_support::file_faults;
using test_support::read_file;

void fill(rclist& list, int count, const std::string& tag) {
  for (int i = 0; i < count; ++i) {
    rclist_item item;
    item.file_size = static_cast<std::uint64_t>(i);
    item.primary_id.bytes[0] = static_cast<std::uint8_t>(i);
    item.primary_id.bytes[1] = static_cast<std::uint8_t>(i >> 8);
    item.primary_id.bytes[2] = static_cast<std::uint8_t>(tag.size());
    item.secondary_id = item.primary_id;
    item.secondary_id.bytes[19] = 1;
    item.path = tag + "/" + std::to_string(i);
    list.append(std::move(item));
  }
}

std::string image_text(const rclist& list) {
  const std::vector<std::uint8_t> image = encode_store(list);
  return std::string(image.begin(), image.end());
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StoreSave : public ::testing::Test {
 protected:
  StoreSave() {
    fill(old_list_, 20, "old");
    fill(new_list_, 60, "new");
    EXPECT_EQ(save_store(store_, old_list_, save_options{}).outcome, save_outcome::saved);
    old_bytes_ = read_file(store_);
  }

  test_support::seam_scope seam_;
  const std::string store_ = store_path_in(seam_.system_directory());
  rclist old_list_, new_list_;
  std::string old_bytes_;
};

TEST_F(StoreSave, ReplacesTheStoreAndLeavesNothingElse) {
  const save_result saved = save_store(store_, new_list_, save_options{});
  EXPECT_EQ(saved.outcome, save_outcome::saved);
  EXPECT_FALSE(saved.in_place);
  EXPECT_EQ(read_file(store_), image_text(new_list_));
  EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
}

TEST_F(StoreSave, MakesTheImageDurableBeforeTheReplaceAndTheReplaceAfter) {
  file_faults faults(seam_.seam());
  // What the store's name leads to at the moment its directory is synced.
  std::string at_sync;
  faults.on_operation([&](const test_support::file_event& e) {
    if (e.op == file_op::sync_directory) at_sync = read_file(store_);
  });
  ASSERT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::saved);
  int committed = -1, replaced = -1, synced = -1;
  const std::vector<test_support::file_event> log = faults.log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    const bool temporary = log[i].path.find(".tmp") != std::string::npos;
    if (log[i].op == file_op::commit && temporary) committed = static_cast<int>(i);
    if (log[i].op == file_op::replace) replaced = static_cast<int>(i);
    if (log[i].op == file_op::sync_directory) synced = static_cast<int>(i);
  }
  ASSERT_GE(committed, 0) << "the temporary file is committed";
  ASSERT_GE(replaced, 0);
  EXPECT_LT(committed, replaced) << "the image is on the disk before it replaces the store";
#ifndef _WIN32
  EXPECT_GT(synced, replaced);
  EXPECT_EQ(at_sync, image_text(new_list_))
      << "the directory is synced after the rename, not before";
#else
  EXPECT_EQ(synced, -1) << "the replace writes through on Windows";
#endif
}

TEST_F(StoreSave, AFailedTemporaryWriteLeavesTheStoreByteForByte) {
  for (const file_op op : {file_op::write, file_op::commit, file_op::close}) {
    SCOPED_TRACE(test_support::op_name(op));
    file_faults faults(seam_.seam());
    faults.fail_every(op, ".tmp", file_fault::disk_full);
    const save_result saved = save_store(store_, new_list_, save_options{});
    EXPECT_EQ(saved.outcome, save_outcome::failed);
    EXPECT_FALSE(saved.in_place) << "never a rewrite in place after a failed write";
    EXPECT_EQ(read_file(store_), old_bytes_);
    EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
  }
}

TEST_F(StoreSave, InPlaceRewriteReservesItsSizeBeforeTouchingAByte) {
  file_faults faults(seam_.seam());
  faults.fail_every(file_op::open, ".tmp", file_fault::denied);  // no temporary file can be made
  faults.fail_every(file_op::resize, store_, file_fault::disk_full);
  const save_result saved = save_store(store_, new_list_, save_options{});
  EXPECT_EQ(saved.outcome, save_outcome::failed);
  EXPECT_TRUE(saved.in_place);
  EXPECT_EQ(read_file(store_), old_bytes_) << "the old bytes are all there";
  const std::vector<test_support::file_event> log = faults.log();
  for (const test_support::file_event& e : log)
    EXPECT_NE(e.op, file_op::write) << "nothing written before the room was there";
}

TEST_F(StoreSave, InPlaceRewriteOfAShorterListCutsTheFile) {
  file_faults faults(seam_.seam());
  faults.fail_every(file_op::open, ".tmp", file_fault::denied);
  ASSERT_EQ(save_store(store_, new_list_, save_options{}).in_place, true);
  EXPECT_EQ(read_file(store_), image_text(new_list_));
  rclist shorter;
  fill(shorter, 3, "s");
  const save_result saved = save_store(store_, shorter, save_options{});
  EXPECT_EQ(saved.outcome, save_outcome::saved);
  EXPECT_TRUE(saved.in_place);
  EXPECT_EQ(read_file(store_), image_text(shorter));
}

TEST_F(StoreSave, DamagedStoreIsKeptBesideItBeforeItIsReplaced) {
  const std::string damaged = store_ + damaged_copy_suffix;
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "rewritten in place" : "replaced");
    ASSERT_TRUE(test_support::write_file(store_, old_bytes_));
    ASSERT_TRUE(test_support::write_file(damaged, "an older copy"));
    file_faults faults(seam_.seam());
    // No temporary file beside the store: the rewrite in place must not
    // change the copy either.
    if (in_place) faults.fail_every(file_op::open, temporary_suffix, file_fault::denied);
    save_options options;
    options.keep_damaged_copy = true;
    const save_result saved = save_store(store_, new_list_, options);
    ASSERT_EQ(saved.outcome, save_outcome::saved);
    EXPECT_EQ(saved.in_place, in_place);
    EXPECT_EQ(read_file(damaged), old_bytes_) << "one copy, the older one replaced";
    EXPECT_EQ(read_file(store_), image_text(new_list_));
  }
}

TEST_F(StoreSave, LeftoversOfDeadSaversGoAndThoseOfLiveOnesStay) {
  const std::string dir = seam_.system_directory();
  // A process that is gone: a child that has ended.
  test_support::child_process ended = test_support::child_process::start_role("exit_at_once", {});
  ASSERT_TRUE(ended.valid());
  ASSERT_EQ(ended.wait(), 0);
  const std::string gone = store_ + ".99999999.0000000000000001.tmp";
  ASSERT_TRUE(test_support::write_file(gone, "dead saver"));
  const std::string gone_aside = store_ + ".99999999.0000000000000002.tmp.old";
  ASSERT_TRUE(test_support::write_file(gone_aside, "an old store already replaced"));
  // A live saver: a child that holds its temporary file open as a save does.
  const std::string ready = test_support::join_path(seam_.root(), "writing");
  test_support::child_process writer =
      test_support::child_process::start_role("hold_temporary", {store_, ready});
  ASSERT_TRUE(writer.valid());
  const std::string live = test_support::wait_for_contents(ready);
  ASSERT_FALSE(live.empty());

  ASSERT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::saved);
  EXPECT_FALSE(test_support::file_exists(gone));
  EXPECT_FALSE(test_support::file_exists(gone_aside));
  EXPECT_TRUE(test_support::file_exists(live)) << "a file being written stays";

  ASSERT_TRUE(writer.kill());
  writer.wait();
  ASSERT_EQ(save_store(store_, old_list_, save_options{}).outcome, save_outcome::saved);
  EXPECT_FALSE(test_support::file_exists(live)) << "once its writer is gone, it goes too";
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"cid_store.dat"});
}

// Another process rewrites the store in place while it is read: the load
// reads it again rather than take the old header with the new body for a
// damaged store, and a store that never holds still is unreadable, never a
// mix of two lists.
TEST_F(StoreSave, LoadThatMeetsARewriteInPlaceReadsAgain) {
  struct rewrite_case {
    const char* name;
    bool every_read;  // or only before the first read of the body
    load_outcome outcome;
    std::size_t records;
  };
  for (const rewrite_case& c :
       {rewrite_case{"once, before the body", false, load_outcome::loaded, 60},
        rewrite_case{"before every read", true, load_outcome::unreadable, 0}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test_support::write_file(store_, old_bytes_));
    file_faults faults(seam_.seam());
    int reads = 0;
    bool newer = false;
    faults.on_operation([&](const test_support::file_event& e) {
      if (e.op != file_op::read || e.path != store_) return;
      if (++reads != 2 && !c.every_read) return;
      // Every rewrite differs from the last in its size and its header.
      newer = !newer;
      ASSERT_TRUE(test_support::write_file(store_, newer ? image_text(new_list_) : old_bytes_));
    });
    const test_bytes::loaded_records loaded = test_bytes::load_records(store_);
    EXPECT_EQ(loaded.outcome, c.outcome);
    EXPECT_EQ(loaded.records.size(), c.records);
  }
}

// A rewrite in place of the same size, stamped back to the old time, lands
// between the header and the body of the read: only the header, read once
// more, tells that the bytes changed. The load must give the new list.
TEST_F(StoreSave, ARewriteInPlaceOfTheSameSizeAndTimeDuringTheReadGivesTheNewList) {
  rclist same_size;
  fill(same_size, 20, "new");
  const std::string newer = image_text(same_size);
  ASSERT_EQ(newer.size(), old_bytes_.size());
  ASSERT_NE(newer, old_bytes_);
  ASSERT_TRUE(test_support::write_file(store_, old_bytes_));
  const fs::file_time_type stamp = fs::last_write_time(store_);
  file_faults faults(seam_.seam());
  int reads = 0;
  faults.on_operation([&](const test_support::file_event& e) {
    if (e.op != file_op::read || e.path != store_ || ++reads != 2) return;
    ASSERT_TRUE(test_support::write_file(store_, newer));
    fs::last_write_time(store_, stamp);
  });
  const test_bytes::loaded_records loaded = test_bytes::load_records(store_);
  ASSERT_GE(reads, 2);
  EXPECT_EQ(loaded.outcome, load_outcome::loaded);
  ASSERT_EQ(loaded.records.size(), 20u);
  EXPECT_EQ(loaded.records.front().path, "new/0") << "the new list, not the old header's";
}

// A file that changes during three reads and then holds still is loaded:
// the load reads it as often as load_tries says, four times.
TEST_F(StoreSave, AFileThatChangesDuringThreeReadsAndThenHoldsStillLoads) {
  ASSERT_TRUE(test_support::write_file(store_, old_bytes_));
  file_faults faults(seam_.seam());
  int queries = 0;
  bool newer = false;
  faults.on_operation([&](const test_support::file_event& e) {
    // Each try queries the file before its read, for its size, and after
    // it: the file changes before the last of these, three tries running.
    if (e.op != file_op::query || e.path != store_) return;
    ++queries;
    if (queries % 3 != 0 || queries > 3 * 3) return;
    newer = !newer;
    ASSERT_TRUE(test_support::write_file(store_, newer ? image_text(new_list_) : old_bytes_));
  });
  const test_bytes::loaded_records loaded = test_bytes::load_records(store_);
  EXPECT_EQ(loaded.outcome, load_outcome::loaded);
  EXPECT_EQ(loaded.records.size(), newer ? 60u : 20u);
  EXPECT_EQ(queries, 4 * 3) << "a fourth try read it";
}

TEST_F(StoreSave, ATemporaryFileThatCannotBeMadeForAPassingReasonFailsTheSave) {
  for (const file_fault fault :
       {file_fault::io_error, file_fault::disk_full, file_fault::no_descriptors}) {
    file_faults faults(seam_.seam());
    faults.fail_every(file_op::open, temporary_suffix, fault);
    const save_result saved = save_store(store_, new_list_, save_options{});
    EXPECT_EQ(saved.outcome, save_outcome::failed);
    EXPECT_FALSE(saved.in_place) << "no rewrite in place for a failure that passes";
    EXPECT_EQ(read_file(store_), old_bytes_);
    EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
  }
}

TEST_F(StoreSave, StoreLeftAsideByAKilledReplaceIsPutBack) {
  // Where a Windows replace was cut short: no store, the old one aside.
  const std::string aside =
      store_ + ".99999999.00000000000000ab.tmp" + platform::replaced_aside_suffix;
  fs::rename(store_, aside);
  EXPECT_EQ(restore_replaced_store(store_), aside_state::restored);
  EXPECT_EQ(read_file(store_), old_bytes_);
  EXPECT_FALSE(test_support::file_exists(aside));
  EXPECT_EQ(restore_replaced_store(store_), aside_state::none)
      << "a store that is there is left as it is";

  fs::rename(store_, aside);
  EXPECT_EQ(probe_version(store_).version, highest_system_version);
  EXPECT_EQ(read_file(store_), old_bytes_) << "the probe puts it back before it creates a store";
}

#ifndef _WIN32
TEST_F(StoreSave, UnsyncedDirectoryLeavesTheSaveNotDurable) {
  file_faults faults(seam_.seam());
  faults.fail_every(file_op::sync_directory, "", file_fault::io_error);
  const save_result saved = save_store(store_, new_list_, save_options{});
  EXPECT_EQ(saved.outcome, save_outcome::not_durable);
  EXPECT_EQ(read_file(store_), image_text(new_list_)) << "the rename itself went through";
}

TEST_F(StoreSave, ReplaceKeepsTheStoresModeBits) {
  ASSERT_EQ(::chmod(store_.c_str(), 0660), 0);
  ASSERT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::saved);
  struct stat st {};
  ASSERT_EQ(::stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(StoreSave, ReplaceKeepsTheStoresSetGroupIdBitAndAGroupOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file another group here";
  // The owner is this user's, the group another's: only the group differs
  // from what a new file of this process gets.
  ASSERT_EQ(::chown(store_.c_str(), ::geteuid(), 65534), 0);
  ASSERT_EQ(::chmod(store_.c_str(), 02660), 0);
  ASSERT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::saved);
  struct stat st {};
  ASSERT_EQ(::stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02660u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// args: store path. As another user, saving a store that all may write but
// that belongs to root, in a directory that all may write: exit 0 when the
// save rewrote it in place.
VELMORA_CHILD_ROLE(save_roots_store_as_nobody) {
  if (args.size() != 1) return 2;
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
  rclist list;
  fill(list, 7, "nobody");
  const save_result saved = save_store(args[0], list, save_options{});
  if (saved.outcome != save_outcome::saved) return 10 + static_cast<int>(saved.outcome);
  return saved.in_place ? 0 : 4;
}

TEST_F(StoreSave, AStoreWhoseOwnerCannotBeGivenIsRewrittenInPlaceLeavingNoTemporary) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user";
  ASSERT_EQ(::chmod(seam_.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(seam_.system_directory().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(store_.c_str(), 0666), 0);
  test_support::child_process child =
      test_support::child_process::start_role("save_roots_store_as_nobody", {store_});
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0);
  rclist list;
  fill(list, 7, "nobody");
  EXPECT_EQ(read_file(store_), image_text(list));
  EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
  struct stat st {};
  ASSERT_EQ(::stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "still root's";
}

TEST_F(StoreSave, ReplaceKeepsTheStoresOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user here";
  ASSERT_EQ(::chown(store_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(store_.c_str(), 0666), 0);
  ASSERT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::saved);
  struct stat st {};
  ASSERT_EQ(::stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(StoreSave, SaveThroughALinkWritesTheFileItLeadsTo) {
  test_support::temp_dir elsewhere;
  const std::string target = elsewhere.file("real_store.dat");
  fs::rename(store_, target);
  ASSERT_EQ(::symlink(target.c_str(), store_.c_str()), 0);
  ASSERT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::saved);
  EXPECT_TRUE(fs::is_symlink(store_)) << "the link stays a link";
  EXPECT_EQ(read_file(target), image_text(new_list_));
  EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{"real_store.dat"});
}

// Runs `call` and gives whether it came back within a bound; a FIFO that
// blocked it is then opened for writing, which releases it.
template <class Call>
bool returns_promptly(const std::string& fifo, Call call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  done.wait();
  if (unblock >= 0) ::close(unblock);
  return false;
}

TEST_F(StoreSave, AFifoAtTheStorePathIsNeverOpenedAsAStore) {
  fs::remove(store_);
  ASSERT_EQ(::mkfifo(store_.c_str(), 0666), 0);
  EXPECT_TRUE(returns_promptly(store_, [&] { EXPECT_EQ(probe_version(store_).opened, false); }));
  EXPECT_TRUE(returns_promptly(store_, [&] {
    EXPECT_EQ(test_bytes::load_records(store_).outcome, load_outcome::unreadable);
  }));
  EXPECT_TRUE(returns_promptly(store_, [&] {
    EXPECT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::refused);
  }));
  EXPECT_FALSE(fs::is_regular_file(store_)) << "nothing replaced it";
}

// args: store path. As another user, where the store may not be written.
VELMORA_CHILD_ROLE(save_as_nobody) {
  if (args.size() != 1) return 2;
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
  rclist list;
  fill(list, 5, "intruder");
  const save_result saved = save_store(args[0], list, save_options{});
  return saved.outcome == save_outcome::refused ? 0 : 10 + static_cast<int>(saved.outcome);
}

TEST_F(StoreSave, AStoreThisUserMayNotWriteIsNotReplaced) {
  // The directory lets everybody create files, as a shared one may; the
  // store itself is another user's and not writable by others.
  ASSERT_EQ(::chmod(seam_.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(seam_.system_directory().c_str(), 0777), 0);
  // Root's own 0644 file to the other user; to a user who is not root, a
  // file of their own made read-only.
  ASSERT_EQ(::chmod(store_.c_str(), ::geteuid() == 0 ? 0644 : 0444), 0);
  test_support::child_process child =
      test_support::child_process::start_role("save_as_nobody", {store_});
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(read_file(store_), old_bytes_);
  EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
}

// args: store path, limit in bytes. Under a file-size limit, with the
// signal that the kernel sends on it ignored, so that the write fails.
VELMORA_CHILD_ROLE(save_in_place_over_a_size_limit) {
  if (args.size() != 2) return 2;
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = std::stoul(args[1]);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  test_support::seam_scope seam;
  file_faults faults(seam.seam());
  faults.fail_every(file_op::open, ".tmp", file_fault::denied);
  rclist list;
  fill(list, 3000, "bigger");
  const save_result saved = save_store(args[0], list, save_options{});
  return saved.outcome == save_outcome::failed ? 0 : 10 + static_cast<int>(saved.outcome);
}

TEST_F(StoreSave, InPlaceRewriteOverAFileSizeLimitLeavesTheOldBytes) {
  const std::string limit = std::to_string(old_bytes_.size() + 4096);
  test_support::child_process child =
      test_support::child_process::start_role("save_in_place_over_a_size_limit", {store_, limit});
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(read_file(store_), old_bytes_);
}
#endif

#ifdef _WIN32
TEST_F(StoreSave, AReaderSharingDeleteAccessDoesNotStopTheReplace) {
  platform::file_stream reader =
      platform::file_stream::open(store_, platform::file_stream::mode::read_only);
  ASSERT_TRUE(reader.is_open());
  const save_result saved = save_store(store_, new_list_, save_options{});
  EXPECT_EQ(saved.outcome, save_outcome::saved);
  EXPECT_FALSE(saved.in_place) << "never in place because a peer has the file open";
  EXPECT_EQ(read_file(store_), image_text(new_list_));
  std::string seen(old_bytes_.size(), '\0');
  EXPECT_EQ(reader.read(seen.data(), seen.size()), old_bytes_.size());
  EXPECT_EQ(seen, old_bytes_) << "the reader goes on reading the file it opened";
  reader.close();
  EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
}

TEST_F(StoreSave, AReaderWithoutDeleteSharingFailsTheSaveRatherThanARewriteInPlace) {
  // As a program that opens the store with the C library's fopen would.
  HANDLE reader = ::CreateFileA(store_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const save_result saved = save_store(store_, new_list_, save_options{});
  ::CloseHandle(reader);
  EXPECT_EQ(saved.outcome, save_outcome::failed);
  EXPECT_FALSE(saved.in_place);
  EXPECT_EQ(read_file(store_), old_bytes_);
  EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
}

// ReplaceFileA may fail after its first rename (the store aside, the new
// file under its own name): the store goes back where it was.
TEST_F(StoreSave, AReplaceThatFailsWithTheStoreAsidePutsItBack) {
  file_faults faults(seam_.seam());
  faults.fail_every(file_op::replace_aside, "cid_store.dat", file_fault::io_error);
  const save_result saved = save_store(store_, new_list_, save_options{});
  EXPECT_EQ(saved.outcome, save_outcome::failed);
  EXPECT_EQ(read_file(store_), old_bytes_);
  EXPECT_EQ(names_in(seam_.system_directory()), std::vector<std::string>{"cid_store.dat"});
  bool asked = false;
  for (const test_support::file_event& e : faults.log())
    asked = asked || e.op == file_op::replace_aside;
  EXPECT_TRUE(asked) << "the replace reached the point after its first rename";
}

TEST_F(StoreSave, ReplaceKeepsTheStoresAttributes) {
  ASSERT_TRUE(::SetFileAttributesA(store_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_EQ(save_store(store_, new_list_, save_options{}).outcome, save_outcome::saved);
  const DWORD attributes = ::GetFileAttributesA(store_.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(read_file(store_), image_text(new_list_));
}

TEST_F(StoreSave, AReadOnlyStoreIsNotReplaced) {
  ASSERT_TRUE(::SetFileAttributesA(store_.c_str(), FILE_ATTRIBUTE_READONLY));
  const save_result saved = save_store(store_, new_list_, save_options{});
  ::SetFileAttributesA(store_.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Windows refuses the open for writing (refused); Wine running as root
  // opens it and then refuses the replace (failed). Either way it stays.
  EXPECT_NE(saved.outcome, save_outcome::saved);
  EXPECT_FALSE(saved.in_place);
  EXPECT_EQ(read_file(store_), old_bytes_);
}
#endif

VELMORA_CHILD_ROLE(exit_at_once) { return args.empty() ? 0 : 2; }

// args: store path, file to write the temporary file's name to. Holds a
// temporary file open as a save writing it does, until killed.
VELMORA_CHILD_ROLE(hold_temporary) {
  if (args.size() != 2) return 2;
  const std::string name = args[0] + '.' + std::to_string(platform::process_id()) +
                           ".00000000000000ff" + temporary_suffix;
  platform::file_stream file =
      platform::file_stream::open(name, platform::file_stream::mode::create_new_commit);
  if (!file.is_open()) return 3;
  if (!test_support::write_file(args[1] + ".part", name)) return 4;
  fs::rename(args[1] + ".part", args[1]);
  for (;;) platform::sleep_milliseconds(1000);
}

}  // namespace
}  // namespace velmora::store
