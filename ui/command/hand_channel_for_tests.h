// For tests: a leading hand-off channel through which a test hands files
// over, as processes started later would, and a hand-over that waits until
// LaterFiles holds them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ui/command/handoff.h"
#include "ui/command/later_files.h"

namespace zorvane::testing {

class HandChannel : public HandOffChannel {
 public:
  bool Lead() override { return true; }
  std::optional<std::vector<std::filesystem::path>> Accept(
      std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !waiting_.empty(); })) return std::nullopt;
    return std::exchange(waiting_, {});
  }
  void StopLeading() override {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  bool Send(const std::vector<std::filesystem::path>&) override { return false; }

  /// Files as another process hands them over.
  void Hand(std::vector<std::filesystem::path> files) {
    const std::lock_guard lock(mutex_);
    waiting_.insert(waiting_.end(), files.begin(), files.end());
    changed_.notify_all();
  }
  bool Stopped() {
    const std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::filesystem::path> waiting_;
  bool stopped_ = false;
};

/// Hands `files` over through `channel` and returns once `later` holds them;
/// false when they did not come within 10 s.
inline bool HandOver(HandChannel& channel, LaterFiles& later,
                     std::vector<std::filesystem::path> files) {
  std::mutex mutex;
  std::condition_variable came;
  bool arrived = false;
  later.OnCome([&] {
    const std::lock_guard lock(mutex);
    arrived = true;
    came.notify_all();
  });
  channel.Hand(std::move(files));
  bool held = false;
  {
    // Not held while OnCome is let go: LaterFiles calls `came` under its lock.
    std::unique_lock lock(mutex);
    held = came.wait_for(lock, std::chrono::seconds(10), [&] { return arrived; });
  }
  later.OnCome({});
  return held;
}

}  // namespace zorvane::testing
