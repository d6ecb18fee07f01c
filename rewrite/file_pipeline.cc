#include "rewrite/file_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "rewrite/thread_start.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

// The input the files in flight may hold between them. One file larger
// than this is prepared alone, so memory stays near the size of the largest
// file whatever the number of threads.
constexpr std::uint64_t kInFlightBytes = 64 << 20;

// Threads for each file in flight: one converts, one writes beside it. The
// other files in flight keep the processors busy; converting one file on
// more threads would only take turns with them.
constexpr std::size_t kThreadsInFlight = 2;

// Thrown from a worker's progress to drop its file: the command ended or
// was stopped.
struct Dropped {};

enum class JobState { kWaiting, kStarted, kPrepared, kCommitted, kFailed, kDropped };

struct Job {
  JobState state = JobState::kWaiting;
  std::uint64_t size = 0;  // known once the file is open
  // Progress not yet told: bytes done and bytes read.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
  std::vector<std::string> notices;  // what its save could not keep
  std::exception_ptr error;
  std::uint64_t version = 0;  // changes with every update, for the caller's wait
};

std::uint64_t SizeOf(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Workers take the files in list order, each as soon as the memory for it
// is free, and prepare them (read, rewrite, flush). A prepared file waits
// until the caller grants it its turn, then its own worker puts it in place,
// so that a temporary file is made, named and removed on one thread. The
// caller follows the files in list order, tells their progress, grants the
// turns and ends the command at the first error or stop; the destructor
// then drops whatever is prepared or in hand.
class Pipeline {
 public:
  Pipeline(std::span<const fs::path> paths, const Converter& converter, std::stop_token stop,
           FolderFlushes& folders)
      : paths_(paths),
        converter_(converter),
        stop_(std::move(stop)),
        folders_(folders),
        jobs_(paths.size()) {}

  ~Pipeline() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_all();
    workers_.clear();  // joins
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  /// Starts up to `threads` workers; returns how many could be started.
  std::size_t Start(std::size_t threads) {
    return StartThreads(workers_, threads, [this] { Work(); });
  }

  void Run(const RewriteProgress& progress) {
    const std::size_t count = paths_.size();
    for (std::size_t i = 0; i < count; ++i) Follow(i, progress);
  }

 private:
  // The caller's part for file `index`: returns once the file is in place.
  void Follow(std::size_t index, const RewriteProgress& progress) {
    RewriteStatus status{index, paths_.size(), &paths_[index], 0, 0};
    const auto tell = [&] {
      if (progress) progress(status);
    };
    tell();
    if (stop_.stop_requested()) throw RewriteCancelled(index);
    std::uint64_t seen = 0;
    bool granted = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
    std::vector<std::string> notices;
    while (true) {
      JobState state;
      std::exception_ptr error;
      {
        std::unique_lock lock(mutex_);
        // Once its turn is granted a file is put in place whatever comes:
        // the rename cannot be taken back, so a stop waits for its outcome.
        if (granted) {
          changed_.wait(lock, [&] { return jobs_[index].version != seen; });
        } else {
          changed_.wait(lock, stop_, [&] { return jobs_[index].version != seen; });
        }
        Job& job = jobs_[index];
        seen = job.version;
        state = job.state;
        error = job.error;
        status.size = job.size;
        pending.swap(job.pending);
        if (state == JobState::kCommitted) notices.swap(job.notices);
      }
      // Every report the worker made, in its order, each followed by a look
      // at the stop as one file at a time does.
      for (const auto& [done, read] : pending) {
        status.done = done;
        status.read = read;
        tell();
        if (!granted && stop_.stop_requested()) throw RewriteCancelled(index);
      }
      pending.clear();
      switch (state) {
        case JobState::kCommitted:
          status.done = status.read = status.size;
          status.notices = &notices;
          tell();
          return;
        case JobState::kFailed:
          std::rethrow_exception(error);
        case JobState::kDropped:
          throw RewriteCancelled(index);  // only a stop drops the file in turn
        default:
          break;
      }
      if (granted) continue;
      if (stop_.stop_requested()) throw RewriteCancelled(index);
      if (state == JobState::kPrepared) {
        {
          const std::lock_guard lock(mutex_);
          granted_ = index;
        }
        granted = true;
        wake_.notify_all();
      }
    }
  }

  void Work() {
    while (true) {
      std::size_t index = 0;
      std::uint64_t size = 0;
      {
        std::unique_lock lock(mutex_);
        while (true) {
          if (ended_ || failed_ || next_ >= paths_.size()) return;
          if (!next_size_ && !sizing_) {
            // Without the lock: a stalled network share must not hold the
            // caller, and with it Cancel, progress and the window.
            sizing_ = true;
            const fs::path& path = paths_[next_];
            lock.unlock();
            const std::uint64_t size = SizeOf(path);
            lock.lock();
            sizing_ = false;
            next_size_ = size;
            wake_.notify_all();
            continue;
          }
          if (next_size_ && (in_flight_ == 0 || in_flight_ + *next_size_ <= kInFlightBytes)) break;
          wake_.wait(lock);
        }
        index = next_++;
        size = *std::exchange(next_size_, std::nullopt);
        in_flight_ += size;
        Set(index, JobState::kStarted);
      }
      Prepare(index, size);
    }
  }

  void Prepare(std::size_t index, std::uint64_t size) {
    bool holding = true;  // the memory counted for the file in flight
    const auto release = [&] {
      if (holding) in_flight_ -= size;
      holding = false;
      wake_.notify_all();
    };
    try {
      PreparedFile prepared = PrepareFile(
          paths_[index], converter_,
          [&](std::uint64_t done, std::uint64_t file_size, std::uint64_t read) {
            const std::lock_guard lock(mutex_);
            if (ended_ || stop_.stop_requested()) throw Dropped{};
            Job& job = jobs_[index];
            job.size = file_size;
            job.pending.emplace_back(done, read);
            ++job.version;
            changed_.notify_all();
          },
          kThreadsInFlight);
      {
        std::unique_lock lock(mutex_);
        release();
        Set(index, JobState::kPrepared);
        wake_.wait(lock, [&] { return ended_ || granted_ == index; });
        if (ended_) {
          Set(index, JobState::kDropped);
          return;  // the lock goes first, then the prepared file
        }
      }
      // One at a time: turns are granted in order.
      std::vector<std::string> notices = CommitFile(prepared, paths_[index], folders_);
      const std::lock_guard lock(mutex_);
      jobs_[index].notices = std::move(notices);
      Set(index, JobState::kCommitted);
    } catch (const Dropped&) {
      const std::lock_guard lock(mutex_);
      release();
      Set(index, JobState::kDropped);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      release();
      failed_ = true;  // no file after this one is taken
      jobs_[index].error = std::current_exception();
      Set(index, JobState::kFailed);
    }
  }

  // With the lock held.
  void Set(std::size_t index, JobState state) {
    jobs_[index].state = state;
    ++jobs_[index].version;
    changed_.notify_all();
  }

  const std::span<const fs::path> paths_;
  const Converter& converter_;
  const std::stop_token stop_;
  FolderFlushes& folders_;

  std::mutex mutex_;
  std::condition_variable_any changed_;  // a job changed: for the caller
  std::condition_variable wake_;         // memory freed, a turn granted, the end: for workers
  std::vector<Job> jobs_;
  std::size_t next_ = 0;  // the next file to take
  std::optional<std::uint64_t> next_size_;
  bool sizing_ = false;             // a worker is finding next_size_, without the lock
  std::uint64_t in_flight_ = 0;     // input bytes of the files being prepared
  std::size_t granted_ = SIZE_MAX;  // the file whose turn it is to be put in place
  bool failed_ = false;
  bool ended_ = false;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

}  // namespace

bool RewriteFilesInParallel(std::span<const fs::path> paths, const Converter& converter,
                            const RewriteProgress& progress, std::stop_token stop, std::size_t jobs,
                            FolderFlushes& folders) {
  Pipeline pipeline(paths, converter, std::move(stop), folders);
  if (pipeline.Start(std::min(jobs, paths.size())) == 0) return false;
  pipeline.Run(progress);
  return true;
}

}  // namespace zorvane
