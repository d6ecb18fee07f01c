// git started with posix_spawnp, its standard output read from a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "cli/git_command.h"
#include "platform/error_text.h"
#include "platform/posix_io.h"

// POSIX leaves the declaration to the program.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace zorvane {
namespace {

std::string GitNotStarted(const std::string& reason) { return "git を起動できません。 " + reason; }

}  // namespace

// Output is read to its end before waitpid: waiting first could hang forever, with git blocked on
// a full pipe. The parent's own write end must be closed before the reads, or they would never see
// the end.
GitOutput RunGit(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  std::string program = "git";
  argv.push_back(program.data());
  // argv needs writable char pointers, so it points into these copies, which must stay unchanged
  // until the spawn returns.
  std::vector<std::string> owned(args);
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error(GitNotStarted(SystemErrorText(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order added, so the write end is duplicated before
  // it is closed.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  // git keeps no other end of the pipe open, so that its exit ends the reads.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error(GitNotStarted(SystemErrorText(spawned)));
  }
  GitOutput output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = Retried([&] { return ::read(pipe_fds[0], buffer, sizeof buffer); });
    if (got <= 0) break;
    output.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  Retried([&] { return ::waitpid(pid, &status, 0); });
  // A git killed by a signal has no exit status; it gets 128 plus the signal number, as in shells:
  // SIGKILL (9) gives 137.
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return output;
}

}  // namespace zorvane
