// Running the built zorvane-cli in a child process for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/child_process.h"

namespace zorvane::testing {

struct CliResult {
  /// The exit status, or 128 + the signal number when a signal ended it.
  int status = -1;
  /// The run took longer than its timeout and was killed.
  bool timed_out = false;
  std::string out;
  /// Standard error; with `stderr_on_terminal`, what the terminal received.
  std::string err;
};

struct CliOptions {
  /// Resource limits and user of the child. An unprivileged run uses a copy
  /// of the program that user may run wherever the build tree lies.
  ChildLimits limits = {};
  /// Give the child a pseudo-terminal as standard error.
  bool stderr_on_terminal = false;
  /// Give the child a pseudo-terminal as standard input, the input typed into
  /// it (a 0x04 byte at a line's start is the end of input). It stays open
  /// until the child ends.
  bool stdin_on_terminal = false;
  /// The program to run; the built zorvane-cli by default.
  std::filesystem::path program = {};
  /// A run still going then is killed: a hang fails the test, not the suite.
  std::chrono::seconds timeout = std::chrono::seconds(120);
  /// A signal sent to the child `signal_after` after it started, as a user's
  /// Ctrl-C or a system shutting down would; 0 for none.
  int signal = 0;
  std::chrono::microseconds signal_after = {};
  /// When given, the signal is sent instead once this returns true, asked
  /// every millisecond while the child runs: a moment the test can see in
  /// the files (one put in place), which no delay finds on every machine.
  std::function<bool()> signal_when = {};
};

/// The built zorvane-cli, for tests that start it through a shell.
std::filesystem::path CliProgram();

/// Runs the program with `args`, feeding it `input` on standard input, and
/// waits for it. SIGXFSZ is at its default in the child, as a shell leaves it.
CliResult RunCli(const std::vector<std::string>& args, std::string_view input = {},
                 const CliOptions& options = {});

/// Starts the program with `args` and its standard streams on /dev/null, and
/// returns its process id without waiting.
pid_t StartCli(const std::vector<std::string>& args, const CliOptions& options = {});

}  // namespace zorvane::testing
