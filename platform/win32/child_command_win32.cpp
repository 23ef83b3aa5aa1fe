// A filter program, Windows backend: CreateProcessA with two anonymous pipes
// for its standard input and output; a thread writes the input while this
// one reads the output.
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_command.h"
#include "platform/system_error.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

using win32::scoped_kernel_handle;

// One argument as the C runtime's parser reads it back: in quotes when it
// holds a space, a tab or a quote, or is empty; backslashes doubled where
// they come before a quote.
void append_quoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

// A pipe whose `child` end the child inherits and whose other end it does not.
bool make_pipe(scoped_kernel_handle& read_end, scoped_kernel_handle& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &inherit, 0)) return false;
  read_end.reset(r);
  write_end.reset(w);
  return ::SetHandleInformation(child_reads ? write_end.get() : read_end.get(), HANDLE_FLAG_INHERIT,
                                0) != FALSE;
}

}  // namespace

std::string command_line_of(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += ' ';
    append_quoted(line, argument);
  }
  return line;
}

command_run run_filter(const std::vector<std::string>& command, const std::string& input) {
  command_run run;
  if (command.empty()) {
    run.error = "no command given";
    return run;
  }
  scoped_kernel_handle child_in, our_in, our_out, child_out;
  if (!make_pipe(child_in, our_in, true) || !make_pipe(our_out, child_out, false)) {
    run.error = "CreatePipe: " + last_error_text();
    return run;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in.get();
  startup.hStdOutput = child_out.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::string line = command_line_of(command);
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    run.error = command[0] + ": " + last_error_text();
    return run;
  }
  const scoped_kernel_handle child(process.hProcess);
  ::CloseHandle(process.hThread);
  child_in.reset();
  child_out.reset();
  run.started = true;

  std::thread writer([&our_in, &input] {
    std::size_t written = 0;
    while (written < input.size()) {
      const DWORD piece =
          static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1 << 16));
      DWORD put = 0;
      // A child that stopped reading breaks the pipe: it gets no more.
      if (!::WriteFile(our_in.get(), input.data() + written, piece, &put, nullptr) || put == 0)
        break;
      written += put;
    }
    our_in.reset();
  });
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(our_out.get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    run.output.append(buffer, got);
  }
  writer.join();
  ::WaitForSingleObject(child.get(), INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(child.get(), &code)) run.exit_code = static_cast<int>(code);
  return run;
}

}  // namespace velmora::platform
