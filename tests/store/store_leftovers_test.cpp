// What savers leave beside a store, judged by what they hold rather than by
// their pids or file times: the store left aside by a killed replace, the
// temporary files of live and dead savers, the unfinished copies of a
// damaged store; and the copy itself, which keeps holes and access.
#include "store/store_leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/store_location.h"
#include "store/store_save.h"
#include "store/store_writer.h"
#include "tests/store/load_records.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::store {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// A list of `count` records whose paths begin with `tag`.
struct list_of {
  list_of(int count, const std::string& tag) {
    for (int i = 0; i < count; ++i) {
      rclist_item item;
      item.file_size = static_cast<std::uint64_t>(i);
      item.primary_id.bytes[0] = static_cast<std::uint8_t>(i);
      item.primary_id.bytes[1] = static_cast<std::uint8_t>(tag.size());
      item.secondary_id = item.primary_id;
      item.secondary_id.bytes[19] = 1;
      item.path = tag + "/" + std::to_string(i);
      list.append(std::move(item));
    }
  }
  rclist list;
};

std::string image_text(const list_of& records) {
  const std::vector<std::uint8_t> image = encode_store(records.list);
  return std::string(image.begin(), image.end());
}

save_token token_of(std::uint32_t writer, std::uint64_t order) {
  save_token token;
  token.writer = writer;
  token.number = order << save_token::random_bits | 0x5a;
  return token;
}

class StoreLeftovers : public ::testing::Test {
 protected:
  // A child that holds the mark of `token` (and, when given, `held_file`
  // open as its writer) until it is killed.
  test_support::child_process start_holder(const save_token& token,
                                           const std::string& held_file = "") {
    const std::string ready =
        test_support::join_path(seam_.root(), test_support::unique_name("ready"));
    std::vector<std::string> args = seam_.child_arguments();
    args.push_back(token.text());
    args.push_back(ready);
    if (!held_file.empty()) args.push_back(held_file);
    test_support::child_process child =
        test_support::child_process::start_role("hold_save_mark", args);
    EXPECT_TRUE(child.valid());
    EXPECT_FALSE(test_support::wait_for_contents(ready).empty()) << "the holder is there";
    return child;
  }

  test_support::seam_scope seam_;
  const std::string store_ = store_path_in(seam_.system_directory());
  const std::string old_bytes_ = image_text(list_of(20, "old"));
  const std::string newer_bytes_ = image_text(list_of(30, "newer"));
};

// Windows reuses the ids of ended processes quickly: the process that has the
// dead saver's id now may be any program, and its life says nothing of the
// store aside.
TEST_F(StoreLeftovers, AStoreAsideIsPutBackWhateverLiveProcessHasItsSaversPid) {
  test_support::child_process non_saver =
      test_support::child_process::start_role("live_non_saver", {});
  ASSERT_TRUE(non_saver.valid());
  const std::string aside = aside_path(store_, token_of(non_saver.id(), 7));
  ASSERT_TRUE(write_file(aside, old_bytes_));
  EXPECT_EQ(probe_version(store_).opened, true);
  EXPECT_EQ(read_file(store_), old_bytes_) << "put back before the probe made an empty store";
  EXPECT_FALSE(test_support::file_exists(aside));
}

// Of two stores aside, the one put aside later comes back, by the order of
// their tokens: the clock that stamps files may have been stepped back in
// between, so that the older list carries the later time.
TEST_F(StoreLeftovers, OfTwoStoresAsideTheLaterOneComesBackWhateverTheirTimes) {
  const std::string earlier = aside_path(store_, token_of(99999991, 1000));
  const std::string later = aside_path(store_, token_of(99999992, 2000));
  ASSERT_TRUE(write_file(earlier, old_bytes_));
  ASSERT_TRUE(write_file(later, newer_bytes_));
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(earlier, now);
  fs::last_write_time(later, now - std::chrono::hours(5));  // the clock stepped back
  EXPECT_EQ(restore_replaced_store(store_), aside_state::restored);
  EXPECT_EQ(read_file(store_), newer_bytes_);
}

