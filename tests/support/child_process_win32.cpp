// child_process on Windows: CreateProcessA, WaitForSingleObject,
// TerminateProcess.
#include <windows.h>

#include "tests/support/child_process.h"

#include "platform/child_command.h"

namespace velmora::test_support {

namespace {

HANDLE process_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

child_process child_process::start(const std::string& program,
                                   const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string line = platform::command_line_of(command);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  child_process child;
  if (!::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return child;
  }
  ::CloseHandle(info.hThread);
  child.native_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  return child;
}

int child_process::wait() {
  if (!valid()) return no_exit_code;
  if (ended_) return exit_code_;
  if (::WaitForSingleObject(process_of(native_), INFINITE) != WAIT_OBJECT_0) return no_exit_code;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_of(native_), &code)) return no_exit_code;
  ended_ = true;
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

std::uint32_t child_process::id() const {
  return valid() ? static_cast<std::uint32_t>(::GetProcessId(reinterpret_cast<HANDLE>(native_)))
                 : 0u;
}

bool child_process::kill() {
  if (!valid() || ended_) return false;
  return ::TerminateProcess(process_of(native_), killed_exit_code) != FALSE;
}

void child_process::reset() noexcept {
  if (!valid()) return;
  if (!ended_) {
    kill();
    wait();
  }
  ::CloseHandle(process_of(native_));
  native_ = 0;
  ended_ = false;
  exit_code_ = no_exit_code;
}

std::string self_executable() {
  char buffer[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(buffer, length);
}

}  // namespace velmora::test_support
