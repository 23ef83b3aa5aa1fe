// disk_file_size on Windows answers from an attribute query where it can and
// from the directory search elsewhere; either way its answer must be the
// search's, except at the spellings that the system's path rules take to an
// entry of another name or to a device, where it finds nothing. Each case
// here asks FindFirstFileA itself, on real files, and compares. ctest runs
// these tests once more under code page 932 (VELMORA_EXPECT_CODE_PAGE says
// which page the run is for).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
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

// What the directory search finds at `path`.
std::uint64_t search_oracle(const std::string& path) {
  WIN32_FIND_DATAA found = {};
  HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return no_file_size;
  ::FindClose(search);
  return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

// The system's own rule for devices, in the version that runs: the full path
// of a device's name is "\\.\<device>" (on Windows 11 "NUL.txt" is a file
// again; before, it is NUL).
bool system_takes_for_device(const std::string& path) {
  char full[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length > 4 && length < MAX_PATH && std::string(full, 4) == "\\\\.\\";
}

std::string describe(std::uint64_t size) {
  return size == no_file_size ? std::string("nothing") : std::to_string(size);
}

enum class answer {
  search,                // the search's answer
  nothing,               // a spelling of another entry, or of a device
  search_unless_device,  // nothing where the system takes it for a device
};

struct search_case {
  std::string name;
  std::string path;
  answer expected = answer::search;
};

struct answers {
  int found = 0;    // cases where disk_file_size found an entry
  int refused = 0;  // cases where it found nothing while the search found one
};

// Compares every case and counts, so that a caller can tell that the files
// were there to be found (and to be refused).
answers expect_answers(const std::vector<search_case>& cases) {
  answers counted;
  for (const search_case& c : cases) {
    const std::uint64_t searched = search_oracle(c.path);
    const bool device =
        c.expected == answer::search_unless_device && system_takes_for_device(c.path);
    const std::uint64_t expected =
        c.expected == answer::nothing || device ? no_file_size : searched;
    SCOPED_TRACE(c.name + ": \"" + c.path + "\", the search finds " + describe(searched) +
                 (device ? ", the system takes it for a device" : ""));
    const std::uint64_t got = disk_file_size(c.path);
    EXPECT_EQ(describe(got), describe(expected));
    counted.found += got != no_file_size ? 1 : 0;
    counted.refused += got == no_file_size && searched != no_file_size ? 1 : 0;
  }
  return counted;
}

// The verbatim form, which skips the path rules: how the tests make names
// that the ordinary form cannot (a trailing dot, a device name).
std::string verbatim(const std::string& path) { return "\\\\?\\" + path; }

// Through the ANSI call itself, in the code page of this run (the C++
// streams do not pass every byte string on as it is).
bool make_file(const std::string& path, DWORD size) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string bytes(size, 'v');
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), size, &written, nullptr);
  ::CloseHandle(file);
  return ok && written == size;
}

bool make_file_verbatim(const std::string& path, DWORD size) {
  return make_file(verbatim(path), size);
}

// Whether the code page of the file calls has double-byte characters (932:
// 0x81 leads one).
bool double_byte_code_page() { return ::IsDBCSLeadByte(0x81) != FALSE; }

// A name outside ASCII in this code page, and the same name in upper case:
// "caf\xe9" in a single-byte page, full-width "ab" in a double-byte one
// (where 0xE9 would lead a character that the name does not finish).
std::pair<std::string, std::string> name_outside_ascii() {
  if (double_byte_code_page()) return {"\x82\x81\x82\x82", "\x82\x60\x82\x61"};
  return {"caf\xe9", "CAF\xc9"};
}