// A saver between the two renames of its replace holds its mark: its store
// aside is its own, and nothing may take the store's name meanwhile, not even
// the version probe's empty file.
TEST_F(StoreLeftovers, AStoreAsideOfALiveSaverIsLeftToItAndBlocksANewStore) {
  const save_token token = token_of(99999993, 3000);
  const std::string aside = aside_path(store_, token);
  ASSERT_TRUE(write_file(aside, old_bytes_));
  test_support::child_process saver = start_holder(token);
  EXPECT_EQ(restore_replaced_store(store_), aside_state::pending);
  const version_probe probe = probe_version(store_);
  EXPECT_FALSE(probe.opened);
  EXPECT_FALSE(fails_for_good(probe)) << "a replace under way passes";
  EXPECT_FALSE(test_support::file_exists(store_)) << "no empty store over the list aside";
  EXPECT_EQ(save_store(store_, list_of(1, "x").list, save_options{}).outcome, save_outcome::failed);
  EXPECT_TRUE(test_support::file_exists(aside));

  ASSERT_TRUE(saver.kill());
  saver.wait();
  EXPECT_EQ(restore_replaced_store(store_), aside_state::restored) << "once the saver is gone";
  EXPECT_EQ(read_file(store_), old_bytes_);
}

// A saver that wrote and closed its temporary file and has not yet moved it
// over the store holds nothing of the file but its mark: another process's
// save must leave the file alone.
TEST_F(StoreLeftovers, ALiveSaversWrittenTemporaryFileSurvivesAnotherSave) {
  ASSERT_TRUE(write_file(store_, old_bytes_));
  const std::string ready = test_support::join_path(seam_.root(), "paused");
  std::vector<std::string> args = seam_.child_arguments();
  args.push_back(store_);
  args.push_back(ready);
  test_support::child_process saver =
      test_support::child_process::start_role("pause_before_replace", args);
  ASSERT_TRUE(saver.valid());
  const std::string temporary = test_support::wait_for_contents(ready);
  ASSERT_FALSE(temporary.empty());
  ASSERT_EQ(read_file(temporary), newer_bytes_) << "written and closed";

  ASSERT_EQ(save_store(store_, list_of(2, "other").list, save_options{}).outcome,
            save_outcome::saved);
  EXPECT_EQ(read_file(temporary), newer_bytes_) << "the live saver's file stays";

  ASSERT_TRUE(saver.kill());
  saver.wait();
  ASSERT_EQ(save_store(store_, list_of(3, "again").list, save_options{}).outcome,
            save_outcome::saved);
  EXPECT_FALSE(test_support::file_exists(temporary)) << "a dead saver's file goes";
  EXPECT_EQ(test_support::entry_names(seam_.system_directory()),
            std::vector<std::string>{"cid_store.dat"});
}

// A saver killed while it copied a damaged store leaves the copy's own
// temporary file: a sweep removes it, as it removes temporary files, unless
// its copier still holds it.
TEST_F(StoreLeftovers, TheSweepRemovesADeadCopiersUnfinishedCopyAndKeepsALiveOnes) {
  ASSERT_TRUE(write_file(store_, old_bytes_));
  const std::string dead = damaged_copy_temporary_path(store_, token_of(99999994, 4000));
  const std::string older_release =
      store_ + damaged_copy_suffix + ".99999995" + damaged_copy_temporary_suffix;
  ASSERT_TRUE(write_file(dead, "a copy cut short"));
  ASSERT_TRUE(write_file(older_release, "a copy cut short"));
  const save_token live_token = token_of(99999996, 5000);
  const std::string live = damaged_copy_temporary_path(store_, live_token);
  test_support::child_process copier = start_holder(live_token, live);

  sweep_leftovers(store_);
  EXPECT_FALSE(test_support::file_exists(dead));
  EXPECT_FALSE(test_support::file_exists(older_release));
  EXPECT_TRUE(test_support::file_exists(live));
  ASSERT_TRUE(copier.kill());
  copier.wait();
  sweep_leftovers(store_);
  EXPECT_FALSE(test_support::file_exists(live));
  EXPECT_EQ(test_support::entry_names(seam_.system_directory()),
            std::vector<std::string>{"cid_store.dat"});
}

TEST_F(StoreLeftovers, ADeadSaversStoreAsideStaysWhileTheStoreHasNoContent) {
  const std::string aside = aside_path(store_, token_of(99999997, 6000));
  ASSERT_TRUE(write_file(aside, old_bytes_));
  ASSERT_TRUE(write_file(store_, ""));
  sweep_leftovers(store_);
  EXPECT_TRUE(test_support::file_exists(aside)) << "it may be all that is left of the list";
  ASSERT_TRUE(write_file(store_, newer_bytes_));
  sweep_leftovers(store_);
  EXPECT_FALSE(test_support::file_exists(aside)) << "a store is there: the aside is an old one";
}

