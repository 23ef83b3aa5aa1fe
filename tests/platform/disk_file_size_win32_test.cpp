// disk_file_size on Windows answers from an attribute query where it can and
// from the directory search elsewhere; either way its answer must be the
// search's. Each case here asks FindFirstFileA itself, on real files, and
// compares.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

using test_support::child_process;
using test_support::temp_dir;
using test_support::wait_until_exists;
using test_support::write_file;

// What the directory search finds at `path`: the answer to keep.
std::uint64_t search_oracle(const std::string& path) {
  WIN32_FIND_DATAA found = {};
  HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return no_file_size;
  ::FindClose(search);
  return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

std::string describe(std::uint64_t size) {
  return size == no_file_size ? std::string("nothing") : std::to_string(size);
}

struct search_case {
  std::string name;
  std::string path;
};

// Compares every case and gives how many of them the search found, so that a
// caller can tell that the files were there to be found.
int expect_search_answers(const std::vector<search_case>& cases) {
  int found = 0;
  for (const search_case& c : cases) {
    const std::uint64_t expected = search_oracle(c.path);
    SCOPED_TRACE(c.name + ": \"" + c.path + "\", the search finds " + describe(expected));
    EXPECT_EQ(describe(disk_file_size(c.path)), describe(expected));
    found += expected != no_file_size ? 1 : 0;
  }
  return found;
}

// The verbatim form, which skips the path rules: how the tests make names
// that the ordinary form cannot (a trailing dot, a device name).
std::string verbatim(const std::string& path) { return "\\\\?\\" + path; }

bool make_file_verbatim(const std::string& path, DWORD size) {
  HANDLE file = ::CreateFileA(verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string bytes(size, 'v');
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), size, &written, nullptr);
  ::CloseHandle(file);
  return ok && written == size;
}

// A directory of real files: "five" (5 bytes), "abc.txt" (7),
// "longfilename.text" (9, which has a short name), "caf\xe9" (6, a name
// outside ASCII), "attrs" (3, read-only, hidden and system), the directory
// "sub" holding "inner" (4), and where the file system lets a verbatim path
// make them, "dot." (2), "NUL.txt" (8) and "COM1" (1).
class DiskFileSizeSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(write_file(file("five"), "12345"));
    ASSERT_TRUE(write_file(file("abc.txt"), "1234567"));
    ASSERT_TRUE(write_file(file("longfilename.text"), "123456789"));
    ASSERT_TRUE(write_file(file("caf\xe9"), "123456"));
    ASSERT_TRUE(write_file(file("attrs"), "123"));
    ASSERT_TRUE(::SetFileAttributesA(
        file("attrs").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(::CreateDirectoryA(file("sub").c_str(), nullptr));
    ASSERT_TRUE(write_file(file("sub\\inner"), "1234"));
    for (const auto& [name, size] : verbatim_files_) {
      if (make_file_verbatim(file(name), size)) made_.push_back(name);
    }
  }

  void TearDown() override {
    ::SetFileAttributesA(file("attrs").c_str(), FILE_ATTRIBUTE_NORMAL);
    // The ordinary form of these names is a device or another name.
    for (const std::string& name : made_) ::DeleteFileA(verbatim(file(name)).c_str());
  }

  std::string file(const std::string& name) const { return dir_.file(name); }

  temp_dir dir_;
  const std::vector<std::pair<std::string, DWORD>> verbatim_files_ = {
      {"dot.", 2}, {"NUL.txt", 8}, {"COM1", 1}};
  std::vector<std::string> made_;
};

TEST_F(DiskFileSizeSearchTest, PlainNamesAndLetterCase) {
  const std::vector<search_case> cases = {
      {"file", file("five")},
      {"upper case", file("FIVE")},
      {"mixed case", file("fIvE")},
      {"extension", file("abc.txt")},
      {"extension in upper case", file("ABC.TXT")},
      {"without the extension", file("abc")},
      {"name outside ASCII", file("caf\xe9")},
      {"name outside ASCII in upper case", file("CAF\xc9")},
      {"attributes set", file("attrs")},
      {"in a subdirectory", file("sub\\inner")},
      {"forward slash", file("sub/inner")},
      {"missing", file("none")},
      {"missing directory", file("nodir\\none")},
      {"a file taken for a directory", file("five\\none")},
  };
  EXPECT_EQ(expect_search_answers(cases), 10);
}

