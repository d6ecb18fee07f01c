// What a button's command does, whatever window runs it: rewrite the chosen
// files, say how far it has got, stop when asked, and tell how it ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "codec/converter.h"

namespace zorvane {

/// Where a running command stands, as its progress window shows it.
struct CommandProgress {
  std::size_t index = 0;                        ///< the file being rewritten, from 0
  std::size_t count = 0;                        ///< the number of chosen files
  const std::filesystem::path* path = nullptr;  ///< the file being rewritten
  int permille = 0;  ///< the share of all the chosen files' bytes done, 0 to 1000
};

/// How often the progress window is told: first once the command has run for
/// `show_after` (that is when the window appears), then at most once every
/// `update_every`. The window runs its event loop on each call, so this
/// bounds the cost of painting however small the files are.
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
  std::string text;  ///< UTF-8, followed by one line for each notice of a save (see RewriteStatus)
  std::size_t rewritten = 0;  ///< how many files, from the first, were rewritten
};

/// One run of RewriteFiles over the chosen files with one converter.
class Command {
 public:
  /// Reads the files' sizes now, to weigh each file's share of the progress.
  Command(std::vector<std::filesystem::path> paths, const Converter& converter,
          CommandPacing pacing = {});

  using Listener = std::function<void(const CommandProgress&)>;

  /// Rewrites the files, calling `listener` as `pacing` allows. Every error
  /// the rewrite ends with becomes the outcome; none is thrown.
  CommandOutcome Run(const Listener& listener = {});

  /// Makes Run ask `interrupted` at every step, and stop as on Cancel once it
  /// says true: how a window passes on an interrupt it has caught.
  void StopWhen(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

  /// Asks the run to stop: before the next file, or within the current one,
  /// which is then left untouched. Safe from the listener and other threads.
  void Cancel() { stop_.request_stop(); }

 private:
  int Permille(std::size_t index, std::uint64_t done, std::uint64_t size) const;

  std::vector<std::filesystem::path> paths_;
  std::vector<std::uint64_t> sizes_;
  std::uint64_t total_size_ = 0;
  const Converter& converter_;
  CommandPacing pacing_;
  std::function<bool()> interrupted_;
  std::stop_source stop_;
};

/// Runs `command` as a window does: an interrupt caught meanwhile (SIGTERM,
/// SIGHUP; console events on Windows) stops it as Cancel does, and the
/// process then ends as the interrupt would have ended it. Otherwise returns
/// the outcome.
CommandOutcome RunInWindow(Command& command, const Command::Listener& listener);

}  // namespace zorvane
