/*
 * Runs a function in a forked child under resource limits and, when started as root, as the user
 * nobody. InChild finds the user's ids before the fork, the child applies the limits and then
 * drops root, and the function's string returns through a pipe. GiveToUnprivilegedUser hands over
 * files such a child must own.
 */
#include "tests/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zorvane::testing {
namespace fs = std::filesystem;

bool SwitchesUser() { return geteuid() == 0; }

UserIds UnprivilegedIds() {
  const passwd* user = getpwnam("nobody");
  if (user == nullptr) throw std::runtime_error("no user nobody");
  return {user->pw_uid, user->pw_gid};
}

bool RunsAsAnotherUser(const ChildLimits& limits) { return limits.unprivileged && SwitchesUser(); }

UserIds ChildIds(const ChildLimits& limits) {
  return RunsAsAnotherUser(limits) ? UnprivilegedIds() : UserIds{};
}

bool AppliesAnything(const ChildLimits& limits) {
  return limits.file_size || limits.open_files || limits.address_space || RunsAsAnotherUser(limits);
}

bool ApplyInChild(const ChildLimits& limits, UserIds ids) {
  const auto set = [](int resource, std::optional<rlim_t> value) {
    // Soft and hard limit get the same value, so an unprivileged body cannot raise it again.
    const rlimit limit{value.value_or(0), value.value_or(0)};
    return !value || setrlimit(resource, &limit) == 0;
  };
  if (!set(RLIMIT_FSIZE, limits.file_size) || !set(RLIMIT_NOFILE, limits.open_files) ||
      !set(RLIMIT_AS, limits.address_space))
    return false;
  if (!RunsAsAnotherUser(limits)) return true;
  // The user id goes last: once root is given up, the groups can no longer be changed.
  return setgroups(0, nullptr) == 0 && setgid(ids.gid) == 0 && setuid(ids.uid) == 0;
}

void GiveToUnprivilegedUser(const fs::path& path) {
  if (!SwitchesUser()) return;
  const UserIds ids = UnprivilegedIds();
  const auto give = [&](const fs::path& p) {
    if (lchown(p.c_str(), ids.uid, ids.gid) != 0)
      throw std::runtime_error("lchown " + p.string() + ": " + std::to_string(errno));
  };
  give(path);
  // A link to a folder is not followed; only the link itself changes owner.
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

std::string InChild(const ChildLimits& limits, const std::function<std::string()>& body) {
  const UserIds ids = ChildIds(limits);
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string result = ApplyInChild(limits, ids) ? body() : "limits not applied";
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Skips exit handlers and the flushing of stdio buffers copied from the parent.
    _exit(0);
  }
  // While the parent holds this end open, its read never sees the end of the pipe.
  close(fds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  // Waiting before reading could hang: a child with more output than the pipe holds blocks in
  // write.
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return result;
}

}  // namespace zorvane::testing
