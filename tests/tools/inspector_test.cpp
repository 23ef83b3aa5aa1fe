// velmora-store through its command-line function: dump of hand-built store
// files, import to exact bytes, and bad input that leaves the file alone.
#include "tools/velmora-store/inspector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "store/store_format.h"
#include "tests/store/store_bytes.h"
#include "tests/support/file_faults.h"
#include "tests/support/seam_scope.h"
#include "tests/support/size_lookup_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/inspector_run.h"

namespace velmora::tools {
namespace {

using store::test_bytes::bytes;
using store::test_bytes::record_bytes;
using store::test_bytes::sample;

std::string upper_hex(const bytes& b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

class InspectorTest : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& content) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(test_support::write_file(path, content));
    return path;
  }
  test_support::temp_dir dir_;
};

TEST_F(InspectorTest, DumpJsonShowsHeaderAndRecordsInFileOrder) {
  const std::vector<record_bytes> records = {sample(1, "C:\\one", 5), sample(2, "caf\xE9", 7)};
  const std::string file = put("s.dat", as_string(store::test_bytes::image_of(records)));
  const run_result r = run({"dump", "--json", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["check_ok"], true);
  EXPECT_EQ(j["version"], 256);
  EXPECT_EQ(j["body_length"], 4 + 2 * 53 + 6 + 4);
  EXPECT_EQ(j["record_count"], 2);
  ASSERT_EQ(j["records"].size(), 2u);
  const auto& first = j["records"][0];
  EXPECT_EQ(first["file_size"], 5);
  EXPECT_EQ(first["status"], 1);
  EXPECT_EQ(first["primary_id"], upper_hex(records[0].primary_id));
  EXPECT_EQ(first["secondary_id"], upper_hex(records[0].secondary_id));
  EXPECT_EQ(first["path"], "C:\\one");
  EXPECT_EQ(first["path_hex"], "433A5C6F6E65");
  EXPECT_EQ(j["records"][1]["path"], "caf\\xE9");
  EXPECT_EQ(j["records"][1]["path_hex"], "636166E9");
  EXPECT_FALSE(first.contains("on_disk"));
}

TEST_F(InspectorTest, DumpTextOfTheEmptyStore) {
  const std::string file =
      put("empty.dat", std::string("\xDE\xFC\x00\x01\x04\x00\x00\x00\x00\x00\x00\x00", 12));
  const run_result r = run({"dump", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stored check:   0xFCDE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("computed check: 0xFCDE"), std::string::npos);
  EXPECT_NE(r.out.find("check:          passes"), std::string::npos);
  EXPECT_NE(r.out.find("version:        256"), std::string::npos);
  EXPECT_NE(r.out.find("body length:    4"), std::string::npos);
  EXPECT_NE(r.out.find("record count:   0"), std::string::npos);
  EXPECT_NE(r.out.find("records loaded: 0"), std::string::npos);
}

TEST_F(InspectorTest, DamagedStoresAreReportedWithStatusThree) {
  bytes changed = store::test_bytes::image_of({sample(1, "C:\\a")});
  changed[20] ^= 1;
  const bytes whole = store::test_bytes::image_of({sample(1, "C:\\a")});
  struct {
    const char* name;
    std::string content;
    bool has_version;
  } cases[] = {
      {"changed body byte", as_string(changed), true},
      {"short header", as_string(bytes(whole.begin(), whole.begin() + 5)), false},
      {"short body", as_string(bytes(whole.begin(), whole.end() - 3)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = run({"dump", "--json", put(c.name, c.content)});
    ASSERT_EQ(r.status, 3) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["check_ok"], false);
    EXPECT_EQ(j["damaged"], true);
    EXPECT_TRUE(j["problem"].is_string());
    EXPECT_TRUE(j["records"].empty());
    EXPECT_EQ(j["version"].is_null(), !c.has_version);
    EXPECT_NE(r.err.find("is damaged: "), std::string::npos) << r.err;
  }
  const run_result text = run({"dump", put("d.dat", as_string(changed))});
  EXPECT_EQ(text.status, 3);
  EXPECT_NE(text.out.find("FAILS"), std::string::npos) << text.out;
}

TEST_F(InspectorTest, AnEmptyFileIsAnEmptyStoreNotADamagedOne) {
  // What the module makes before its first save.
  const run_result r = run({"dump", "--json", put("zero.dat", "")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["damaged"], false);
  EXPECT_TRUE(j["problem"].is_null());
  EXPECT_TRUE(j["version"].is_null());
  EXPECT_TRUE(j["records"].empty());
}

// Each kind of damage, in the words of the text report: what is wrong, with
// the sizes that the file really has.
TEST_F(InspectorTest, DumpSaysWhatIsWrong) {
  using store::test_bytes::body_of;
  using store::test_bytes::image_of;
  const bytes two = image_of({sample(1, "C:\\a"), sample(2, "C:\\bb")});
  record_bytes long_path = sample(2, "C:\\x");
  long_path.fake_length = true;
  long_path.path_length = 300;
  record_bytes runs_past = sample(2, "C:\\x");
  runs_past.fake_length = true;
  runs_past.path_length = 10;
  bytes cut_fixed = body_of(3, {sample(1, "C:\\a"), sample(2, "C:\\b")});
  bytes two_bytes = {0x01, 0x00};
  struct {
    const char* name;
    bytes content;
    std::vector<std::string> says;
  } cases[] = {
      {"short header",
       bytes(two.begin(), two.begin() + 5),
       {"the file has 5 bytes, fewer than the 8 of a header"}},
      // 122 body bytes claimed, 42 present: the body is incomplete, not short.
      {"short body",
       bytes(two.begin(), two.begin() + 8 + 42),
       {"the header gives a body of " + std::to_string(two.size() - 8) +
            " bytes, but the file holds 42 after the header",
        "record count:   not read: the body is incomplete"}},
      {"check fails",
       [&] {
         bytes b = two;
         b[30] ^= 0x40;
         return b;
       }(),
       {"FAILS: the body does not match its check (stored 0x"}},
      {"body under 4 bytes",
       image_of(two_bytes),
       {"record count:   none: the body has 2 bytes, fewer than the 4 of a record count"}},
      {"path too long",
       image_of(body_of(2, {sample(1, "C:\\a"), long_path})),
       {"records loaded: 1 (DAMAGED: decoding stops at record 2 of 2: its path length is 300, "
        "260 or more)"}},
      {"record cut",
       image_of(cut_fixed),
       {"decoding stops at record 3 of 3: it needs 53 bytes before its path, but only 0 bytes "
        "are left in the body"}},
      {"path runs past",
       image_of(body_of(2, {sample(1, "C:\\a"), runs_past})),
       {"record 2 of 2: its path of 10 bytes runs past the end of the body by 6 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = run({"dump", put("damaged.dat", as_string(c.content))});
    EXPECT_EQ(r.status, 3) << r.err;
    for (const std::string& text : c.says) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("body shorter than"), std::string::npos) << r.out;
  }
}

TEST_F(InspectorTest, DumpVerifyTellsWhatAReloadKeeps) {
  const std::string right = put("right.bin", "12345");
  const std::string wrong = put("wrong.bin", "123");
  const std::string missing = dir_.file("missing.bin");
  // A record whose size has all bits set outlives a reload while no file is
  // there (the search's "nothing" is that size), but is never offered.
  const std::string never = dir_.file("never.bin");
  const std::string file =
      put("v.dat", as_string(store::test_bytes::image_of({sample(1, right, 5), sample(2, wrong, 5),
                                                          sample(3, missing, 5),
                                                          sample(4, never, ~std::uint64_t{0})})));
  const run_result r = run({"dump", "--verify", "--json", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["records"].size(), 4u);
  struct {
    const char* on_disk;
    bool reload_keeps, offered;
  } const expected[] = {{"kept", true, true},
                        {"size_differs", false, false},
                        {"missing", false, false},
                        {"missing", true, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(j["records"][i]["on_disk"], expected[i].on_disk);
    EXPECT_EQ(j["records"][i]["reload_keeps"], expected[i].reload_keeps);
    EXPECT_EQ(j["records"][i]["offered"], expected[i].offered);
  }
  EXPECT_EQ(j["records"][1]["disk_size"], 3);
  EXPECT_TRUE(j["records"][2]["disk_size"].is_null());

  // Options after the file, too.
  const run_result text = run({"dump", file, "--verify"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* says : {"present with the recorded size: kept, and offered",
                           "3 bytes, not 5: a reload drops it", "missing: a reload drops it",
                           "missing: a reload keeps it (its recorded size, all bits set, is what "
                           "the search gives for no file), but it is not offered"})
    EXPECT_NE(text.out.find(says), std::string::npos) << says << "\n" << text.out;
}

// A file that cannot be looked at now (here: no right to search its
// directory) is no missing file: a reload keeps its record, and the dump says
// why it cannot tell.
TEST_F(InspectorTest, DumpVerifySaysWhenAFileCannotBeCheckedNow) {
  const std::uint32_t denied = test_support::access_denied_error;
  const std::string held = put("held.bin", "12345");
  const std::string file =
      put("u.dat", as_string(store::test_bytes::image_of({sample(1, held, 5)})));
  test_support::seam_scope scope;
  test_support::size_lookup_faults lookups(scope.seam());
  lookups.fail(held, denied);
  const run_result r = run({"dump", "--verify", "--json", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["records"].size(), 1u);
  EXPECT_EQ(j["records"][0]["on_disk"], "unknown");
  EXPECT_EQ(j["records"][0]["reload_keeps"], true);
  EXPECT_EQ(j["records"][0]["offered"], false);
  EXPECT_TRUE(j["records"][0]["disk_size"].is_null());

  const run_result text = run({"dump", file, "--verify"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string says = "cannot be checked now (" + platform::file_size_error_text(denied) +
                           "): a reload keeps it, but it is not offered";
  EXPECT_NE(text.out.find(says), std::string::npos) << says << "\n" << text.out;
}

TEST_F(InspectorTest, MissingOrUnreadableFileIsAFailureWithItsReason) {
  struct {
    std::string file;
    std::string says;
  } cases[] = {
#ifdef _WIN32
      {dir_.file("absent.dat"), "error 2: "},
#else
      {dir_.file("absent.dat"), "No such file or directory"},
#endif
      {dir_.path(), "a directory"},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(c.file + (json ? " --json" : ""));
      const run_result r = json ? run({"dump", "--json", c.file}) : run({"dump", c.file});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.file + ": " + c.says), std::string::npos) << r.err;
      if (!json) {
        EXPECT_TRUE(r.out.empty());
        continue;
      }
      // With --json, the failure is the one JSON object on stdout.
      const auto j = nlohmann::json::parse(r.out, nullptr, false);
      ASSERT_TRUE(j.is_object()) << r.out;
      EXPECT_EQ(j["reason"], "failed");
      EXPECT_NE(j["error"].get<std::string>().find(c.file + ": " + c.says), std::string::npos);
    }
  }
}

TEST_F(InspectorTest, ImportWritesTheExactBytes) {
  const std::vector<record_bytes> records = {sample(1, "C:\\one", 1234567890123ull),
                                             sample(2, std::string("a\0b", 3), 9),
                                             sample(3, std::string(259, 'p'), 0)};
  std::string lines;
  lines += R"({"file_size":1234567890123,"primary_id":")" + upper_hex(records[0].primary_id) +
           R"(","secondary_id":")" + upper_hex(records[0].secondary_id) +
           R"(","status":1,"path":"C:\\one"})"
           "\n";
  lines += "\n";  // blank lines are skipped
  lines += R"({"file_size":9,"primary_id":")" + upper_hex(records[1].primary_id) +
           R"(","secondary_id":")" + upper_hex(records[1].secondary_id) +
           R"(","status":2,"path_hex":"610062","extra":"ignored"})"
           "\n";
  // Lower-case ids are accepted; the path is given both ways, agreeing.
  std::string primary = upper_hex(records[2].primary_id);
  for (char& c : primary) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lines += R"({"file_size":0,"primary_id":")" + primary + R"(","secondary_id":")" +
           upper_hex(records[2].secondary_id) + R"(","status":3,"path":")" + std::string(259, 'p') +
           R"(","path_hex":")" + upper_hex(bytes(259, 'p')) + "\"}";
  const std::string file = dir_.file("imported.dat");
  const run_result r = run({"import", file}, lines);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::read_file(file), as_string(store::test_bytes::image_of(records)));
}

