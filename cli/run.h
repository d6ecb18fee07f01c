// The work of one command line, once its arguments are parsed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "document/document_rewrite.h"
#include "document/unencoded_lines.h"
#include "errors/errors.h"

namespace zorvane {

inline constexpr std::string_view kProgramName = "zorvane-cli";

/// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitCheckFound = 1;  ///< --check found documents to change
inline constexpr int kExitFailure = 2;     ///< bad usage, or a file failed

/// The largest -j that is accepted.
inline constexpr std::size_t kMaxJobs = 32;

struct RunOptions {
  Command command = Command::kEncode;
  bool check = false;
  /// -c: print each file's rewrite on standard output, leaving the file as it is.
  bool to_stdout = false;
  /// -j: accepted, and ignored, for scripts written when files were
  /// rewritten several at once; one after the other with their flushes
  /// gathered is faster.
  std::size_t jobs = 0;
  /// The PATH arguments (UTF-8): files and folders, or "-" alone for
  /// standard input.
  std::vector<std::string> paths;
};

/// Rewrites (or with `check`, checks; with `to_stdout`, prints the rewrite
/// of) what the PATHs name and returns the exit status. A check lists each
/// document that differs as "PATH:LINE: ..." with its first line that
/// differs. With "-" the document comes from standard input and goes to
/// standard output. Files are rewritten in order by one RewriteFiles call:
/// the first error ends the run with the files before it rewritten.
/// Throws RewriteError for a PATH that does not exist (before anything is
/// touched) and for a document that cannot be read, converted or written.
///
/// An interrupt (see CatchInterrupts) during a rewrite of files stops it at
/// the next piece, leaving the file then in hand untouched; the run then
/// says how many files were rewritten and ends the process by the interrupt.
/// Elsewhere (--check, standard input) an interrupt ends the process at once:
/// nothing is being written that could be left half done.
int Run(const RunOptions& options);

/// Writes "zorvane-cli: <message>" and a line end to standard error.
void ShowMessage(std::string_view message);

/// Writes each line, as it is, and a line end to standard error: lines
/// that begin "PATH:LINE:", which editors read, take no program name.
void ShowLines(const std::vector<std::string>& lines);

/// For encode: watches what a rewrite writes for the lines it leaves
/// characters above U+007F on inside an XML CDATA section, and tells them
/// once the document is written. For decode it does nothing.
class UnencodedNotices {
 public:
  explicit UnencodedNotices(Command command);
  /// `sink`, with what it is given watched on its way.
  ByteSink Watching(ByteSink sink);
  /// Tells the lines noted on standard error, as "NAME:LINE: reason"
  /// (ShowLines), and starts over for the next document.
  void Tell(std::string_view name);

 private:
  std::optional<UnencodedLines> lines_;
};

/// The message of an error that ends a run. A write error names the file
/// and the cause, so that a run over many files says which one failed.
std::string MessageOf(const RewriteError& error);

}  // namespace zorvane
