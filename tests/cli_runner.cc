#include "tests/cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/temp_dir.h"

namespace zorvane::testing {
namespace fs = std::filesystem;
namespace {

// The built program, or for an unprivileged run a copy in a folder that user
// may enter: the build tree can lie where only root may go.
fs::path ProgramFor(const CliOptions& options) {
  if (!options.program.empty()) return options.program;
  const fs::path built = CliProgram();
  if (!RunsAsAnotherUser(options.limits)) return built;
  static const TempDir folder;
  static const fs::path copy = [] {
    const fs::path path = folder.path() / "zorvane-cli";
    fs::copy_file(CliProgram(), path);
    fs::permissions(folder.path(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    return path;
  }();
  return copy;
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

// The program to run, and its argument vector.
struct Command {
  std::vector<std::string> strings;
  std::vector<char*> argv;
};

Command MakeCommand(const std::vector<std::string>& args, const CliOptions& options) {
  Command command;
  command.strings.push_back(ProgramFor(options).string());
  command.strings.insert(command.strings.end(), args.begin(), args.end());
  for (std::string& arg : command.strings) command.argv.push_back(arg.data());
  command.argv.push_back(nullptr);
  return command;
}

// Starts the program with `in`, `out` and `err` as its standard streams and
// SIGXFSZ at its default, as a shell would. Spawning copies nothing of this
// process; a fork copies the page tables of its memory, which for a test
// program under the sanitizers was most of the cost of each run.
pid_t Spawn(const Command& command, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, command.argv[0], &actions, &attributes, command.argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    Fail("posix_spawn");
  }
  return pid;
}

// The same, under `limits`, which the child applies itself between fork and
// exec.
pid_t ForkUnderLimits(const Command& command, const ChildLimits& limits, int in, int out, int err) {
  const UserIds ids = ChildIds(limits);  // not async-signal-safe: before the fork
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    signal(SIGXFSZ, SIG_DFL);
    if (!ApplyInChild(limits, ids)) _exit(126);
    execv(command.argv[0], command.argv.data());
    _exit(127);
  }
  return pid;
}

pid_t StartChild(const Command& command, const CliOptions& options, int in, int out, int err) {
  if (!AppliesAnything(options.limits)) return Spawn(command, in, out, err);
  return ForkUnderLimits(command, options.limits, in, out, err);
}

// A pseudo-terminal of 80 columns: its controlling side and the side a
// child uses as a terminal.
void OpenTerminal(int& master, int& slave) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("pty");
  slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fail("pty slave");
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ioctl(slave, TIOCSWINSZ, &size);
}

}  // namespace

fs::path CliProgram() { return ZORVANE_CLI; }

CliResult RunCli(const std::vector<std::string>& args, std::string_view input,
                 const CliOptions& options) {
  const Command command = MakeCommand(args, options);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) Fail("pipe");
  if (options.stdin_on_terminal) {
    OpenTerminal(in_pipe[1], in_pipe[0]);
    // Typed input is not echoed back into the terminal's output.
    termios modes{};
    tcgetattr(in_pipe[0], &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(in_pipe[0], TCSANOW, &modes);
  } else if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    Fail("pipe");
  }
  if (options.stderr_on_terminal) {
    OpenTerminal(err_pipe[0], err_pipe[1]);
  } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    Fail("pipe");
  }

  const pid_t pid = StartChild(command, options, in_pipe[0], out_pipe[1], err_pipe[1]);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // A closed reader must show as EPIPE here, not end the test.
  signal(SIGPIPE, SIG_IGN);
  CliResult result;
  std::size_t written = 0;
  pollfd fds[3] = {{in_pipe[1], POLLOUT, 0}, {out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[3] = {nullptr, &result.out, &result.err};
  // A terminal stays open until the child ends: closing it would end the
  // input by itself.
  const int terminal_in = options.stdin_on_terminal ? in_pipe[1] : -1;
  if (input.empty()) {
    if (terminal_in < 0) close(in_pipe[1]);
    fds[0].fd = -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + options.timeout;
  bool signal_due = options.signal != 0;
  while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (signal_due &&
        (options.signal_when ? options.signal_when() : now >= start + options.signal_after)) {
      kill(pid, options.signal);
      signal_due = false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (signal_due) {
      left = std::min(left, options.signal_when ? std::chrono::milliseconds(1)
                                                : std::chrono::ceil<std::chrono::milliseconds>(
                                                      start + options.signal_after - now));
    }
    if (now >= deadline) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      for (pollfd& fd : fds) {
        if (fd.fd >= 0 && fd.fd != terminal_in) close(fd.fd);
        fd.fd = -1;
      }
      break;
    }
    if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
      const ssize_t n = write(fds[0].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        if (fds[0].fd != terminal_in) close(fds[0].fd);
        fds[0].fd = -1;
      }
    }
    for (int i = 1; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // A pseudo-terminal reports EIO once the child's end is closed.
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (terminal_in >= 0) close(terminal_in);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

pid_t StartCli(const std::vector<std::string>& args, const CliOptions& options) {
  const Command command = MakeCommand(args, options);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) Fail("open /dev/null");
  const pid_t pid = StartChild(command, options, null, null, null);
  close(null);
  return pid;
}

}  // namespace zorvane::testing
