// The velmora-store commands that write a store (import, salvage, edit) as
// the module would replace it: under the store's mutex, never over a store
// that cannot be read, a damaged one only after its copy, no empty list over
// records unless asked for; salvage of a store cut off anywhere; and edit,
// which holds the mutex from the read to the write around another program.
#include "tools/velmora-store/inspector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/store_format.h"
#include "store/store_location.h"
#include "tests/store/load_records.h"
#include "tests/store/store_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/inspector_run.h"

namespace velmora::tools {
namespace {

using store::test_bytes::bytes;
using store::test_bytes::record_bytes;

// The records of dump --json's report, one JSON object per line.
std::string records_as_lines(const std::string& dump_json) {
  const nlohmann::json report = nlohmann::json::parse(dump_json);
  std::string lines;
  for (const nlohmann::json& record : report["records"]) lines += record.dump() + '\n';
  return lines;
}

record_bytes sample(std::uint8_t n, std::size_t path_length) {
  record_bytes r;
  r.file_size = n;
  r.primary_id = store::test_bytes::id_bytes(static_cast<std::uint8_t>(0x10 + n));
  r.secondary_id = store::test_bytes::id_bytes(static_cast<std::uint8_t>(0xA0 + n));
  r.status = n;
  r.path = "C:\\" + std::string(path_length, static_cast<char>('a' + n % 26));
  return r;
}

std::vector<record_bytes> samples(std::uint8_t count) {
  std::vector<record_bytes> records;
  for (std::uint8_t n = 0; n < count; ++n) records.push_back(sample(n, 1 + 7u * n));
  return records;
}

std::vector<std::string> paths_in(const std::string& file) {
  std::vector<std::string> paths;
  for (const store::rclist_item& r : store::test_bytes::load_records(file).records)
    paths.push_back(r.path);
  return paths;
}

// The program that edit runs in these tests, beside this test program.
std::string record_filter() {
  std::string path = test_support::self_executable();
  path.resize(path.find_last_of("\\/") + 1);
#ifdef _WIN32
  return path + "record_filter.exe";
#else
  return path + "record_filter";
#endif
}

class StoreWriting : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const bytes& content) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(test_support::write_file(path, as_string(content)));
    return path;
  }
  test_support::temp_dir dir_;
};

// A kill or a full disk during a rewrite in place cuts the store off: at a
// record's end, inside one, inside the header. Salvage keeps every whole
// record that the file still holds, bounded by its size, and writes nothing
// when there is none.
TEST_F(StoreWriting, SalvageKeepsEveryWholeRecordOfAStoreCutAnywhere) {
  const std::vector<record_bytes> records = samples(10);
  const bytes image = store::test_bytes::image_of(records);
  std::vector<std::size_t> ends = {store::header_size + store::record_count_size};
  for (const record_bytes& r : records)
    ends.push_back(ends.back() + store::record_fixed_size + r.path.size());
  const std::string out = dir_.file("salvaged.dat");
  int boundaries = 0;
  for (std::size_t cut = 1; cut < image.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::size_t whole = 0;
    while (whole < records.size() && ends[whole + 1] <= cut) ++whole;
    if (cut == ends[whole]) ++boundaries;
    test_support::fs::remove(out);
    const run_result r =
        run({"salvage",
             put("cut.dat", bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut))),
             out});
    if (whole == 0) {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_FALSE(test_support::file_exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kept " + std::to_string(whole) + (whole == 1 ? " record" : " records") +
                         " of 10 counted"),
              std::string::npos)
        << r.out;
    const std::vector<std::string> kept = paths_in(out);
    ASSERT_EQ(kept.size(), whole);
    for (std::size_t i = 0; i < whole; ++i) EXPECT_EQ(kept[i], records[i].path);
  }
  EXPECT_EQ(boundaries, 10) << "every record boundary was a cut";
}

