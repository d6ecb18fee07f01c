// A command run beside a window: on a thread of its own, so the window's
// thread only ever paints and answers, and hears of the run by messages.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "ui/command/command.h"

namespace zorvane {

/// Runs one Command on its own thread from construction. The window learns
/// of it only through `notify`, which the run's thread calls when there is
/// news (progress, or the end) and the window has taken the last news
/// already; `notify` must do nothing but post a message to the window's
/// thread (a queued call, PostMessageW), on which the window calls Take.
///
/// An interrupt caught during the run (SIGTERM, SIGHUP; console events on
/// Windows) stops it as Cancel does, and the process then ends as the
/// interrupt would have ended it, once the file in hand has been left
/// untouched and its temporary file removed.
///
/// Destroying the runner asks the run to stop and waits for its thread.
class CommandRunner {
 public:
  CommandRunner(Command command, std::function<void()> notify);
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  /// Asks the run to stop; honoured at whatever step the run is, the very
  /// first included. Safe from any thread.
  void Cancel() { command_.Cancel(); }

  struct News {
    CommandProgress progress;               ///< the latest; the start until told
    std::optional<CommandOutcome> outcome;  ///< set once the run has ended
  };

  /// What the run has come to; the next news is notified again. The path
  /// in `progress` lives as long as the runner.
  News Take();

 private:
  Command command_;
  std::function<void()> notify_;
  std::mutex mutex_;
  News news_;
  bool notified_ = false;  // a notice is on its way and not yet taken
  std::jthread thread_;    // last: started once the rest is ready
};

}  // namespace zorvane
