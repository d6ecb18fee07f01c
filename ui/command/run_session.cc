#include "ui/command/run_session.h"

#include <utility>

#include "ui/command/command_text.h"

namespace zorvane {

void RunSession::GoOnWith(LaterFiles* later) {
  if (later_ != nullptr) later_->OnCome({});
  later_ = later;
  if (later_ != nullptr) later_->OnCome([this] { window_.PostNews(); });
}

bool RunSession::Start(Command command) {
  if (runner_) return false;  // e.g. a queued drop while another runs
  pattern_.emplace(command.For({}));
  earlier_ = 0;
  merged_ = 0;
  part_size_ = command.Start().count;
  told_rewritten_.reset();
  cancel_asked_ = false;
  runner_ = std::make_unique<CommandRunner>(std::move(command), [this] { window_.PostNews(); });
  window_.RunStarted();
  return true;
}

void RunSession::StartPart(std::vector<std::filesystem::path> files, std::size_t earlier) {
  earlier_ = earlier;
  part_size_ = files.size();
  runner_ = std::make_unique<CommandRunner>(pattern_->For(std::move(files)),
                                            [this] { window_.PostNews(); });
}

bool RunSession::GoesOn(const CommandOutcome& outcome) const {
  return later_ != nullptr && pattern_ && !cancel_asked_ && !close_after_run_ &&
         outcome.end == CommandOutcome::End::kDone && outcome.text == DoneText();
}

void RunSession::TakeNews() {
  if (!runner_) {
    // Files have come while the box says "Done.": the box gives way to them.
    if (!told_rewritten_ || later_ == nullptr) return;
    std::vector<std::filesystem::path> files = later_->Take();
    if (files.empty()) return;
    const std::size_t earlier = *std::exchange(told_rewritten_, std::nullopt);
    window_.WithdrawOutcome();
    cancel_asked_ = false;
    StartPart(std::move(files), earlier);
    window_.RunStarted();
    return;
  }
  const CommandRunner::News news = runner_->Take();
  if (!news.outcome) {
    window_.ShowProgress(Totalled(news.progress));
    return;
  }
  runner_.reset();  // its thread has ended: the outcome was its last word
  merged_ += news.outcome->merged;
  CommandOutcome outcome = Totalled(*news.outcome);
  const bool goes_on = GoesOn(outcome);
  if (goes_on) {
    if (std::vector<std::filesystem::path> files = later_->Take(); !files.empty()) {
      StartPart(std::move(files), outcome.rewritten);
      return;
    }
  }
  last_end_ = outcome.end;
  window_.RunEnded();
  if (goes_on) {
    told_rewritten_ = outcome.rewritten;
  } else if (later_ != nullptr) {
    // Files that come from now on lead a run of their own rather than wait
    // for this box.
    later_->StopSoon();
  }
  // Told once for the whole run, and no reason for the box to stay.
  if (merged_ > 0) outcome.text += "\n" + MergedNamesText(merged_);
  window_.TellOutcome(outcome, std::exchange(close_after_run_, false));
  // Nothing takes a box away once it is closed; a part started from within
  // it has no box yet.
  if (!runner_) told_rewritten_.reset();
}

CommandProgress RunSession::Totalled(CommandProgress progress) const {
  if (earlier_ == 0) return progress;
  const std::size_t all = earlier_ + progress.count;
  progress.permille = static_cast<int>(
      (earlier_ * 1000 + static_cast<std::size_t>(progress.permille) * progress.count) / all);
  progress.index += earlier_;
  progress.count = all;
  return progress;
}

CommandOutcome RunSession::Totalled(CommandOutcome outcome) const {
  if (earlier_ == 0) return outcome;
  outcome.rewritten += earlier_;
  if (outcome.end == CommandOutcome::End::kCancelled) {
    // The first line counts the part alone; the save's notices follow it.
    const std::size_t notices = outcome.text.find('\n');
    outcome.text = CancelledText(outcome.rewritten, earlier_ + part_size_ - outcome.merged) +
                   (notices == std::string::npos ? std::string() : outcome.text.substr(notices));
  }
  return outcome;
}

std::optional<CommandProgress> RunSession::TakeProgress() {
  if (!runner_) return std::nullopt;
  const CommandRunner::News news = runner_->Take();
  if (news.outcome || news.progress.ending) return std::nullopt;
  return Totalled(news.progress);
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
