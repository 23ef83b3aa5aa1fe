// Windows test programs, for scripts/wine-run: when the program's tests have
// ended, their outcome is written to the file that VELMORA_EXIT_STATUS_FILE
// names, so that a crash of Wine itself after that point (below) does not
// turn a finished run into a failed one.
//
// GoogleTest's Windows port starts a watcher thread for every thread that
// gets one of its thread-local values (the main thread among them), and
// leaves it running when the program ends. Under heavy load that thread can
// still be starting when the process exits, and Wine 8 then crashes in its
// own signal handler while it ends the half-started thread: the process dies
// of SIGSEGV after "[  PASSED  ]", outside any code of the program's.
//
// Every test program built by velmora_add_test carries this file; it writes
// nothing unless wine-run asked for it, and child processes that a test
// starts do not inherit the request.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

class exit_status_note final : public testing::EmptyTestEventListener {
 public:
  explicit exit_status_note(std::string path) : path_(std::move(path)) {}

  // What gtest's main and RUN_ALL_TESTS give: 0 when every test passed.
  void OnTestProgramEnd(const testing::UnitTest& unit_test) override {
    if (std::FILE* file = std::fopen(path_.c_str(), "w")) {
      std::fprintf(file, "%d\n", unit_test.Passed() ? 0 : 1);
      std::fclose(file);
    }
  }

 private:
  std::string path_;
};

bool install() {
  const char* path = std::getenv("VELMORA_EXIT_STATUS_FILE");
  if (path == nullptr || *path == '\0') return false;
  testing::UnitTest::GetInstance()->listeners().Append(new exit_status_note(path));
  _putenv("VELMORA_EXIT_STATUS_FILE=");  // not for the test's own child processes
  return true;
}

const bool installed = install();

}  // namespace