TEST_F(InspectorTest, ImportOfNothingWritesTheEmptyStore) {
  const std::string file = dir_.file("e.dat");
  ASSERT_EQ(run({"import", file}, "").status, 0);
  EXPECT_EQ(test_support::read_file(file),
            std::string("\xDE\xFC\x00\x01\x04\x00\x00\x00\x00\x00\x00\x00", 12));
}

TEST_F(InspectorTest, DumpOutputFeedsImport) {
  const std::vector<record_bytes> records = {sample(1, "C:\\xfer\\\x01odd\xFF", 3),
                                             sample(2, "D:\\two", 4)};
  const std::string original = as_string(store::test_bytes::image_of(records));
  const run_result dumped = run({"dump", "--json", put("o.dat", original)});
  ASSERT_EQ(dumped.status, 0);
  std::string lines;
  const auto dump = nlohmann::json::parse(dumped.out);
  for (auto rec : dump["records"]) {
    rec.erase("path_hex");  // the readable form alone must carry the bytes
    lines += rec.dump() + "\n";
  }
  const std::string copy = dir_.file("copy.dat");
  ASSERT_EQ(run({"import", copy}, lines).status, 0);
  EXPECT_EQ(test_support::read_file(copy), original);
}

TEST_F(InspectorTest, BadInputNamesTheLineAndLeavesTheFileUntouched) {
  const std::string id(40, 'A');
  const std::string good = R"({"file_size":1,"primary_id":")" + id + R"(","secondary_id":")" + id +
                           R"(","status":0,"path":"C:\\a"})";
  // Records of their own keys, around the bad line.
  const auto other = [&](char key) {
    const std::string other_id(40, key);
    return R"({"file_size":1,"primary_id":")" + other_id + R"(","secondary_id":")" + other_id +
           R"(","status":0,"path":"C:\\)" + std::string(1, key) + "\"}";
  };
  auto with = [&](const std::string& from, const std::string& to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  struct {
    const char* name;
    std::string line;
    const char* says;
  } cases[] = {
      {"bad JSON", "{\"file_size\":1,", "not valid JSON"},
      {"not an object", "[1,2]", "not a JSON object"},
      {"short id", with(R"("primary_id":")" + id, R"("primary_id":")" + id.substr(1)),
       "primary_id"},
      {"non-hex id", with(R"("secondary_id":")" + id, R"("secondary_id":")" + id.substr(1) + "G"),
       "secondary_id"},
      {"id as a number", with(R"("primary_id":")" + id + "\"", R"("primary_id":7)"), "primary_id"},
      {"path of 260 bytes", with(R"("path":"C:\\a")", "\"path\":\"" + std::string(260, 'x') + "\""),
       "260"},
      {"status above 255", with(R"("status":0)", R"("status":256)"), "status"},
      {"negative size", with(R"("file_size":1)", R"("file_size":-1)"), "file_size"},
      {"no path", with(R"(,"path":"C:\\a")", ""), "path"},
      {"paths disagree", with(R"("path":"C:\\a")", R"("path":"C:\\a","path_hex":"00")"),
       "different"},
      {"path not a text", with(R"("path":"C:\\a")", R"("path":5)"), "path"},
  };
  const std::string existing = "not a store, but must survive";
  for (const auto& c : cases) {
    const std::string file = put("keep.dat", existing);
    const run_result r =
        run({"import", file}, other('B') + "\n" + other('C') + "\n" + c.line + "\n" + other('D'));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(test_support::read_file(file), existing) << c.name;
  }
  // And no file appears where none was.
  const std::string fresh = dir_.file("fresh.dat");
  EXPECT_EQ(run({"import", fresh}, "nonsense\n").status, 1);
  EXPECT_FALSE(test_support::file_exists(fresh));
}

