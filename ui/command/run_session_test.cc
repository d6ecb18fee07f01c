#include "ui/command/run_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/section_document.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

using namespace std::chrono_literals;
using End = CommandOutcome::End;
using testing::SectionDocument;

// A window that writes down what it is asked to do, and takes each notice
// on this (the "window's") thread as a posted message would be.
class FakeWindow : public RunSession::RunWindow {
 public:
  void PostNews() override {
    const std::lock_guard lock(mutex_);
    ++posted_;
    changed_.notify_all();
  }
  void RunStarted() override { calls.push_back("started"); }
  void ShowProgress(const CommandProgress&) override {
    if (calls.back() != "progress") calls.push_back("progress");
  }
  void CancelAsked() override { calls.push_back("cancel"); }
  void RunEnded() override { calls.push_back("ended"); }
  void TellOutcome(const CommandOutcome& outcome, bool closing) override {
    calls.push_back(std::string(outcome.end == End::kDone ? "done" : "cancelled") +
                    (closing ? ", closing" : ""));
  }

  // Takes the news of each notice until the run has ended, or fails after 10 s.
  void RunUntilEnd(RunSession& session) {
    std::unique_lock lock(mutex_);
    while (session.Running()) {
      if (!changed_.wait_for(lock, 10s, [&] { return posted_ > taken_; })) {
        ADD_FAILURE() << "no outcome";
        return;
      }
      taken_ = posted_;
      lock.unlock();
      session.TakeNews();
      lock.lock();
    }
  }

  std::vector<std::string> calls;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int posted_ = 0;
  int taken_ = 0;
};

TEST(RunSessionTest, OneRunAtATimeToItsOutcome) {
  testing::TempDir dir;
  const auto a = dir.Write("a.xml.php", SectionDocument("あ"));
  FakeWindow window;
  RunSession session(window);
  EXPECT_TRUE(session.MayClose());
  EXPECT_TRUE(session.Start(Command({a}, kEncodeNumericRefs)));
  EXPECT_FALSE(session.Start(Command({a}, kEncodeNumericRefs)));  // one at a time
  window.RunUntilEnd(session);
  EXPECT_EQ(window.calls.front(), "started");
  EXPECT_EQ(window.calls.back(), "done");
  EXPECT_EQ(window.calls[window.calls.size() - 2], "ended");
  EXPECT_EQ(session.LastEnd(), End::kDone);
  EXPECT_FALSE(session.TakeProgress());
  EXPECT_TRUE(session.MayClose());
}

// Closing the window during a run cancels it (once, however often asked),
// and the window is told to close with the outcome, after the run has
// stopped.
TEST(RunSessionTest, CloseDuringARunCancelsItAndClosesAtItsEnd) {
  testing::TempDir dir;
  const std::string document = SectionDocument("あ");
  const auto a = dir.Write("a.xml.php", document);
  std::atomic<bool> closed{false};
  Command command({a}, kEncodeNumericRefs);
  command.OnEveryStep([&](const RewriteStatus&) {
    while (!closed) std::this_thread::sleep_for(1ms);  // held until the close
  });
  FakeWindow window;
  RunSession session(window);
  ASSERT_TRUE(session.Start(std::move(command)));
  EXPECT_TRUE(session.TakeProgress());
  EXPECT_FALSE(session.MayClose());
  EXPECT_FALSE(session.MayClose());
  session.Cancel();
  EXPECT_TRUE(session.CancelAskedForRun());
  closed = true;
  window.RunUntilEnd(session);
  EXPECT_EQ(window.calls.front(), "started");
  EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "cancel"), 1);
  EXPECT_EQ(window.calls.back(), "cancelled, closing");
  EXPECT_EQ(session.LastEnd(), End::kCancelled);
  EXPECT_TRUE(testing::ReadBytes(a) == document);
}

}  // namespace
}  // namespace zorvane
