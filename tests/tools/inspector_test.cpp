// velmora-store through its command-line function: dump of hand-built store
// files, import to exact bytes, and bad input that leaves the file alone.
#include "tools/velmora-store/inspector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "store/store_format.h"
#include "tests/store/store_bytes.h"
#include "tests/support/temp_dir.h"

namespace velmora::tools {
namespace {

using store::testing::bytes;
using store::testing::record_bytes;

struct run_result {
  int status;
  std::string out, err;
};

run_result run(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = run_inspector(args, in, out, err);
  return {status, out.str(), err.str()};
}

std::string as_string(const bytes& b) { return std::string(b.begin(), b.end()); }

record_bytes sample(std::uint8_t n, std::string path, std::uint64_t size = 0) {
  record_bytes r;
  r.file_size = size;
  r.primary_id = store::testing::id_bytes(static_cast<std::uint8_t>(0x10 + n));
  r.secondary_id = store::testing::id_bytes(static_cast<std::uint8_t>(0xA0 + n));
  r.status = n;
  r.path = std::move(path);
  return r;
}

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
  const std::string file = put("s.dat", as_string(store::testing::image_of(records)));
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
  const std::string file = put("empty.dat", std::string("\xDE\xFC\x00\x01\x04\x00\x00\x00\x00\x00\x00\x00", 12));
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

TEST_F(InspectorTest, DamagedStoresAreReportedNotErrors) {
  bytes damaged = store::testing::image_of({sample(1, "C:\\a")});
  damaged[20] ^= 1;
  struct { const char* name; std::string content; bool has_version; } cases[] = {
      {"changed body byte", as_string(damaged), true},
      {"zero-length", "", false},
      {"short body", as_string(bytes(damaged.begin(), damaged.end() - 3)), true},
  };
  for (const auto& c : cases) {
    const run_result r = run({"dump", "--json", put(c.name, c.content)});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["check_ok"], false) << c.name;
    EXPECT_TRUE(j["records"].empty()) << c.name;
    EXPECT_EQ(j["version"].is_null(), !c.has_version) << c.name;
  }
  const run_result text = run({"dump", put("d.dat", as_string(damaged))});
  EXPECT_NE(text.out.find("FAILS"), std::string::npos) << text.out;
}

TEST_F(InspectorTest, DumpVerifyTellsWhatAReloadKeeps) {
  const std::string right = put("right.bin", "12345");
  const std::string wrong = put("wrong.bin", "123");
  const std::string missing = dir_.file("missing.bin");
  const std::string file = put("v.dat", as_string(store::testing::image_of(
                                            {sample(1, right, 5), sample(2, wrong, 5),
                                             sample(3, missing, 5)})));
  const run_result r = run({"dump", "--verify", "--json", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["records"].size(), 3u);
  EXPECT_EQ(j["records"][0]["on_disk"], "kept");
  EXPECT_EQ(j["records"][1]["on_disk"], "size_differs");
  EXPECT_EQ(j["records"][1]["disk_size"], 3);
  EXPECT_EQ(j["records"][2]["on_disk"], "missing");
  EXPECT_TRUE(j["records"][2]["disk_size"].is_null());
  const run_result text = run({"dump", file, "--verify"});
  EXPECT_NE(text.out.find("present with the recorded size: kept"), std::string::npos);
  EXPECT_NE(text.out.find("missing: a reload drops it"), std::string::npos);
}

TEST_F(InspectorTest, MissingOrUnreadableFileIsStatusTwo) {
  for (const std::string& file : {dir_.file("absent.dat"), dir_.path()}) {
    for (bool json : {false, true}) {
      const run_result r = json ? run({"dump", "--json", file}) : run({"dump", file});
      EXPECT_EQ(r.status, 2) << file;
      EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty());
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
           R"(","status":1,"path":"C:\\one"})" "\n";
  lines += "\n";  // blank lines are skipped
  lines += R"({"file_size":9,"primary_id":")" + upper_hex(records[1].primary_id) +
           R"(","secondary_id":")" + upper_hex(records[1].secondary_id) +
           R"(","status":2,"path_hex":"610062","extra":"ignored"})" "\n";
  // Lower-case ids are accepted; the path is given both ways, agreeing.
  std::string primary = upper_hex(records[2].primary_id);
  for (char& c : primary) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lines += R"({"file_size":0,"primary_id":")" + primary + R"(","secondary_id":")" +
           upper_hex(records[2].secondary_id) + R"(","status":3,"path":")" +
           std::string(259, 'p') + R"(","path_hex":")" + upper_hex(bytes(259, 'p')) + "\"}";
  const std::string file = dir_.file("imported.dat");
  const run_result r = run({"import", file}, lines);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::read_file(file), as_string(store::testing::image_of(records)));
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
  const std::string original = as_string(store::testing::image_of(records));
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
  const std::string good = R"({"file_size":1,"primary_id":")" + id + R"(","secondary_id":")" +
                           id + R"(","status":0,"path":"C:\\a"})";
  auto with = [&](const std::string& from, const std::string& to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  struct { const char* name; std::string line; const char* says; } cases[] = {
      {"bad JSON", "{\"file_size\":1,", "not valid JSON"},
      {"not an object", "[1,2]", "not a JSON object"},
      {"short id", with(R"("primary_id":")" + id, R"("primary_id":")" + id.substr(1)), "primary_id"},
      {"non-hex id", with(R"("secondary_id":")" + id, R"("secondary_id":")" + id.substr(1) + "G"),
       "secondary_id"},
      {"id as a number", with(R"("primary_id":")" + id + "\"", R"("primary_id":7)"), "primary_id"},
      {"path of 260 bytes", with(R"("path":"C:\\a")", "\"path\":\"" + std::string(260, 'x') + "\""),
       "260"},
      {"status above 255", with(R"("status":0)", R"("status":256)"), "status"},
      {"negative size", with(R"("file_size":1)", R"("file_size":-1)"), "file_size"},
      {"no path", with(R"(,"path":"C:\\a")", ""), "path"},
      {"paths disagree", with(R"("path":"C:\\a")", R"("path":"C:\\a","path_hex":"00")"), "different"},
      {"path not a text", with(R"("path":"C:\\a")", R"("path":5)"), "path"},
  };
  const std::string existing = "not a store, but must survive";
  for (const auto& c : cases) {
    const std::string file = put("keep.dat", existing);
    const run_result r = run({"import", file}, good + "\n" + good + "\n" + c.line + "\n" + good);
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

TEST_F(InspectorTest, UsageErrors) {
  struct { std::vector<std::string> args; int status; } cases[] = {
      {{}, 1},
      {{"list", "x"}, 1},
      {{"dump"}, 1},
      {{"dump", "a", "b"}, 1},
      {{"dump", "--fast", "a"}, 1},
      {{"import", "--json", "a"}, 1},
      {{"--help"}, 0},
      {{"dump", "-h"}, 0},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]);
    if (c.status == 0) {
      EXPECT_NE(r.out.find("velmora-store dump [--json] [--verify] FILE"), std::string::npos);
    } else {
      EXPECT_FALSE(r.err.empty());
    }
  }
}

}  // namespace
}  // namespace velmora::tools