TEST_F(InspectorTest, ImportRefusesRecordsThatShareAKeyUnlessAllowed) {
  const auto line = [](char primary, char secondary, const std::string& path) {
    return R"({"file_size":1,"primary_id":")" + std::string(40, primary) + R"(","secondary_id":")" +
           std::string(40, secondary) + R"(","status":0,"path":")" + path + "\"}\n";
  };
  const std::string first = line('A', 'B', "C:\\\\one");
  struct {
    const char* key;
    std::string second;
  } cases[] = {
      {"primary_id", line('A', 'C', "C:\\\\two")},
      {"secondary_id", line('D', 'B', "C:\\\\two")},
      {"path", line('D', 'C', "C:\\\\one")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string existing = "left alone";
    const std::string file = put("shared.dat", existing);
    const run_result refused = run({"import", file}, first + "\n" + c.second);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(std::string("line 3: its ") + c.key + " is also on line 1"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--allow-shared-keys"), std::string::npos) << refused.err;
    EXPECT_EQ(test_support::read_file(file), existing);

    const run_result allowed = run({"import", "--allow-shared-keys", file}, first + c.second);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    const auto dumped = nlohmann::json::parse(run({"dump", "--json", file}).out);
    EXPECT_EQ(dumped["records"].size(), 2u);
  }
}

TEST_F(InspectorTest, AFailedWriteSaysWhyAndLeavesNothing) {
  const std::string file = dir_.file("no-such-dir") + "/cid_store.dat";
  const run_result r = run({"import", file}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + file + ": "), std::string::npos) << r.err;
#ifdef _WIN32
  EXPECT_NE(r.err.find(": error 3: "), std::string::npos) << r.err;
#else
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
#endif
  EXPECT_NE(r.err.find("it is left unchanged"), std::string::npos) << r.err;
}

