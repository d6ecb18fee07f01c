/*
 * Passes pieces from the calling thread to a sink on a worker thread through a bounded queue, with
 * one mutex and one condition variable guarding the shared state. Write fills the queue, Run
 * empties it, and Finish waits for both queue and sink.
 */
#include "rewrite/write_behind.h"

#include <utility>

namespace zorvane {

// A depth of 0 becomes 1: no queue size is below 0, so Write would wait forever.
WriteBehind::WriteBehind(std::function<void(std::string_view)> sink, std::size_t depth)
    : sink_(std::move(sink)),
      depth_(depth == 0 ? 1 : depth),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

// The thread, the last member, is stopped and joined before the rest goes.
WriteBehind::~WriteBehind() = default;

void WriteBehind::Write(std::string_view piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < depth_ || failure_; });
  RethrowFailure();
  std::string copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  // Assigning into a spare buffer reuses its capacity.
  copy.assign(piece);
  waiting_.push_back(std::move(copy));
  changed_.notify_all();
}

void WriteBehind::Finish() {
  std::unique_lock lock(mutex_);
  // The piece being written has already left the queue, so an empty queue alone doesn't mean done.
  changed_.wait(lock, [&] { return (waiting_.empty() && !writing_) || failure_; });
  RethrowFailure();
}

void WriteBehind::RethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void WriteBehind::Run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // A stop (the destructor) drops what waits, even when pieces do.
  while (changed_.wait(lock, stop, [&] { return !waiting_.empty(); }) && !stop.stop_requested()) {
    std::string piece = std::move(waiting_.front());
    waiting_.pop_front();
    writing_ = true;
    lock.unlock();
    changed_.notify_all();  // room for the next piece
    std::exception_ptr failure;
    try {
      sink_(piece);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    writing_ = false;
    piece.clear();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
    if (failure) {
      // Stays set after the thread ends, so every later Write or Finish rethrows it instead of
      // waiting.
      failure_ = failure;
      waiting_.clear();
      return;
    }
  }
}

}  // namespace zorvane
