// The files other processes hand to a leading process after its run has
// started: a file manager that starts a verb's program once per file, a
// second apart, still makes one run of its selection.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/command/handoff.h"

namespace zorvane {

/// Takes files through a leading channel on a thread of its own, from
/// construction until Stop: the run they join goes on with them (see
/// RunSession::GoOnWith), and whatever was taken and not run by then is run
/// after it, so that a file a sender was told is taken is never dropped.
class LaterFiles {
 public:
  /// `channel` must be leading (GatherRun); Stop ends its leading.
  explicit LaterFiles(HandOffChannel& channel);
  /// Stop.
  ~LaterFiles();
  LaterFiles(const LaterFiles&) = delete;
  LaterFiles& operator=(const LaterFiles&) = delete;

  /// `came` is called on the taking thread whenever files have come, and at
  /// once when some are waiting; it must only post a message. Empty to stop
  /// hearing: once OnCome returns, the previous one is not called again.
  void OnCome(std::function<void()> came);

  /// The files come so far, in RunOrder; the list is emptied.
  std::vector<std::filesystem::path> Take();

  /// Stops taking, after a sender being served, and stops leading: a later
  /// process leads a run of its own.
  void Stop();

  /// Asks for Stop without waiting for it.
  void StopSoon() { thread_.request_stop(); }

 private:
  void TakeUntil(const std::stop_token& stop);

  HandOffChannel& channel_;
  std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::function<void()> came_;
  std::jthread thread_;  // last: started once the rest is ready
};

}  // namespace zorvane