// A directory of real files: "five" (5 bytes), "abc.txt" (7),
// "longfilename.text" (9, which has a short name), a name outside ASCII (6),
// "attrs" (3, read-only, hidden and system), "NULL" (4) and "COM10" (10),
// which name no device, the directory "sub" holding "inner" (4), and where
// the file system lets a verbatim path make them, "dot." (2), "NUL.txt" (8)
// and "COM1" (1).
class DiskFileSizeSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(write_file(file("five"), "12345"));
    ASSERT_TRUE(write_file(file("abc.txt"), "1234567"));
    ASSERT_TRUE(write_file(file("longfilename.text"), "123456789"));
    ASSERT_TRUE(make_file(file(name_outside_ascii().first), 6));
    ASSERT_TRUE(write_file(file("attrs"), "123"));
    ASSERT_TRUE(write_file(file("NULL"), "1234"));
    ASSERT_TRUE(write_file(file("COM10"), "1234567890"));
    ASSERT_TRUE(::SetFileAttributesA(file("attrs").c_str(), FILE_ATTRIBUTE_READONLY |
                                                                FILE_ATTRIBUTE_HIDDEN |
                                                                FILE_ATTRIBUTE_SYSTEM));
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
  bool made(const std::string& name) const {
    for (const std::string& m : made_) {
      if (m == name) return true;
    }
    return false;
  }

  temp_dir dir_;
  const std::vector<std::pair<std::string, DWORD>> verbatim_files_ = {
      {"dot.", 2}, {"NUL.txt", 8}, {"COM1", 1}};
  std::vector<std::string> made_;
};

TEST_F(DiskFileSizeSearchTest, PlainNamesAndLetterCase) {
  const auto [outside_ascii, outside_ascii_upper] = name_outside_ascii();
  const std::vector<search_case> cases = {
      {"file", file("five")},
      {"upper case", file("FIVE")},
      {"mixed case", file("fIvE")},
      {"extension", file("abc.txt")},
      {"extension in upper case", file("ABC.TXT")},
      {"without the extension", file("abc")},
      {"name outside ASCII", file(outside_ascii)},
      {"name outside ASCII in upper case", file(outside_ascii_upper)},
      {"attributes set", file("attrs")},
      {"in a subdirectory", file("sub\\inner")},
      {"forward slash", file("sub/inner")},
      {"missing", file("none")},
      {"missing directory", file("nodir\\none")},
      {"a file taken for a directory", file("five\\none")},
  };
  EXPECT_EQ(expect_answers(cases).found, 10);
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
  EXPECT_GE(expect_answers(cases).found, 3) << "the directory in both cases and the test directory";
}

// The path rules trim a component's trailing dots and spaces: such a path
// reaches the entry without them, never one of its own name.
TEST_F(DiskFileSizeSearchTest, TrailingDotsAndSpacesNameAnotherEntry) {
  const std::vector<search_case> cases = {
      {"dot", file("five."), answer::nothing},
      {"two dots", file("five.."), answer::nothing},
      {"space", file("five "), answer::nothing},
      {"dot and space", file("five. ."), answer::nothing},
      {"dot then separator", file("five.\\"), answer::nothing},
      {"extension with a dot", file("abc.txt."), answer::nothing},
      {"directory with a dot", file("sub.\\inner"), answer::nothing},
      {"directory with a space", file("sub \\inner"), answer::nothing},
      {"directory with two dots", file("sub..\\inner"), answer::nothing},
      {"a file whose name ends in a dot", file("dot."), answer::nothing},
      {"that file without its dot", file("dot")},
  };
  ASSERT_TRUE(made("dot.")) << "the file that only a verbatim path names";
  EXPECT_GE(expect_answers(cases).refused, 5) << "the search finds \"five\" and \"abc.txt\" there";
}

// No entry is named "." or "..": every spelling resolves them alike, and the
// search's answer stays.
TEST_F(DiskFileSizeSearchTest, RelativeComponentsResolveAsTheSearchDoes) {
  const std::vector<search_case> cases = {
      {"parent component", file("sub\\..\\five")},
      {"parent component, forward slashes", file("sub/../five")},
      {"parent of a missing directory", file("nodir\\..\\five")},
      {"current component", file(".\\five")},
      {"ends in a current component", file("five\\.")},
      {"directory then current component", file("sub\\.")},
      {"directory then parent component", file("sub\\..")},
  };
  EXPECT_GE(expect_answers(cases).found, 5);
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
  EXPECT_GE(expect_answers(cases).found, 1);
}

