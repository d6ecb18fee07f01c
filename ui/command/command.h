// What a button's command does, whatever window runs it: rewrite the chosen
// files, say how far it has got, stop when asked, and tell how it ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "codec/converter.h"
#include "platform/file_key.h"
#include "rewrite/rewrite.h"

namespace zorvane {

/// Where a running command stands, as its progress window shows it.
struct CommandProgress {
  std::size_t index = 0;                        ///< the file being rewritten, from 0
  std::size_t count = 0;                        ///< the number of chosen files
  const std::filesystem::path* path = nullptr;  ///< the file being rewritten
  int permille = 0;  ///< the share of all the chosen files' bytes done, 0 to 1000
  /// The last file is prepared: what is left (putting the files in place,
  /// flushing their folders) is not stopped by Cancel any more.
  bool ending = false;
};

/// When a window shows a running command's progress: its progress window
/// appears once the command has run for `show_after`, by a timer of the
/// window's own (whatever the command is doing meanwhile, reading a large
/// file included), and is told of progress at most once every
/// `update_every`, by a message to the window's thread, so the cost of
/// painting stays bounded however small the files are.
struct CommandPacing {
  std::chrono::milliseconds show_after{1000};
  std::chrono::milliseconds update_every{50};
};

/// How a command ended, and the text the user is shown for it.
struct CommandOutcome {
  enum class End {
    kDone,       ///< every file rewritten; `text` is "Done."
    kFailed,     ///< an error ended it; `text` is the error box's text
    kCancelled,  ///< the user stopped it; `text` says how many files were rewritten
  };
  End end = End::kDone;
  std::string text;  ///< UTF-8, then a line for each notice and unencoded line (RewriteStatus)
  std::size_t rewritten = 0;  ///< how many files, from the first, were rewritten
  /// Names left out as names of a file the run had taken already (a link, a
  /// hard link, another spelling): each file is rewritten once.
  std::size_t merged = 0;
};

/// One run of RewriteFiles over the chosen files with one converter.
class Command {
 public:
  /// The files are sized when Run starts, to weigh each file's share of the
  /// progress, and a name of a file taken already is left out then (see
  /// For); nothing touches the disk before.
  Command(std::vector<std::filesystem::path> paths, const Converter& converter,
          std::chrono::milliseconds update_every = std::chrono::milliseconds(0));

  using Listener = std::function<void(const CommandProgress&)>;

  /// Rewrites the files, calling `listener` at the first step and then at most
  /// once every `update_every`. Every error the rewrite ends with becomes the
  /// outcome; none is thrown. Reading a file counts for half of its share of
  /// the progress, rewriting and saving it for the other half.
  CommandOutcome Run(const Listener& listener = {});

  /// Makes Run ask `interrupted` at every step, and stop as on Cancel once it
  /// says true: how a window passes on an interrupt it has caught.
  void StopWhen(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

  /// For tests: called on the running thread at every step of the rewrite
  /// (reading included), before the listener's pacing, so a test can slow
  /// the command down where it likes.
  void OnEveryStep(std::function<void(const RewriteStatus&)> hook) { hook_ = std::move(hook); }

  /// Asks the run to stop: before the next file, or within the current one
  /// (while it is read too), which is then left untouched. Safe from any
  /// thread at any time, before Run included.
  void Cancel() { stop_.request_stop(); }

  /// Where the command stands before its first step: file 1 of n, nothing done.
  CommandProgress Start() const;

  /// A command like this one (its converter, pacing, stop condition and
  /// step hook) over other files: how a run goes on with files that came
  /// after it started. Both take each file once between them: the files the
  /// one has taken are left out of the other, whatever their names. Run
  /// them one after the other, never at once.
  Command For(std::vector<std::filesystem::path> paths) const;

 private:
  int Permille(const RewriteStatus& status) const;

  std::vector<std::filesystem::path> paths_;
  std::vector<std::filesystem::path> taken_;  // paths_ less the names of files taken already
  std::shared_ptr<FileKeys> run_files_;       // the files the run has taken, in every part
  std::vector<std::uint64_t> sizes_;
  std::uint64_t total_size_ = 0;
  const Converter& converter_;
  std::chrono::milliseconds update_every_;
  std::function<bool()> interrupted_;
  std::function<void(const RewriteStatus&)> hook_;
  std::stop_source stop_;
};

}  // namespace zorvane
