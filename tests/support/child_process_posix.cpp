// child_process on POSIX: posix_spawn, waitpid, SIGKILL.
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "tests/support/child_process.h"

extern char** environ;

namespace velmora::test_support {

child_process child_process::start(const std::string& program,
                                   const std::vector<std::string>& arguments) {
  std::vector<std::string> strings;
  strings.push_back(program);
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  child_process child;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return child;
  child.native_ = pid;
  return child;
}

int child_process::wait() {
  if (!valid()) return no_exit_code;
  if (ended_) return exit_code_;
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(static_cast<pid_t>(native_), &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return no_exit_code;
  ended_ = true;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) exit_code_ = 128 + WTERMSIG(status);
  return exit_code_;
}

std::uint32_t child_process::id() const {
  return valid() ? static_cast<std::uint32_t>(native_) : 0u;
}

bool child_process::kill() {
  if (!valid() || ended_) return false;
  return ::kill(static_cast<pid_t>(native_), SIGKILL) == 0;
}

void child_process::reset() noexcept {
  if (!valid()) return;
  if (!ended_) {
    kill();
    wait();
  }
  native_ = 0;
  ended_ = false;
  exit_code_ = no_exit_code;
}

std::string self_executable() {
  char buffer[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace velmora::test_support
