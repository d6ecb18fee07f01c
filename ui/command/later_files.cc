/*
 * One thread loops over Accept with a short timeout and appends each arrival to a list; Take swaps
 * that list for an empty one under the same mutex. The callback runs with that mutex held, so
 * calling Take or OnCome from inside it would deadlock.
 */
#include "ui/command/later_files.h"

#include <chrono>
#include <utility>

#include "ui/command/start_request.h"

namespace zorvane {
namespace {

// How long one wait for a sender lasts: how late Stop may be, beside a
// sender being served.
constexpr std::chrono::milliseconds kWaitForSender{100};

}  // namespace

LaterFiles::LaterFiles(HandOffChannel& channel)
    : channel_(channel), thread_([this](const std::stop_token& stop) { TakeUntil(stop); }) {}

LaterFiles::~LaterFiles() { Stop(); }

void LaterFiles::TakeUntil(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::optional<std::vector<std::filesystem::path>> came = channel_.Accept(kWaitForSender);
    if (!came || came->empty()) continue;
    const std::lock_guard lock(mutex_);
    files_.insert(files_.end(), came->begin(), came->end());
    if (came_) came_();
  }
  // Reached after the last arrival is stored, so a Take that follows Stop misses nothing accepted.
  channel_.StopLeading();
}

void LaterFiles::OnCome(std::function<void()> came) {
  const std::lock_guard lock(mutex_);
  came_ = std::move(came);
  if (came_ && !files_.empty()) came_();
}

std::vector<std::filesystem::path> LaterFiles::Take() {
  const std::lock_guard lock(mutex_);
  return RunOrder(std::exchange(files_, {}));
}

void LaterFiles::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace zorvane
