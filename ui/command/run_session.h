// One command at a time beside a window: the run's state, kept the same way
// whatever toolkit draws the window.
#pragma once

#include <memory>
#include <optional>

#include "ui/command/command.h"
#include "ui/command/command_runner.h"

namespace zorvane {

/// A window's side of its commands. The window starts a command here, posts
/// the run's notices to its own thread and calls TakeNews there, forwards
/// Cancel and a request to close, and draws what RunWindow asks of it.
/// Everything but RunWindow::PostNews is called on the window's thread.
class RunSession {
 public:
  /// What a window does for its runs.
  class RunWindow {
   public:
    /// Called on the run's thread when there is news: posts a call of
    /// TakeNews to the window's thread (a queued call, PostMessageW) and
    /// does nothing else.
    virtual void PostNews() = 0;
    /// A run has started: the window stops answering but for Cancel and
    /// Esc, and shows its progress once the pacing's delay has passed
    /// (TakeProgress).
    virtual void RunStarted() = 0;
    /// The latest progress, for a progress window that is shown.
    virtual void ShowProgress(const CommandProgress& progress) = 0;
    /// Cancel was asked: a progress window that is shown says so.
    virtual void CancelAsked() = 0;
    /// The run has ended: the window answers again, its progress is gone.
    virtual void RunEnded() = 0;
    /// The outcome, in its box. With `closing` the user asked to close the
    /// window during the run: only a failure is still told, and the window
    /// then closes.
    virtual void TellOutcome(const CommandOutcome& outcome, bool closing) = 0;

   protected:
    ~RunWindow() = default;
  };

  explicit RunSession(RunWindow& window) : window_(window) {}
  /// Stops a run and waits for its thread.
  ~RunSession() { End(); }
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  /// Starts `command` beside the window; false, doing nothing, while
  /// another runs.
  bool Start(Command command);

  /// On the window's thread, for each PostNews: the progress, or the end.
  void TakeNews();

  /// The run's latest progress, when the window's progress is due; none
  /// when no run is going.
  std::optional<CommandProgress> TakeProgress();

  /// Asks the run to stop (once), as Cancel and Esc do.
  void Cancel();

  /// The user asks to close the window: true when it may close now. During
  /// a run, false: the run is cancelled, and the window is told to close
  /// with its outcome (TellOutcome with `closing`).
  bool MayClose();

  /// Stops a run, if one is going, and waits for its thread, telling the
  /// window nothing: for the window's destruction.
  void End() { runner_.reset(); }

  bool Running() const { return runner_ != nullptr; }
  bool CancelAskedForRun() const { return cancel_asked_; }
  /// How the last run ended, once its outcome was told; none before.
  std::optional<CommandOutcome::End> LastEnd() const { return last_end_; }

 private:
  RunWindow& window_;
  std::unique_ptr<CommandRunner> runner_;
  bool cancel_asked_ = false;
  bool close_after_run_ = false;
  std::optional<CommandOutcome::End> last_end_;
};

}  // namespace zorvane
