// git-setup: configuring git to run zorvane-cli as the filter and diff
// driver "zorvane" of *.xml.php files.
#pragma once

namespace zorvane {

struct GitSetupOptions {
  /// The user's git configuration instead of the current repository's.
  bool global = false;
  /// Undo what a set-up wrote.
  bool remove = false;
};

/// Writes the filter (process, and clean and smudge for git before 2.11;
/// required) and the diff driver's textconv into git's configuration, and,
/// for a repository, the line giving *.xml.php files those drivers into
/// the .gitattributes at the top of its work tree; each only when it is not
/// already there as written. With `remove`, removes them (and the sections
/// left empty). Says on standard output what it changed, or that nothing
/// was. Returns the exit status; throws std::runtime_error, with the message
/// for the user, when git cannot be run, the current folder is in no work
/// tree (without `global`) or .gitattributes cannot be read or written.
int RunGitSetup(const GitSetupOptions& options);

}  // namespace zorvane
