// A filter program, POSIX backend: posix_spawnp with the child's standard
// input on one end of a socket pair (so that a write to a child that stopped
// reading fails with EPIPE instead of raising SIGPIPE: MSG_NOSIGNAL) and its
// standard output on a pipe, both served by one poll loop.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/child_command.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"
#include "platform/system_error.h"

extern char** environ;

namespace velmora::platform {

namespace {

using posix::retry_interrupted;
using posix::scoped_fd;

// What failed, and why in the system's words.
std::string failure_of(const char* what) { return std::string(what) + ": " + errno_text(errno); }

// The child's end of each channel, and ours.
struct channels {
  scoped_fd child_in, our_in;    // the child reads child_in; we write our_in
  scoped_fd our_out, child_out;  // the child writes child_out; we read our_out
};

bool make_channels(channels& c, std::string& error) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    error = failure_of("socketpair");
    return false;
  }
  c.child_in.reset(in[0]);
  c.our_in.reset(in[1]);
  // The child must read to its end: our side is shut for reading.
  ::shutdown(c.our_in.get(), SHUT_RD);
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = failure_of("pipe");
    return false;
  }
  c.our_out.reset(out[0]);
  c.child_out.reset(out[1]);
  return true;
}

bool spawn(const std::vector<std::string>& command, channels& c, pid_t& pid, std::string& error) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    error = "cannot prepare the child's standard streams";
    return false;
  }
  ::posix_spawn_file_actions_adddup2(&actions, c.child_in.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, c.child_out.get(), STDOUT_FILENO);
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = command[0] + ": " + errno_text(rc);
    return false;
  }
  c.child_in.reset();
  c.child_out.reset();
  return true;
}

// Writes `input` and reads the output until the child closed it.
void exchange(channels& c, const std::string& input, std::string& output) {
  std::size_t written = 0;
  if (input.empty()) c.our_in.reset();
  char buffer[1 << 16];
  while (c.our_out.valid()) {
    pollfd fds[2] = {{c.our_out.get(), POLLIN, 0}, {c.our_in.get(), POLLOUT, 0}};
    const nfds_t count = c.our_in.valid() ? 2 : 1;
    if (retry_interrupted([&] { return ::poll(fds, count, -1); }) < 0) return;
    if (count == 2 && fds[1].revents != 0) {
      const ssize_t put = ::send(c.our_in.get(), input.data() + written, input.size() - written,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) written += static_cast<std::size_t>(put);
      // Done, or the child stopped reading (EPIPE): it gets no more.
      if (written == input.size() || (put < 0 && errno != EAGAIN && errno != EINTR))
        c.our_in.reset();
    }
    if (fds[0].revents != 0) {
      const ssize_t got =
          retry_interrupted([&] { return ::read(c.our_out.get(), buffer, sizeof buffer); });
      if (got <= 0) {
        c.our_out.reset();
      } else {
        output.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

}  // namespace

command_run run_filter(const std::vector<std::string>& command, const std::string& input) {
  command_run run;
  if (command.empty()) {
    run.error = "no command given";
    return run;
  }
  channels c;
  pid_t pid = -1;
  if (!make_channels(c, run.error) || !spawn(command, c, pid, run.error)) return run;
  run.started = true;
  exchange(c, input, run.output);
  c.our_in.reset();  // a child that still reads sees the end of its input
  int status = 0;
  if (retry_interrupted([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    run.error = failure_of("waitpid");
    return run;
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace velmora::platform
