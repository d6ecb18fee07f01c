#include "ui/command/command_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "save/file_io.h"
#include "tests/section_document.h"
#include "tests/temp_dir.h"
#include "ui/command/command_text.h"

namespace zorvane {
namespace {

using namespace std::chrono_literals;
using End = CommandOutcome::End;
using testing::ReadBytes;

using testing::SectionDocument;

// The window's side: notices arrive as a message would, and each is taken on
// this (the "window's") thread.
class Window {
 public:
  void Notify() {
    notifier_ids_.insert(std::this_thread::get_id());
    const std::lock_guard lock(mutex_);
    ++notices_;
    changed_.notify_all();
  }

  // Takes news for each notice until the outcome comes, or fails after 10 s.
  CommandOutcome Wait(CommandRunner& runner) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (!changed_.wait_for(lock, 10s, [&] { return notices_ > taken_; })) {
        ADD_FAILURE() << "no outcome";
        return {};
      }
      taken_ = notices_;
      lock.unlock();
      const CommandRunner::News news = runner.Take();
      permilles.push_back(news.progress.permille);
      if (news.outcome) return *news.outcome;
      lock.lock();
    }
  }

  std::vector<int> permilles;
  std::set<std::thread::id> notifier_ids_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int notices_ = 0;
  int taken_ = 0;
};

class CommandRunnerTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  Window window_;
};

TEST_F(CommandRunnerTest, RunsBesideTheCallerAndTellsTheOutcome) {
  const auto a = dir_.Write("a.xml.php", SectionDocument("あ"));
  CommandRunner runner(Command({a}, kEncodeNumericRefs), [&] { window_.Notify(); });
  const CommandOutcome outcome = window_.Wait(runner);
  EXPECT_EQ(outcome.end, End::kDone);
  EXPECT_EQ(outcome.text, DoneText());
  EXPECT_EQ(window_.permilles.back(), 1000);
  EXPECT_EQ(ReadBytes(a).substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(window_.notifier_ids_.count(std::this_thread::get_id()), 0u);
  // Before the first step, the news is the start: file 1 of 1.
  CommandRunner idle(Command({a}, kEncodeNumericRefs), [] {});
  const CommandRunner::News start = idle.Take();
  EXPECT_EQ(start.progress.count, 1u);
  EXPECT_EQ(*start.progress.path, a);
}

// A stop asked for at any moment (before the first step, while the file is
// read slowly, or by destroying the runner) leaves the file untouched with no
// temporary file.
TEST_F(CommandRunnerTest, CancelAtAnyMomentLeavesTheFileUntouched) {
  const std::string large = SectionDocument(std::string(4 * kReadPiece, 'x'));
  enum When { kBeforeTheFirstStep, kWhileReading, kByDestroying };
  for (When when : {kBeforeTheFirstStep, kWhileReading, kByDestroying}) {
    SCOPED_TRACE(when);
    const auto a = dir_.Write("a.xml.php", large);
    std::atomic<bool> cancelled{false};
    std::atomic<int> steps{0};
    Command command({a}, kEncodeNumericRefs);
    command.OnEveryStep([&](const RewriteStatus& status) {
      ++steps;
      if (when == kBeforeTheFirstStep) {
        while (!cancelled) std::this_thread::sleep_for(1ms);  // held until Cancel
      } else if (status.read < status.size || status.size == 0) {
        std::this_thread::sleep_for(50ms);  // a slow disk
      }
    });
    {
      CommandRunner runner(std::move(command), [&] { window_.Notify(); });
      if (when == kWhileReading) {
        while (steps < 3) std::this_thread::sleep_for(1ms);
      }
      if (when != kByDestroying) {
        runner.Cancel();
        cancelled = true;
        const CommandOutcome outcome = window_.Wait(runner);
        EXPECT_EQ(outcome.end, End::kCancelled);
        EXPECT_EQ(outcome.text, CancelledText(0, 1));
      }
    }
    if (when == kBeforeTheFirstStep) {
      EXPECT_EQ(steps, 1);
    }
    EXPECT_TRUE(ReadBytes(a) == large);  // not printed: 4 MiB
    EXPECT_EQ(testing::FolderNames(dir_.path()), std::set<std::string>{"a.xml.php"});
  }
}

}  // namespace
}  // namespace zorvane