TEST_F(StoreWriting, SalvageOfAHeaderClaimingMoreThanTheFileIsBoundedByTheFile) {
  bytes image = store::test_bytes::image_of(samples(3));
  image[4] = image[5] = image[6] = 0xFF;
  image[7] = 0x7F;  // a body of 2 GiB
  const std::string out = dir_.file("salvaged.dat");
  const run_result r = run({"salvage", put("claims.dat", image), out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(paths_in(out).size(), 3u);
}

TEST_F(StoreWriting, ImportOfNothingOverAStoreWithRecordsNeedsToBeAskedFor) {
  const bytes image = store::test_bytes::image_of(samples(3));
  const std::string file = put("s.dat", image);
  const run_result refused = run({"import", file}, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--allow-empty"), std::string::npos) << refused.err;
  EXPECT_EQ(test_support::read_file(file), as_string(image));

  const run_result allowed = run({"import", "--allow-empty", file}, "");
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_TRUE(paths_in(file).empty());
  EXPECT_EQ(run({"import", file}, "").status, 0) << "an empty store holds nothing to lose";
  EXPECT_EQ(run({"import", dir_.file("new.dat")}, "").status, 0) << "nor does a missing one";
}

TEST_F(StoreWriting, ImportOverADamagedStoreKeepsItsCopyFirst) {
  bytes damaged = store::test_bytes::image_of(samples(3));
  damaged[20] ^= 0x40;
  const std::string file = put("s.dat", damaged);
  const std::string line =
      run({"dump", "--json", put("one.dat", store::test_bytes::image_of(samples(1)))}).out;
  const std::string record = records_as_lines(line);
  const run_result r = run({"import", file}, record);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::read_file(file + ".damaged"), as_string(damaged));
  EXPECT_NE(r.err.find(file + ".damaged"), std::string::npos) << "says where: " << r.err;
  EXPECT_EQ(paths_in(file).size(), 1u);
  EXPECT_EQ(run({"import", dir_.file("x.dat")}, "").status, 0);
}

TEST_F(StoreWriting, NoToolWritesOverAStoreThatCannotBeRead) {
  const bytes image = store::test_bytes::image_of(samples(3));
  const std::string file = put("s.dat", image);
  bytes cut = store::test_bytes::image_of(samples(2));
  cut.resize(cut.size() - 2);
  const std::string damaged = put("cut.dat", cut);
  test_support::seam_scope scope;
  test_support::file_faults faults(scope.seam());
  faults.fail_every(platform::file_op::read, "s.dat", platform::file_fault::io_error);
  const std::vector<std::vector<std::string>> commands = {{"import", "--allow-empty", file},
                                                          {"salvage", damaged, file}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const run_result r = run(command, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  }
  faults.reset();
  EXPECT_EQ(test_support::read_file(file), as_string(image));
}

// A host's update and an operator's write never interleave: while another
// thread holds the system store's mutex, the tools wait.
TEST_F(StoreWriting, EveryToolThatWritesTheSystemStoreWaitsForItsMutex) {
  test_support::seam_scope scope;
  const std::string store = store::store_path_in(scope.system_directory());
  const bytes image = store::test_bytes::image_of(samples(3));
  bytes cut = image;
  cut.resize(cut.size() - 2);
  const std::string damaged = put("cut.dat", cut);
  const std::string line = records_as_lines(
      run({"dump", "--json", put("one.dat", store::test_bytes::image_of(samples(1)))}).out);
  struct tool_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"import", {"import", store}, line},
      {"salvage", {"salvage", damaged, store}, ""},
      {"edit", {"edit", store, "--", record_filter(), "drop-first"}, ""},
  };
  for (const tool_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test_support::write_file(store, as_string(image)));
    platform::named_mutex held =
        platform::named_mutex::create_or_open(store::store_mutex_name, false);
    ASSERT_TRUE(held.valid());
    ASSERT_NE(held.wait(), platform::named_mutex::wait_result::failed);
    auto running = std::async(std::launch::async, [&] { return run(c.args, c.input); });
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the tool waits for the update that holds the mutex";
    EXPECT_EQ(test_support::read_file(store), as_string(image));
    held.release();
    const run_result r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test_support::read_file(store), as_string(image)) << "then it writes";
  }
}

TEST_F(StoreWriting, EditGivesTheRecordsToTheCommandAndWritesWhatItPrints) {
  const std::vector<record_bytes> records = samples(4);
  const std::string file = put("s.dat", store::test_bytes::image_of(records));
  const run_result dropped = run({"edit", file, "--", record_filter(), "drop-first"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(paths_in(file),
            (std::vector<std::string>{records[1].path, records[2].path, records[3].path}));
  const run_result reversed = run({"edit", file, "--", record_filter(), "reverse"});
  ASSERT_EQ(reversed.status, 0) << reversed.err;
  EXPECT_EQ(paths_in(file),
            (std::vector<std::string>{records[3].path, records[2].path, records[1].path}));
  const run_result kept = run({"edit", file, "--", record_filter(), "keep"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(paths_in(file).size(), 3u) << "every byte of every record comes back";
}

TEST_F(StoreWriting, EditChangesNothingWhenTheCommandFailsOrPrintsABadLine) {
  const bytes image = store::test_bytes::image_of(samples(3));
  const std::string file = put("s.dat", image);
  struct edit_case {
    const char* name;
    std::vector<std::string> command;
    const char* says;
  } cases[] = {
      {"exits with 5", {record_filter(), "fail"}, "exited with status 5"},
      {"prints a bad line", {record_filter(), "bad-line"}, "line 4"},
      {"prints nothing", {record_filter(), "none"}, "--allow-empty"},
      {"cannot be started", {dir_.file("no-such-program")}, "cannot run"},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"edit", file, "--"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const run_result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_file(file), as_string(image));
  }
  EXPECT_EQ(run({"edit", "--allow-empty", file, "--", record_filter(), "none"}).status, 0);
  EXPECT_TRUE(paths_in(file).empty());
}

TEST_F(StoreWriting, EditOfADamagedStoreChangesNothing) {
  bytes damaged = store::test_bytes::image_of(samples(3));
  damaged[20] ^= 0x40;
  const std::string file = put("s.dat", damaged);
  const run_result r = run({"edit", file, "--", record_filter(), "keep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("salvage"), std::string::npos) << r.err;
  EXPECT_EQ(test_support::read_file(file), as_string(damaged));
  EXPECT_FALSE(test_support::file_exists(file + ".damaged"));
}

}  // namespace
}  // namespace velmora::tools