TEST_F(StoreLeftovers, TheDamagedCopyIsMadeBesideTheStoreAndReplacesAnOlderOne) {
  ASSERT_TRUE(write_file(store_, old_bytes_));
  ASSERT_TRUE(write_file(damaged_copy_path(store_), "an older copy"));
  platform::file_error error;
  const std::optional<std::string> kept = keep_damaged_copy(store_, new_save_token(), error);
  ASSERT_TRUE(kept) << error.text;
  EXPECT_EQ(*kept, damaged_copy_path(store_));
  EXPECT_EQ(read_file(*kept), old_bytes_);
  EXPECT_EQ(test_support::entry_names(seam_.system_directory()),
            (std::vector<std::string>{"cid_store.dat", "cid_store.dat.damaged"}));
}

// A sparse store whose header claims a body of nearly 4 GiB: the load reads
// what the record count can mean and no more, and the copy keeps the holes.
TEST_F(StoreLeftovers, AStoreClaimingAHugeSparseBodyIsReadLittleAndCopiedWithItsHoles) {
#ifdef _WIN32
  // Under Wine the copy reads every byte of the holes: a smaller claim.
  const std::uint32_t claimed = std::uint32_t{64} << 20;
#else
  const std::uint32_t claimed = 0xFFFFFFF0u;
#endif
  const std::uint64_t size = header_size + std::uint64_t{claimed};
  std::string image = image_text(list_of(3, "sparse"));
  for (int i = 0; i < 4; ++i)
    image[4 + static_cast<std::size_t>(i)] = static_cast<char>(claimed >> (8 * i));
  ASSERT_TRUE(write_file(store_, image));
  fs::resize_file(store_, size);

  test_bytes::collected got;
  test_bytes::collecting_sink sink(got);
  const load_result loaded = load_store(store_, sink, load_access::read_only);
  EXPECT_EQ(loaded.outcome, load_outcome::damaged);
  EXPECT_EQ(loaded.report.end, read_end::body_too_long);
  EXPECT_LT(loaded.report.body_bytes_read, std::uint64_t{1} << 20) << "not 4 GiB";

  platform::file_error error;
  const auto began = std::chrono::steady_clock::now();
  const std::optional<std::string> kept = keep_damaged_copy(store_, new_save_token(), error);
  ASSERT_TRUE(kept) << error.text;
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
  EXPECT_EQ(fs::file_size(*kept), size);
  std::string head(image.size(), '\0');
  {
    platform::file_stream copy =
        platform::file_stream::open(*kept, platform::file_stream::mode::read_only);
    ASSERT_EQ(copy.read(head.data(), head.size()), head.size());
  }
  EXPECT_EQ(head, image);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(kept->c_str(), &st), 0);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{16} << 20)
      << "the holes stay holes";
#endif
}

