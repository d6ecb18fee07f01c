#include "cli/run.h"

#include <exception>
#include <filesystem>
#include <new>
#include <stop_token>

#include "cli/check.h"
#include "cli/collect_paths.h"
#include "cli/path_text.h"
#include "cli/progress_line.h"
#include "cli/standard_streams.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"
#include "save/file_io.h"
#include "signals/interrupt.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

// "PATH:LINE: ...", as compilers report, which editors and CI annotations read.
std::string CheckReport(const std::string& path, const LineAt& line, Command command) {
  return path + ":" + std::to_string(line.number) + ": " +
         (command == Command::kEncode ? "encode" : "decode") +
         " で変わる行: " + QuotedForTerminal(line.text) + "\n";
}

// --check's lines for the lines that encode leaves characters above U+007F
// on inside a section, after the line that differs if any.
void ListUnencoded(const std::string& path, const UnencodedLines& lines) {
  std::string listing;
  for (const std::string& line : lines.Notices(path)) listing.append(line).append("\n");
  if (!listing.empty()) WriteStandardOutput(listing);
}

int RunOnStandardStreams(Command command, bool check) {
  // Standard input is named as the rewrite's messages name it.
  UnencodedNotices unencoded(command);
  if (!check) {
    if (const std::unique_ptr<DocumentSource> file = StandardInputFile()) {
      // Checked whole first, so that nothing is written for invalid input,
      // then streamed without checking again: read twice rather than held.
      CheckUtf8(*file, kStandardInputName);
      RewriteStream(*file, ConverterFor(command), kStandardInputName,
                    unencoded.Watching(WriteStandardOutput), {.checked = true, .progress = {}});
      unencoded.Tell(kStandardInputName);
      return kExitSuccess;
    }
  }
  const StandardInputBytes input;
  const std::string_view bytes = input.view();
  try {
    if (check) {
      const auto differs = FirstDifference(bytes, command, kStandardInputName);
      if (differs) WriteStandardOutput(CheckReport("-", LineOf(bytes, *differs), command));
      if (command == Command::kEncode)
        ListUnencoded("-", UnencodedLinesOf(bytes, !differs, kStandardInputName));
      return differs ? kExitCheckFound : kExitSuccess;
    }
    // Streamed: the output is written piece by piece as it is made, never held whole.
    RewriteDocumentTo(input.checked(), ConverterFor(command), kStandardInputName,
                      unencoded.Watching(WriteStandardOutput));
  } catch (const std::bad_alloc&) {
    throw NamedCannotRewriteError(kStandardInputName, kOutOfMemory);
  }
  unencoded.Tell(kStandardInputName);
  return kExitSuccess;
}

// How far a run over `count` files got before it stopped.
std::string RewrittenOf(std::size_t count, std::size_t rewritten) {
  return "選んだ " + std::to_string(count) + " 個のファイルのうち " + std::to_string(rewritten) +
         " 個を書き換えました。";
}

// Says how far a rewrite stopped by an interrupt got, and ends the process
// as the interrupt would have.
[[noreturn]] void EndInterrupted(std::span<const fs::path> paths, std::size_t rewritten) {
  std::string message = "中断しました。" + RewrittenOf(paths.size(), rewritten);
  if (rewritten < paths.size()) {
    message += "ファイル " + ShownPath(paths[rewritten]) + " は変更していません。";
  }
  ShowMessage(message);
  EndByInterrupt();
}

// Where a run that failed stopped, as an interrupt says it, when it had more
// than one file: the user must not have to guess which files are in which
// form.
std::string WhereStopped(std::span<const fs::path> paths, std::size_t saved) {
  if (paths.size() < 2) return {};
  return "\n" + RewrittenOf(paths.size(), saved) + "ファイル " + ShownPath(paths[saved]) +
         (saved + 1 < paths.size() ? " とそれより後のファイルは" : " は") + "変更していません。";
}

