#include "rewrite/ordered_blocks.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zorvane {
namespace {

// What the converting threads and the delivering thread share.
class Blocks {
 public:
  Blocks(std::string_view text, std::size_t limit, const BlockWork& work)
      : text_(text), limit_(limit), work_(work) {}

  // The converting threads' loop: takes the next block while fewer than
  // limit_ are converted or waiting, converts it, files its result.
  void Convert(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, stop, [&] { return Ended() || taken_ - delivered_ < limit_; });
      if (stop.stop_requested() || Ended()) return;
      const std::size_t index = taken_++;
      const std::size_t begin = next_;
      next_ += work_.cut(text_.substr(next_));
      const std::string_view block = text_.substr(begin, next_ - begin);
      std::string out = TakeSpare();
      lock.unlock();
      std::exception_ptr failure;
      try {
        work_.convert(block, out);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        failure_ = failure;
      } else {
        done_.emplace(index, Result{std::move(out), begin + block.size()});
      }
      changed_.notify_all();
    }
  }

  // The calling thread's loop: delivers the blocks in order as they come.
  void Deliver() {
    for (std::size_t consumed = 0; consumed < text_.size();) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return failure_ || done_.contains(delivered_); });
      if (failure_) std::rethrow_exception(failure_);
      const auto found = done_.find(delivered_);
      Result result = std::move(found->second);
      done_.erase(found);
      lock.unlock();
      work_.deliver(result.out, result.consumed);
      consumed = result.consumed;
      lock.lock();
      ++delivered_;
      result.out.clear();
      spare_.push_back(std::move(result.out));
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
  struct Result {
    std::string out;
    std::size_t consumed;
  };

  bool Ended() const { return failure_ || abandoned_ || next_ == text_.size(); }

  std::string TakeSpare() {
    if (spare_.empty()) return {};
    std::string out = std::move(spare_.back());
    spare_.pop_back();
    return out;
  }

  const std::string_view text_;
  const std::size_t limit_;
  const BlockWork& work_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t next_ = 0;       // where the next block begins
  std::size_t taken_ = 0;      // blocks taken by a converting thread
  std::size_t delivered_ = 0;  // blocks delivered
  std::map<std::size_t, Result> done_;
  std::vector<std::string> spare_;  // delivered blocks' buffers, for reuse
  std::exception_ptr failure_;
  bool abandoned_ = false;
};

void ConvertOneByOne(std::string_view text, const BlockWork& work) {
  std::string out;
  for (std::size_t consumed = 0; consumed < text.size();) {
    const std::string_view block = text.substr(consumed, work.cut(text.substr(consumed)));
    out.clear();
    work.convert(block, out);
    consumed += block.size();
    work.deliver(out, consumed);
  }
}

}  // namespace

void ConvertBlocksInOrder(std::string_view text, std::size_t threads, const BlockWork& work) {
  if (threads == 0) threads = 1;
  Blocks blocks(text, threads + 2, work);
  std::vector<std::jthread> converting;
  // Declared after `blocks`: stopped and joined before it goes, on every way out.
  try {
    converting.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      converting.emplace_back([&blocks](const std::stop_token& stop) { blocks.Convert(stop); });
    }
  } catch (const std::system_error&) {
    // Fewer threads than asked (a process or memory limit): the ones started do the work.
  } catch (const std::bad_alloc&) {
  }
  if (converting.empty()) {
    ConvertOneByOne(text, work);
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
