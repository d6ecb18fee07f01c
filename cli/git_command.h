// Running git for git-setup. git_command_posix.cc and git_command_windows.cc
// start the process.
#pragma once

#include <string>
#include <vector>

namespace zorvane {

struct GitOutput {
  int status = 0;   ///< git's exit status
  std::string out;  ///< all that git wrote on standard output
};

/// Runs the git found on the PATH with `args` (UTF-8), standard output
/// captured, standard input and error left to git (so that its own messages
/// reach the user), and waits for it. Throws std::runtime_error, with the
/// message for the user, when git cannot be started. `quiet`: git's
/// standard error goes nowhere, for a question whose "no" git would tell.
GitOutput RunGit(const std::vector<std::string>& args, bool quiet = false);

}  // namespace zorvane
