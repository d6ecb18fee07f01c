#include "ui/command/run_session.h"

#include <utility>

namespace zorvane {

bool RunSession::Start(Command command) {
  if (runner_) return false;  // e.g. a queued drop while another runs
  cancel_asked_ = false;
  runner_ = std::make_unique<CommandRunner>(std::move(command), [this] { window_.PostNews(); });
  window_.RunStarted();
  return true;
}

void RunSession::TakeNews() {
  if (!runner_) return;  // news queued before the run ended
  const CommandRunner::News news = runner_->Take();
  if (!news.outcome) {
    window_.ShowProgress(news.progress);
    return;
  }
  runner_.reset();  // its thread has ended: the outcome was its last word
  last_end_ = news.outcome->end;
  window_.RunEnded();
  window_.TellOutcome(*news.outcome, std::exchange(close_after_run_, false));
}

std::optional<CommandProgress> RunSession::TakeProgress() {
  if (!runner_) return std::nullopt;
  return runner_->Take().progress;
}

void RunSession::Cancel() {
  if (!runner_ || cancel_asked_) return;
  cancel_asked_ = true;
  runner_->Cancel();
  window_.CancelAsked();
}

bool RunSession::MayClose() {
  if (!runner_) return true;
  // The window goes once the run has stopped, its file in hand untouched.
  close_after_run_ = true;
  Cancel();
  return false;
}

}  // namespace zorvane