TEST_F(InspectorTest, UsageErrorsHaveStatusTwo) {
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"list", "x"}, 2},
      {{"dump"}, 2},
      {{"dump", "a", "b"}, 2},
      {{"dump", "--fast", "a"}, 2},
      {{"import", "--json", "a"}, 2},
      {{"--frobnicate"}, 2},
      {{"--help"}, 0},
      {{"dump", "-h"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_NE(r.out.find("velmora-store dump [--json] [--verify] FILE"), std::string::npos);
    } else {
      EXPECT_FALSE(r.err.empty());
      EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
  }
  // Both help texts give the exit statuses.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"dump", "--help"}}) {
    const run_result r = run(help);
    EXPECT_NE(r.out.find("3  velmora-store dump only: the store file is damaged"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(InspectorTest, VersionIsTheProjects) {
  const run_result r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("velmora-store ") + VELMORA_TEST_VERSION + "\n");
}

}  // namespace
}  // namespace velmora::tools

namespace velmora::tools {
namespace {

// Salvage keeps what still decodes, whatever the check says, in file order.
struct salvage_case {
  const char* name;
  bytes damaged;
  std::size_t kept;
  const char* says;
};

TEST_F(InspectorTest, SalvageWritesAValidStoreOfEveryRecordThatStillDecodes) {
  const std::vector<record_bytes> three = {sample(1, "C:\\one"), sample(2, "C:\\two"),
                                           sample(3, "C:\\three")};
  bytes failed_check = store::test_bytes::image_of(three);
  failed_check[0] ^= 0xFF;
  bytes cut = store::test_bytes::image_of(three);
  cut.resize(cut.size() - 3);                          // the third record's path runs past the file
  cut[4] = static_cast<std::uint8_t>(cut.size() - 8);  // the body length the file holds
  const salvage_case cases[] = {
      {"check fails", failed_check, 3, "is damaged: the body does not match its check (stored 0x"},
      {"third record cut", cut, 2,
       "; decoding stops at record 3 of 3: its path of 8 bytes runs past the end of the body by "
       "3 bytes"},
  };
  for (const salvage_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = put("damaged.dat", as_string(c.damaged));
    const std::string out = dir_.file("salvaged.dat");
    test_support::fs::remove(out);
    const run_result r = run({"salvage", damaged, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kept " + std::to_string(c.kept)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    const run_result dumped = run({"dump", "--json", out});
    ASSERT_EQ(dumped.status, 0) << "a valid store: " << dumped.err;
    const auto j = nlohmann::json::parse(dumped.out);
    ASSERT_EQ(j["records"].size(), c.kept);
    for (std::size_t i = 0; i < c.kept; ++i) EXPECT_EQ(j["records"][i]["path"], three[i].path);
  }
}

TEST_F(InspectorTest, SalvageThatKeepsNoRecordWritesNothingAndFails) {
  const std::string out = dir_.file("salvaged.dat");
  for (const bytes& damaged : {bytes{1, 2, 3}, store::test_bytes::image_of(bytes{0, 0, 0, 0, 7})}) {
    const run_result r = run({"salvage", put("damaged.dat", as_string(damaged)), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no record of"), std::string::npos) << r.err;
    EXPECT_FALSE(test_support::file_exists(out)) << "nothing is written";
  }
}

#ifndef _WIN32
TEST_F(InspectorTest, ASalvageWrittenButNotDurableSaysWhatItsFileHolds) {
  const std::string damaged =
      put("damaged.dat", as_string(store::test_bytes::image_of({sample(1, "C:\\one")})));
  const std::string out = dir_.file("salvaged.dat");
  test_support::seam_scope scope;
  test_support::file_faults faults(scope.seam());
  faults.fail_every(platform::file_op::sync_directory, "", platform::file_fault::io_error);
  const run_result r = run({"salvage", damaged, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(out + " holds the new records, but its directory could not be synced"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
}
#endif

TEST_F(InspectorTest, SalvageOfAFileThatCannotBeReadWritesNothing) {
  const std::string out = dir_.file("salvaged.dat");
  const run_result r = run({"salvage", dir_.file("absent.dat"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  EXPECT_FALSE(test_support::file_exists(out));
  EXPECT_EQ(run({"salvage", out}).status, 2) << "one file is a wrong command line";
}

}  // namespace
}  // namespace velmora::tools