int RewriteAll(std::span<const fs::path> paths, Command command) {
  ProgressLine progress_line;
  std::stop_source stop;
  const InterruptibleRun interruptible;
  // The rewrite looks at its stop token between pieces; an interrupt is
  // turned into a stop request at the next report of progress.
  std::size_t current = 0;  // the file the last report was about
  std::size_t saved = 0;    // the files put in place, from the first
  const RewriteProgress progress = [&](const RewriteStatus& status) {
    current = status.index;
    if (status.notices != nullptr) saved = status.index + 1;
    if (CaughtInterrupt() != 0) stop.request_stop();
    if (status.notices != nullptr && !status.notices->empty()) {
      progress_line.Clear();
      for (const std::string& notice : *status.notices) ShowMessage(notice);
    }
    if (status.unencoded != nullptr && !status.unencoded->empty()) {
      progress_line.Clear();
      ShowLines(*status.unencoded);
    }
    progress_line.Update(status);
  };
  try {
    RewriteFiles(paths, ConverterFor(command), progress, stop.get_token());
  } catch (const RewriteCancelled& cancelled) {
    progress_line.Clear();
    EndInterrupted(paths, cancelled.rewritten());
  } catch (const RewriteError& error) {
    progress_line.Clear();
    ShowMessage(MessageOf(error) + WhereStopped(paths, saved));
    return kExitFailure;
  } catch (const std::exception& error) {
    // Not one of the rewrite's own errors: it ended the rewrite before the
    // files prepared in its batch were put in place, so they are untouched
    // too.
    progress_line.Clear();
    ShowMessage("ファイル " + ShownPath(paths[current]) +
                " の書き換え中に内部エラーが起きました (" + error.what() + ")。" +
                WhereStopped(paths, saved));
    return kExitFailure;
  }
  if (CaughtInterrupt() != 0) {
    // Too late to stop anything: every file was rewritten.
    progress_line.Clear();
    EndInterrupted(paths, paths.size());
  }
  return kExitSuccess;
}

int CheckAll(std::span<const fs::path> paths, Command command) {
  ProgressLine progress_line;
  const std::size_t found = CheckFiles(
      paths, command,
      [&](const fs::path& path, const LineAt& line) {
        // The progress line shares the terminal with standard output.
        progress_line.Clear();
        WriteStandardOutput(CheckReport(PathText(path), line, command));
      },
      [&](const RewriteStatus& status) { progress_line.Update(status); },
      [&](const fs::path& path, const UnencodedLines& lines) {
        progress_line.Clear();
        ListUnencoded(PathText(path), lines);
      });
  return found > 0 ? kExitCheckFound : kExitSuccess;
}

// Each file's rewrite on standard output, one after the other; no file is
// written.
int PrintAll(std::span<const fs::path> paths, Command command) {
  UnencodedNotices unencoded(command);
  for (const fs::path& path : paths) {
    try {
      const FileContents contents(path);
      RewriteDocumentTo(contents.checked(), ConverterFor(command), ShownPath(path),
                        unencoded.Watching(WriteStandardOutput));
    } catch (const std::bad_alloc&) {
      throw CannotRewriteError(path, kOutOfMemory);
    }
    unencoded.Tell(ShownPath(path));
  }
  return kExitSuccess;
}

}  // namespace

int Run(const RunOptions& options) {
  if (options.paths.size() == 1 && options.paths[0] == "-") {
    return RunOnStandardStreams(options.command, options.check);
  }
  const std::vector<fs::path> paths = CollectPaths(options.paths);
  if (options.check) return CheckAll(paths, options.command);
  if (options.to_stdout) return PrintAll(paths, options.command);
  return RewriteAll(paths, options.command);
}

std::string MessageOf(const RewriteError& error) {
  if (error.kind() != RewriteError::Kind::kWrite || error.path().empty()) return error.what();
  std::string message = error.path() + ": " + error.what();
  if (!error.reason().empty()) message += "。" + error.reason();
  return message;
}

void ShowMessage(std::string_view message) {
  std::string line(kProgramName);
  line.append(": ").append(message).append("\n");
  WriteStandardError(line);
}

void ShowLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\n");
  if (!text.empty()) WriteStandardError(text);
}

UnencodedNotices::UnencodedNotices(Command command) {
  if (command == Command::kEncode) lines_.emplace();
}

ByteSink UnencodedNotices::Watching(ByteSink sink) {
  if (!lines_) return sink;
  return [this, sink = std::move(sink)](std::string_view piece) {
    lines_->Feed(piece);
    sink(piece);
  };
}

void UnencodedNotices::Tell(std::string_view name) {
  if (!lines_) return;
  lines_->Finish();
  ShowLines(lines_->Notices(name));
  lines_.emplace();
}

}  // namespace zorvane
