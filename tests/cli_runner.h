// Running the built zorvane-cli in a child process for end-to-end tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::testing {

struct CliResult {
  /// The exit status, or 128 + the signal number when a signal ended it.
  int status = -1;
  std::string out;
  /// Standard error; with `stderr_on_terminal`, what the terminal received.
  std::string err;
};

struct CliOptions {
  /// Run as the unprivileged user "nobody" when the tests run as root, so
  /// that permissions apply; as the current user otherwise.
  bool unprivileged = false;
  /// Give the child a pseudo-terminal as standard error.
  bool stderr_on_terminal = false;
  /// A file-size limit (RLIMIT_FSIZE) for the child.
  std::optional<long> file_size_limit;
  /// The program to run; the built zorvane-cli by default.
  std::filesystem::path program;
};

/// Runs the program with `args`, feeding it `input` on standard input, and
/// waits for it.
CliResult RunCli(const std::vector<std::string>& args, std::string_view input = {},
                 const CliOptions& options = {});

/// Whether RunCli with `unprivileged` switches user (the tests run as root).
bool SwitchesUser();

/// Hands `path` and everything below it to the user an unprivileged run uses,
/// so that such a run may read and replace the files there.
void GiveToUnprivilegedUser(const std::filesystem::path& path);

}  // namespace zorvane::testing
