// Another process, started by a test: this test executable in a child role
// (see child_role.h) or any other program. Windows: CreateProcessA;
// POSIX: posix_spawn. The child inherits the standard streams.
#ifndef VELMORA_TESTS_SUPPORT_CHILD_PROCESS_H
#define VELMORA_TESTS_SUPPORT_CHILD_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_role.h"

namespace velmora::test_support {

class child_process {
 public:
  // What wait() gives for a process that kill() ended, on both systems
  // (128 + SIGKILL, as a shell reports it).
  static constexpr int killed_exit_code = 137;
  // What wait() gives when there is no process.
  static constexpr int no_exit_code = -1;

  child_process() noexcept = default;
  child_process(child_process&& other) noexcept;
  child_process& operator=(child_process&& other) noexcept;
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  // Kills a child that is still running and waits for it, so no test leaves
  // a process behind.
  ~child_process();

  // Starts `program` with `arguments` (they become argv[1...]). The result is
  // not valid() when the process could not be started.
  static child_process start(const std::string& program, const std::vector<std::string>& arguments);

  // Starts this test executable in `role`.
  static child_process start_role(const std::string& role,
                                  const std::vector<std::string>& arguments);

  bool valid() const noexcept { return native_ != 0; }

  // The system's id of the process (0 when there is none).
  std::uint32_t id() const;

  // Waits for the process to end and gives its exit code; a POSIX process that
  // a signal ended gives 128 + the signal number. Later calls give the same.
  int wait();

  // Ends the process at once, wherever it is. Returns false when it could not.
  bool kill();

 private:
  void reset() noexcept;

  std::intptr_t native_ = 0;  // a pid (POSIX) or a process HANDLE (Windows)
  bool ended_ = false;
  int exit_code_ = no_exit_code;
};

// The full path of the running test executable.
std::string self_executable();

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_CHILD_PROCESS_H