#ifndef _WIN32
TEST_F(StoreLeftovers, TheDamagedCopyKeepsTheStoresModeAndOwner) {
  ASSERT_TRUE(write_file(store_, old_bytes_));
  ASSERT_EQ(::chmod(store_.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(store_.c_str(), 65534, 65534), 0);
  }
  platform::file_error error;
  const std::optional<std::string> kept = keep_damaged_copy(store_, new_save_token(), error);
  ASSERT_TRUE(kept) << error.text;
  struct stat st {};
  ASSERT_EQ(::stat(kept->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "no other user reads its paths";
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// args: store path, temporary directory. As a user who may write the store
// but not its directory: the damaged store is saved (in place), its copy kept
// in the temporary directory; exit 0 when so.
VELMORA_CHILD_ROLE(save_damaged_without_the_directory) {
  if (args.size() != 2) return 2;
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
  ::setenv("TMPDIR", args[1].c_str(), 1);
  save_options options;
  options.keep_damaged_copy = true;
  const save_result saved = save_store(args[0], list_of(4, "mine").list, options);
  if (saved.outcome != save_outcome::saved || !saved.in_place)
    return 10 + static_cast<int>(saved.outcome);
  return saved.damaged_copy.rfind(args[1], 0) == 0 ? 0 : 4;
}

TEST_F(StoreLeftovers, AUserWhoMayWriteTheStoreButNotItsDirectoryKeepsTheCopyElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user";
  ASSERT_TRUE(write_file(store_, "a damaged store"));
  ASSERT_EQ(::chmod(seam_.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(seam_.system_directory().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(store_.c_str(), 0666), 0);
  test_support::temp_dir elsewhere;
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 01777), 0);
  test_support::child_process child = test_support::child_process::start_role(
      "save_damaged_without_the_directory", {store_, elsewhere.path()});
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(read_file(store_), image_text(list_of(4, "mine"))) << "not stuck damaged";
  const std::vector<std::string> kept = test_support::entry_names(elsewhere.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(test_support::join_path(elsewhere.path(), kept[0])), "a damaged store")
      << "nor lost";
  EXPECT_EQ(test_support::entry_names(seam_.system_directory()),
            std::vector<std::string>{"cid_store.dat"});
}

// In a directory that every user may write, with its sticky bit, another
// user plants the store's name as a link to a file that only root may write.
TEST_F(StoreLeftovers, ALinkOfAnotherUserInAStickySharedDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user's link";
  test_support::temp_dir elsewhere;
  const std::string target = elsewhere.file("only_root_writes");
  ASSERT_TRUE(write_file(target, "root's own bytes"));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(seam_.system_directory().c_str(), 01777), 0);
  ASSERT_EQ(::symlink(target.c_str(), store_.c_str()), 0);
  ASSERT_EQ(::lchown(store_.c_str(), 65534, 65534), 0);
  save_options options;
  options.keep_damaged_copy = true;
  const save_result saved = save_store(store_, list_of(2, "x").list, options);
  EXPECT_EQ(saved.outcome, save_outcome::refused);
  EXPECT_NE(saved.error.text.find("symbolic link"), std::string::npos) << saved.error.text;
  EXPECT_EQ(read_file(target), "root's own bytes");
  EXPECT_EQ(test_support::entry_names(seam_.system_directory()),
            std::vector<std::string>{"cid_store.dat"});

  // The directory's owner's link, or our own, is followed as the kernel would.
  ASSERT_EQ(::lchown(store_.c_str(), 0, 0), 0);
  EXPECT_EQ(save_store(store_, list_of(2, "x").list, save_options{}).outcome, save_outcome::saved);
  EXPECT_EQ(read_file(target), image_text(list_of(2, "x")));
}
#endif

VELMORA_CHILD_ROLE(live_non_saver) {
  if (!args.empty()) return 2;
  for (;;) platform::sleep_milliseconds(1000);
}

// args: seam root, mutex suffix, token, ready file[, file to hold]. Holds the
// token's mark, and the file open as its writer, until killed.
VELMORA_CHILD_ROLE(hold_save_mark) {
  if (args.size() != 4 && args.size() != 5) return 2;
  test_support::seam_scope seam(args[0], args[1]);
  const platform::save_mark mark = platform::save_mark::make(args[2]);
  if (!mark.valid()) return 4;
  platform::file_stream held;
  if (args.size() == 5) {
    held = platform::file_stream::open(args[4], platform::file_stream::mode::create_new_commit);
    if (!held.is_open()) return 5;
  }
  if (!write_file(args[3] + ".part", "ready")) return 6;
  fs::rename(args[3] + ".part", args[3]);
  for (;;) platform::sleep_milliseconds(1000);
}

std::string pause_signal;  // the ready file of pause_before_replace

platform::replace_result signal_and_pause(const std::string& source, const std::string&) {
  write_file(pause_signal + ".part", source);
  fs::rename(pause_signal + ".part", pause_signal);
  for (;;) platform::sleep_milliseconds(1000);
}

// args: seam root, mutex suffix, store path, ready file. Saves, and stops
// for good once its temporary file is written and closed, just before the
// replace; says the file's name.
VELMORA_CHILD_ROLE(pause_before_replace) {
  if (args.size() != 4) return 2;
  test_support::seam_scope seam(args[0], args[1]);
  pause_signal = args[3];
  save_options options;
  options.remove_leftovers = false;
  options.replace = &signal_and_pause;
  save_store(args[2], list_of(30, "newer").list, options);
  return 3;
}

}  // namespace
}  // namespace velmora::store