TEST_F(DiskFileSizeSearchTest, DeviceNames) {
  const std::vector<search_case> cases = {
      {"NUL", file("NUL"), answer::nothing},
      {"nul", file("nul"), answer::nothing},
      {"NUL with a colon", file("NUL:"), answer::nothing},
      {"CON", file("CON"), answer::nothing},
      {"PRN", file("PRN"), answer::nothing},
      {"COM1, also a file made verbatim", file("COM1"), answer::nothing},
      {"LPT1", file("LPT1"), answer::nothing},
      {"NUL alone", "NUL", answer::nothing},
      {"NUL with an extension, also a file made verbatim", file("NUL.txt"),
       answer::search_unless_device},
      {"nul with an extension", file("nul.txt"), answer::search_unless_device},
      {"NUL, a space, an extension", file("NUL .txt"), answer::search_unless_device},
      {"AUX with an extension", file("aux.c"), answer::search_unless_device},
      {"COM1 with an extension", file("com1.log"), answer::search_unless_device},
      {"COM0", file("COM0"), answer::search_unless_device},
      {"COM with a superscript one", file("COM\xb9"), answer::search_unless_device},
      {"CONIN$", file("CONIN$"), answer::search_unless_device},
      {"CONOUT$", file("conout$"), answer::search_unless_device},
      {"not a device: NULL", file("NULL")},
      {"not a device: COM10", file("COM10")},
      {"a device name as a directory", file("NUL\\five")},
  };
  ASSERT_TRUE(made("NUL.txt") && made("COM1")) << "the files that only a verbatim path names";
  const answers counted = expect_answers(cases);
  EXPECT_GE(counted.found, 2) << "NULL and COM10 are files (and NUL.txt where it is no device)";
  EXPECT_GE(counted.refused, 5) << "the search reports an entry for a device";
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
  EXPECT_GE(expect_answers(cases).found, 1);
}

// Bytes that are no text in the code page of the file calls: the system
// drops or replaces them, and the path reaches another entry. In a
// double-byte code page a name's second byte may be a backslash's, which is
// no separator there.
TEST_F(DiskFileSizeSearchTest, BytesOfTheCodePage) {
  if (const char* expected = std::getenv("VELMORA_EXPECT_CODE_PAGE")) {
    ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected))) << "the run's code page";
  }
  std::vector<search_case> cases;
  answers least;
  if (double_byte_code_page()) {
    ASSERT_TRUE(make_file(file("\x83\x5c.bin"), 3));  // KATAKANA SO, then ".bin"
    cases = {
        {"a lone lead byte at the end", file("five\x81"), answer::nothing},
        {"the same after a parent component", file("sub\\..\\five\x81"), answer::nothing},
        {"a lead byte, then a space", file("five\x81 "), answer::nothing},
        {"a lead byte before a byte that cannot follow it", file("fi\x81\x7fve"), answer::nothing},
        {"a lead byte at the end of a directory's name", file("sub\x81/inner"), answer::nothing},
        {"a name whose second byte is a backslash's", file("\x83\x5c.bin")},
        {"that name in a directory that does not exist", file("nodir\\\x83\x5c.bin")},
    };
    least.found = 1;
    least.refused = 2;  // the search takes "five\x81" for "five"
  } else {
    cases = {
        {"a byte above 0x7F at the end", file("five\x81")},
        {"a byte above 0x7F, then a space", file("five\x81 "), answer::nothing},
        {"name outside ASCII", file(name_outside_ascii().first)},
    };
    least.found = 1;
  }
  const answers counted = expect_answers(cases);
  EXPECT_GE(counted.found, least.found);
  EXPECT_GE(counted.refused, least.refused);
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
      {"name alone", "five"},         {"dot component", ".\\five"},
      {"subdirectory", "sub\\inner"}, {"drive-relative", drive + "five"},
      {"current directory", "."},     {"missing", "none"},
  };
  const int found = expect_answers(cases).found;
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
  expect_answers({{"deleted while open", path}});
  ::CloseHandle(open);
  expect_answers({{"deleted and closed", path}});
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
  child_process writer =
      child_process::start_role("write_without_sharing", {path, file("writing"), file("stop")});
  ASSERT_TRUE(writer.valid());
  ASSERT_TRUE(wait_until_exists(file("writing")));
  EXPECT_EQ(expect_answers({{"held by a writer", path}}).found, 1);
  ASSERT_TRUE(write_file(file("stop"), "stop"));
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(expect_answers({{"after the writer closed it", path}}).found, 1);
}

}  // namespace
}  // namespace velmora::platform
