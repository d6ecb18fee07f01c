// Child processes for tests: resource limits, and the unprivileged user that
// makes file rights bind even though the tests run as root in CI.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zorvane::testing {

/// What a child process runs under.
struct ChildLimits {
  std::optional<rlim_t> file_size = std::nullopt;      ///< RLIMIT_FSIZE, bytes
  std::optional<rlim_t> open_files = std::nullopt;     ///< RLIMIT_NOFILE
  std::optional<rlim_t> address_space = std::nullopt;  ///< RLIMIT_AS, bytes
  bool unprivileged = false;                           ///< as "nobody" when the tests run as root
};

/// The user and group an unprivileged child runs as.
struct UserIds {
  uid_t uid = 0;
  gid_t gid = 0;
};

/// Whether `unprivileged` switches user: the tests run as root.
bool SwitchesUser();

/// The ids of "nobody". Look them up before forking: the child may only make
/// async-signal-safe calls.
UserIds UnprivilegedIds();

/// Whether a child under `limits` runs as another user: it asks to be
/// unprivileged, and SwitchesUser().
bool RunsAsAnotherUser(const ChildLimits& limits);

/// The ids a child under `limits` switches to: UnprivilegedIds() when it runs
/// as another user, zeros (unused) otherwise. Call before forking.
UserIds ChildIds(const ChildLimits& limits);

/// Whether ApplyInChild has anything to do for `limits`: a limit to set or a
/// user to switch to. Without, a child needs no code of its own before exec.
bool AppliesAnything(const ChildLimits& limits);

/// In a child just forked: applies `limits`, switching to `ids` when asked and
/// SwitchesUser(). Returns false when that fails. Async-signal-safe.
bool ApplyInChild(const ChildLimits& limits, UserIds ids);

/// Hands `path` and everything below it to the unprivileged user, so that such
/// a child may read and replace the files there.
void GiveToUnprivilegedUser(const std::filesystem::path& path);

/// Runs `body` in a forked child under `limits` and returns the text it
/// returned, or how the child ended when it did not return.
std::string InChild(const ChildLimits& limits, const std::function<std::string()>& body);

}  // namespace zorvane::testing