TEST_F(DiskFileSizeSearchTest, DirectoriesAndSeparators) {
  const std::string root = dir_.path().substr(0, 3);  // "C:\"
  const std::vector<search_case> cases = {
      {"directory", file("sub")},
      {"directory in upper case", file("SUB")},
      {"directory with a separator", file("sub\\")},
      {"directory with a forward slash", file("sub/")},
      {"directory with two separators", file("sub\\\\")},
      {"file with a separator", file("five\\")},
      {"file with a forward slash", file("five/")},
      {"the test directory itself", dir_.path()},
      {"the test directory with a separator", dir_.path() + "\\"},
      {"root", root},
      {"drive alone", root.substr(0, 2)},
      {"empty path", ""},
  };
  // "sub" in either case and the test directory: the fixture is there.
  EXPECT_GE(expect_search_answers(cases), 3);
}

TEST_F(DiskFileSizeSearchTest, RelativeComponentsTrailingDotsAndSpaces) {
  const std::vector<search_case> cases = {
      {"dot", file("five.")},
      {"two dots", file("five..")},
      {"space", file("five ")},
      {"dot and space", file("five. .")},
      {"dot then separator", file("five.\\")},
      {"parent component", file("sub\\..\\five")},
      {"parent component, forward slashes", file("sub/../five")},
      {"current component", file(".\\five")},
      {"ends in a current component", file("five\\.")},
      {"directory then current component", file("sub\\.")},
      {"directory then parent component", file("sub\\..")},
      {"directory with a dot", file("sub.\\inner")},
      {"directory with a space", file("sub \\inner")},
      {"directory with two dots", file("sub..\\inner")},
      {"extension with a dot", file("abc.txt.")},
      {"a file whose name ends in a dot", file("dot.")},
      {"that file without its dot", file("dot")},
  };
  EXPECT_GE(expect_search_answers(cases), 6);
}

