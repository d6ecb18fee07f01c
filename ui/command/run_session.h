// One command at a time beside a window: the run's state, kept the same way
// whatever toolkit draws the window.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "ui/command/command.h"
#include "ui/command/command_runner.h"
#include "ui/command/later_files.h"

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
    /// Called on another thread (the run's, or the one taking later files)
    /// when there is news: posts a call of TakeNews to the window's thread
    /// (a queued call, PostMessageW) and does nothing else.
    virtual void PostNews() = 0;
    /// A run has started: the window stops answering but for Cancel and
    /// Esc, and shows its progress once the pacing's delay has passed
    /// (TakeProgress).
    virtual void RunStarted() = 0;
    /// The latest progress, for a progress window that is shown; one that
    /// is `ending` takes that window away, as Cancel can no longer act (a
    /// later part of the run may show it again).
    virtual void ShowProgress(const CommandProgress& progress) = 0;
    /// Cancel was asked: a progress window that is shown says so.
    virtual void CancelAsked() = 0;
    /// The run has ended: the window answers again, its progress is gone.
    virtual void RunEnded() = 0;
    /// The outcome, in its box. With `closing` the user asked to close the
    /// window during the run: only a failure is still told, and the window
    /// then closes.
    virtual void TellOutcome(const CommandOutcome& outcome, bool closing) = 0;
    /// Takes away the box TellOutcome is showing, from within it (a
    /// message its box's loop dispatches): TellOutcome then returns without
    /// a further word, as the run goes on.
    virtual void WithdrawOutcome() = 0;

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

  /// Lets the runs started next go on with the files `later` takes. Those
  /// that come during a run join it before its outcome is told; those that
  /// come while its box says no more than "Done." take that box away
  /// (WithdrawOutcome) and join it; and one box tells how all of it ended,
  /// counting every file. Any other outcome is told as it is, and what comes
  /// then is left in `later`. `later` must outlive the session or be let go
  /// with GoOnWith(nullptr).
  void GoOnWith(LaterFiles* later);

  /// On the window's thread, for each PostNews: the progress, or the end,
  /// or later files.
  void TakeNews();

  /// The run's latest progress, when the window's progress is due; none
  /// when no run is going or it is ending (its files prepared, or its outcome
  /// on its way), which Cancel could no longer stop: a progress window shows
  /// only while its Cancel can act.
  std::optional<CommandProgress> TakeProgress();

  /// Asks the run to stop (once), as Cancel and Esc do.
  void Cancel();

  /// The user asks to close the window: true when it may close now. During
  /// a run, false: the run is cancelled, and the window is told to close
  /// with its outcome (TellOutcome with `closing`).
  bool MayClose();

  /// Stops a run, if one is going, and waits for its thread, telling the
  /// window nothing: for the window's destruction.
  void End() {
    GoOnWith(nullptr);
    runner_.reset();
  }

  bool Running() const { return runner_ != nullptr; }
  bool CancelAskedForRun() const { return cancel_asked_; }
  /// How the last run ended, once its outcome was told; none before.
  std::optional<CommandOutcome::End> LastEnd() const { return last_end_; }

 private:
  // Starts the next part of a run on `files`, which follow `earlier` files
  // already rewritten.
  void StartPart(std::vector<std::filesystem::path> files, std::size_t earlier);
  // Whether a run that ended with `outcome` goes on with later files: it
  // does once it has ended in no more than "Done.", while files wait.
  bool GoesOn(const CommandOutcome& outcome) const;
  // A part's progress and outcome, counted over the whole run.
  CommandProgress Totalled(CommandProgress progress) const;
  CommandOutcome Totalled(CommandOutcome outcome) const;

  RunWindow& window_;
  LaterFiles* later_ = nullptr;
  std::optional<Command> pattern_;             // the run's command, for its later parts
  std::size_t earlier_ = 0;                    // files rewritten by the run's earlier parts
  std::size_t part_size_ = 0;                  // files in the running part
  std::size_t merged_ = 0;                     // names left out by the run's parts ended so far
  std::optional<std::size_t> told_rewritten_;  // while a "Done." box may give way
  std::unique_ptr<CommandRunner> runner_;
  bool cancel_asked_ = false;
  bool close_after_run_ = false;
  std::optional<CommandOutcome::End> last_end_;
};

}  // namespace zorvane
