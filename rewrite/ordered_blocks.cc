#include "rewrite/ordered_blocks.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "rewrite/thread_start.h"

namespace zorvane {
namespace {

// Block `index` of `text`, whose blocks end at `ends`.
std::string_view BlockOf(std::string_view text, std::span<const std::size_t> ends,
                         std::size_t index) {
  const std::size_t begin = index == 0 ? 0 : ends[index - 1];
  return text.substr(begin, ends[index] - begin);
}

// What the converting threads and the delivering thread share.
class Blocks {
 public:
  Blocks(std::string_view text, std::span<const std::size_t> ends, std::size_t limit,
         const BlockWork& work)
      : text_(text), ends_(ends), limit_(limit), work_(work) {}

  // The converting threads' loop: takes the next block while fewer than
  // limit_ are converted or waiting, converts it, files its result.
  void Convert(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, stop, [&] { return Ended() || taken_ - delivered_ < limit_; });
      if (stop.stop_requested() || Ended()) return;
      const std::size_t index = taken_++;
      const std::string_view block = BlockOf(text_, ends_, index);
      std::string out = TakeSpare();
      lock.unlock();
      std::exception_ptr failure;
      try {
        work_.convert(block, out);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (!failure) {
        done_.emplace(index, std::move(out));
      } else if (index < failed_) {
        // The earliest failing block's failure is the one told, as one
        // thread converting the blocks in turn would tell it.
        failed_ = index;
        failure_ = failure;
      }
      changed_.notify_all();
    }
  }

  // The calling thread's loop: delivers the blocks in order as they come.
  void Deliver() {
    std::unique_lock lock(mutex_);
    while (delivered_ < ends_.size()) {
      changed_.wait(lock, [&] { return failed_ == delivered_ || done_.contains(delivered_); });
      if (failed_ == delivered_) std::rethrow_exception(failure_);
      const auto found = done_.find(delivered_);
      std::string out = std::move(found->second);
      done_.erase(found);
      lock.unlock();
      work_.deliver(out, ends_[delivered_]);
      lock.lock();
      ++delivered_;
      out.clear();
      spare_.push_back(std::move(out));
      changed_.notify_all();
    }
  }

  // Stops the converting threads at their next look, for a delivery that
  // failed: they must not wait for room that never comes.
  void Abandon() {
    const std::scoped_lock lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  // No block after a failed one is taken: it would never be delivered.
  bool Ended() const { return abandoned_ || taken_ == ends_.size() || taken_ > failed_; }

  std::string TakeSpare() {
    if (spare_.empty()) return {};
    std::string out = std::move(spare_.back());
    spare_.pop_back();
    return out;
  }

  const std::string_view text_;
  const std::span<const std::size_t> ends_;
  const std::size_t limit_;
  const BlockWork& work_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t taken_ = 0;                    // blocks taken by a converting thread
  std::size_t delivered_ = 0;                // blocks delivered
  std::map<std::size_t, std::string> done_;  // converted blocks waiting, by index
  std::vector<std::string> spare_;           // delivered blocks' buffers, for reuse
  std::size_t failed_ = SIZE_MAX;            // the earliest block that failed
  std::exception_ptr failure_;               // its failure
  bool abandoned_ = false;
};

}  // namespace

void ConvertBlocksInOrder(std::string_view text, std::span<const std::size_t> ends,
                          std::size_t threads, const BlockWork& work) {
  if (threads == 0) threads = 1;
  Blocks blocks(text, ends, threads + 2, work);
  // Declared after `blocks`: stopped and joined before it goes, on every way out.
  std::vector<std::jthread> converting;
  const auto convert = [&blocks](const std::stop_token& stop) { blocks.Convert(stop); };
  if (StartThreads(converting, threads, convert) == 0) {
    std::string out;
    for (std::size_t index = 0; index < ends.size(); ++index) {
      out.clear();
      work.convert(BlockOf(text, ends, index), out);
      work.deliver(out, ends[index]);
    }
    return;
  }
  try {
    blocks.Deliver();
  } catch (...) {
    blocks.Abandon();
    throw;
  }
}

}  // namespace zorvane
