// The folders a process has looked through for stale temporary files.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace zorvane {

/// The folders this process has looked through for the temporary files that
/// runs ended hard left, each with the folder's modification time once it
/// was done with it: while that time stays the same, no other process has
/// made a file there since, and the folder need not be listed again. Without
/// it, a run over a folder of n files would list the folder n times. `Key`
/// names a folder as its platform does. Best effort: a change within the
/// same tick of the file system's clock goes unseen until the next change.
template <typename Key>
class CleanFolders {
 public:
  /// Whether `folder`, whose modification time is now `time`, is unchanged
  /// since it was last noted.
  bool Clean(const Key& folder, std::int64_t time) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = times_.find(folder);
    return found != times_.end() && found->second == time;
  }
  bool Known(const Key& folder) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return times_.contains(folder);
  }
  void Note(const Key& folder, std::int64_t time) {
    const std::lock_guard<std::mutex> lock(mutex_);
    times_[folder] = time;
  }
  void Forget(const Key& folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    times_.erase(folder);
  }

 private:
  mutable std::mutex mutex_;
  std::map<Key, std::int64_t> times_;
};

}  // namespace zorvane
