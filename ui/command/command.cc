#include "ui/command/command.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "rewrite/interrupt.h"
#include "rewrite/rewrite.h"
#include "ui/command/command_text.h"

namespace zorvane {

Command::Command(std::vector<std::filesystem::path> paths, const Converter& converter,
                 CommandPacing pacing)
    : paths_(std::move(paths)), converter_(converter), pacing_(pacing) {
  sizes_.reserve(paths_.size());
  for (const std::filesystem::path& path : paths_) {
    // A file that cannot be sized now weighs nothing; the rewrite itself
    // reports it if it cannot be read either.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    sizes_.push_back(error ? 0 : static_cast<std::uint64_t>(size));
    total_size_ += sizes_.back();
  }
}

int Command::Permille(std::size_t index, std::uint64_t done, std::uint64_t size) const {
  // The file may have changed size since it was sized: its part of the
  // progress is scaled to the size it was given up front.
  const double part = size == 0 ? 0.0 : static_cast<double>(std::min(done, size)) / size;
  double share = 0;
  if (total_size_ == 0) {
    share = (static_cast<double>(index) + part) / static_cast<double>(paths_.size());
  } else {
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < index && i < sizes_.size(); ++i) before += sizes_[i];
    const double current = index < sizes_.size() ? part * static_cast<double>(sizes_[index]) : 0;
    share = (static_cast<double>(before) + current) / static_cast<double>(total_size_);
  }
  return std::clamp(static_cast<int>(share * 1000), 0, 1000);
}

CommandOutcome Command::Run(const Listener& listener) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point last_told{};
  bool told = false;
  std::size_t current = 0;
  std::vector<std::string> notices;
  const RewriteProgress progress = [&](const RewriteStatus& status) {
    current = status.index;
    if (status.notices != nullptr)
      notices.insert(notices.end(), status.notices->begin(), status.notices->end());
    if (interrupted_ && interrupted_()) stop_.request_stop();
    if (!listener) return;
    const Clock::time_point now = Clock::now();
    if (!told ? now - start < pacing_.show_after : now - last_told < pacing_.update_every) return;
    told = true;
    last_told = now;
    listener(CommandProgress{status.index, status.count, status.path,
                             Permille(status.index, status.done, status.size)});
  };

  CommandOutcome outcome;
  try {
    RewriteFiles(paths_, converter_, progress, stop_.get_token());
    outcome = {CommandOutcome::End::kDone, DoneText(), paths_.size()};
  } catch (const RewriteCancelled& cancelled) {
    outcome = {CommandOutcome::End::kCancelled, CancelledText(cancelled.rewritten(), paths_.size()),
               cancelled.rewritten()};
  } catch (const std::exception& error) {
    // The files before the failing one stay rewritten.
    outcome = {CommandOutcome::End::kFailed, ErrorBoxText(error.what()), current};
  }
  // What a save could not keep (an owner) is told in the final box too.
  for (const std::string& notice : notices) outcome.text += "\n" + notice;
  return outcome;
}

CommandOutcome RunInWindow(Command& command, const Command::Listener& listener) {
  command.StopWhen([] { return CaughtInterrupt() != 0; });
  CommandOutcome outcome;
  {
    const InterruptibleRun interruptible;
    outcome = command.Run(listener);
  }
  if (CaughtInterrupt() != 0) EndByInterrupt();
  return outcome;
}

}  // namespace zorvane
