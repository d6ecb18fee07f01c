// Writing beside the conversion: the pieces a rewrite makes are written on a
// thread of their own while the next pieces are made.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorvane {

/// Hands the pieces given to Write to `sink`, in order, on a thread of its
/// own, so that making a piece and writing the one before it overlap. At
/// most `depth` pieces wait (copies of them: memory stays at depth pieces).
/// An exception from `sink` ends the writing: it is rethrown by the next
/// Write or by Finish, and no later piece reaches the sink. Destroyed
/// before Finish (the rewrite failed or was stopped), it drops the pieces
/// still waiting and returns once the piece being written is done.
class WriteBehind {
 public:
  explicit WriteBehind(std::function<void(std::string_view)> sink, std::size_t depth = 2);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  /// Queues a copy of `piece`; waits while `depth` pieces wait already.
  void Write(std::string_view piece);
  /// Returns once every piece is written; rethrows the sink's exception.
  void Finish();

 private:
  void Run(const std::stop_token& stop);
  void RethrowFailure();

  std::function<void(std::string_view)> sink_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;  // written pieces' buffers, for reuse
  bool writing_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: started once the rest is in place, joined first
};

}  // namespace zorvane
