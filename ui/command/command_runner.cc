/*
 * Hands progress and outcome from the command's thread to the window through one record under a
 * mutex, where newer progress overwrites older and the outcome stays.
 */
#include "ui/command/command_runner.h"

#include <utility>

#include "signals/interrupt.h"

namespace zorvane {

CommandRunner::CommandRunner(Command command, std::function<void()> notify)
    : command_(std::move(command)), notify_(std::move(notify)) {
  news_.progress = command_.Start();
  command_.StopWhen([] { return CaughtInterrupt() != 0; });
  thread_ = std::jthread([this] {
    const auto tell = [this](const auto& update) {
      bool notify = false;
      {
        const std::lock_guard lock(mutex_);
        update(news_);
        // Three updates before a Take give one notice.
        notify = !std::exchange(notified_, true);
      }
      // Called with the lock released, so a notify that leads straight to Take cannot deadlock.
      if (notify) notify_();
    };
    CommandOutcome outcome;
    {
      const InterruptibleRun interruptible;
      outcome = command_.Run([&](const CommandProgress& progress) {
        tell([&](News& news) { news.progress = progress; });
      });
    }
    if (CaughtInterrupt() != 0) EndByInterrupt();
    tell([&](News& news) { news.outcome = std::move(outcome); });
  });
}

CommandRunner::~CommandRunner() {
  // Without this the join would wait for the whole run.
  Cancel();
  if (thread_.joinable()) thread_.join();
}

CommandRunner::News CommandRunner::Take() {
  const std::lock_guard lock(mutex_);
  notified_ = false;
  return news_;
}

}  // namespace zorvane