TEST_F(DiskFileSizeSearchTest, ShortNames) {
  char buffer[MAX_PATH] = {};
  const DWORD length = ::GetShortPathNameA(file("longfilename.text").c_str(), buffer, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  const std::string short_path(buffer, length);
  std::string lower = short_path;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::vector<search_case> cases = {
      {"the short name that the system gives", short_path},
      {"that short name in lower case", lower},
      {"the usual first short name", file("LONGFI~1.TEX")},
      {"a short name that nothing has", file("NOSUCH~1.TXT")},
  };
  EXPECT_GE(expect_search_answers(cases), 1);
}

TEST_F(DiskFileSizeSearchTest, DeviceNames) {
  const std::vector<search_case> cases = {
      {"NUL", file("NUL")},
      {"nul", file("nul")},
      {"NUL with an extension", file("NUL.txt")},
      {"nul with an extension", file("nul.txt")},
      {"NUL, a space, an extension", file("NUL .txt")},
      {"NUL with a colon", file("NUL:")},
      {"CON", file("CON")},
      {"PRN", file("PRN")},
      {"AUX with an extension", file("aux.c")},
      {"COM1", file("COM1")},
      {"COM1 with an extension", file("com1.log")},
      {"COM0", file("COM0")},
      {"COM with a superscript one", file("COM\xb9")},
      {"LPT1", file("LPT1")},
      {"CONIN$", file("CONIN$")},
      {"CONOUT$", file("conout$")},
      {"not a device: NULL", file("NULL")},
      {"not a device: COM10", file("COM10")},
      {"a device name as a directory", file("NUL\\five")},
      {"NUL alone", "NUL"},
  };
  // The files with device names that the fixture made are found where they
  // are asked for, and by their verbatim paths: the fixture is there.
  int made_devices = 0;
  for (const std::string& name : made_) {
    if (name == "dot.") continue;
    ++made_devices;
    EXPECT_NE(search_oracle(verbatim(file(name))), no_file_size) << name;
  }
  EXPECT_GE(expect_search_answers(cases), made_devices);
}

// Where the attribute query and the search part on Windows, the search
// answers: a query refused for another reason than "not found" (the paging
// file, a file waiting to be deleted), and a reparse point, whose query
// describes the link while the search describes the entry. Wine answers both
// alike, so the seam makes the query differ.
TEST_F(DiskFileSizeSearchTest, TheSearchAnswersWhereTheAttributeQueryCannot) {
  struct fake {
    bool succeeds;
    std::uint32_t attributes;
    std::uint32_t error;
  };
  static fake answer;
  test_support::seam_scope scope;
  scope.seam().size_query_hook = [](void*, const std::string&, test_seam::size_query_answer& out) {
    out.attributes = answer.attributes;
    out.size = 999;  // never the file's own size
    out.error = answer.error;
    return answer.succeeds;
  };
  const std::string five = file("five");
  answer = {true, FILE_ATTRIBUTE_ARCHIVE, 0};
  EXPECT_EQ(disk_file_size(five), 999u) << "a plain file: the query answers (the seam is used)";
  answer = {false, 0, ERROR_SHARING_VIOLATION};
  EXPECT_EQ(disk_file_size(five), 5u) << "a refused query: the search answers";
  answer = {false, 0, ERROR_ACCESS_DENIED};
  EXPECT_EQ(disk_file_size(five), 5u);
  answer = {true, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 0};
  EXPECT_EQ(disk_file_size(five), 5u) << "a reparse point: the search answers";
  answer = {false, 0, ERROR_FILE_NOT_FOUND};
  EXPECT_EQ(disk_file_size(five), no_file_size) << "not found: the query's answer stands";
}

TEST_F(DiskFileSizeSearchTest, StreamsAndSpecialForms) {
  std::string long_name(300, 'a');
  const std::vector<search_case> cases = {
      {"stream", file("five:stream")},
      {"default stream", file("five::$DATA")},
      {"colon at the end", file("five:")},
      {"verbatim", verbatim(file("five"))},
      {"verbatim with a dot", verbatim(file("five."))},
      {"verbatim directory with a separator", verbatim(file("sub\\"))},
      {"verbatim name that ends in a dot", verbatim(file("dot."))},
      {"device form", "\\\\.\\" + file("five")},
      {"longer than MAX_PATH", file(long_name)},
      {"as long as MAX_PATH", file(long_name.substr(0, MAX_PATH - 1 - dir_.path().size()))},
  };
  EXPECT_GE(expect_search_answers(cases), 1);
}

// Here the search's answer is not kept: it would be the size of some other
// file whose name matches the pattern.
TEST_F(DiskFileSizeSearchTest, WildcardsFindNothing) {
  for (const std::string& path : {file("fiv?"), file("fiv>"), verbatim(file("fi*"))}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(search_oracle(path), 5u) << "the search matches \"five\"";
    EXPECT_EQ(disk_file_size(path), no_file_size);
  }
}

// Relative paths resolve against the current directory in both calls.
TEST_F(DiskFileSizeSearchTest, RelativePaths) {
  char previous[MAX_PATH] = {};
  ASSERT_GT(::GetCurrentDirectoryA(MAX_PATH, previous), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryA(dir_.path().c_str()));
  const std::string drive = dir_.path().substr(0, 2);  // "C:"
  const std::vector<search_case> cases = {
      {"name alone", "five"},
      {"dot component", ".\\five"},
      {"subdirectory", "sub\\inner"},
      {"drive-relative", drive + "five"},
      {"current directory", "."},
      {"missing", "none"},
  };
  const int found = expect_search_answers(cases);
  ::SetCurrentDirectoryA(previous);
  EXPECT_GE(found, 3);
}

// A file that another handle deleted while it is still open: Windows keeps the
// name until the last handle closes (before its POSIX-style deletion), and
// refuses to open it meanwhile.
TEST_F(DiskFileSizeSearchTest, FileDeletedWhileOpen) {
  const std::string path = file("doomed");
  ASSERT_TRUE(write_file(path, "12"));
  HANDLE open = ::CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::DeleteFileA(path.c_str()));
  expect_search_answers({{"deleted while open", path}});
  ::CloseHandle(open);
  expect_search_answers({{"deleted and closed", path}});
}

// args: the file, the "writing" signal, the "stop" signal. Creates the file
// without sharing it, writes 1000 bytes, signals, and holds it open until
// told to stop.
VELMORA_CHILD_ROLE(write_without_sharing) {
  if (args.size() != 3) return 2;
  HANDLE file = ::CreateFileA(args[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 10;
  const std::string bytes(1000, 'w');
  DWORD written = 0;
  if (!::WriteFile(file, bytes.data(), 1000, &written, nullptr) || written != 1000) return 11;
  if (!write_file(args[1], "writing")) return 12;
  const bool told = wait_until_exists(args[2]);
  ::CloseHandle(file);
  return told ? 0 : 13;
}

TEST_F(DiskFileSizeSearchTest, FileHeldByAWriterThatSharesNothing) {
  const std::string path = file("held");
  ASSERT_TRUE(write_file(path, "old"));
  child_process writer = child_process::start_role(
      "write_without_sharing", {path, file("writing"), file("stop")});
  ASSERT_TRUE(writer.valid());
  ASSERT_TRUE(wait_until_exists(file("writing")));
  EXPECT_EQ(expect_search_answers({{"held by a writer", path}}), 1);
  ASSERT_TRUE(write_file(file("stop"), "stop"));
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(expect_search_answers({{"after the writer closed it", path}}), 1);
}

}  // namespace
}  // namespace velmora::platform
