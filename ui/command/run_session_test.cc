#include "ui/command/run_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/section_document.h"
#include "tests/temp_dir.h"
#include "ui/command/command_text.h"
#include "ui/command/hand_channel_for_tests.h"
#include "ui/command/later_files.h"

namespace zorvane {
namespace {

using namespace std::chrono_literals;
using End = CommandOutcome::End;
using testing::HandChannel;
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
  void ShowProgress(const CommandProgress& progress) override {
    if (calls.back() != "progress") calls.push_back("progress");
    shown_index = progress.index;
    shown_ending = progress.ending;
  }
  void CancelAsked() override { calls.push_back("cancel"); }
  void RunEnded() override { calls.push_back("ended"); }
  void TellOutcome(const CommandOutcome& outcome, bool closing) override {
    const char* end = outcome.end == End::kDone     ? "done"
                      : outcome.end == End::kFailed ? "failed"
                                                    : "cancelled";
    calls.push_back(std::string(end) + (closing ? ", closing" : ""));
    outcomes.push_back(outcome);
    // What happens while the box is shown, once.
    if (in_box) std::exchange(in_box, {})();
  }
  void WithdrawOutcome() override { calls.push_back("withdrawn"); }

  // Waits for a notice posted after `seen` ones; how many there are.
  int WaitForPost(int seen) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 10s, [&] { return posted_ > seen; }));
    return posted_;
  }
  int Posted() {
    const std::lock_guard lock(mutex_);
    return posted_;
  }

  // Takes the news of each notice until the run has ended, or `until` says
  // so; fails after 10 s without news.
  void RunUntilEnd(RunSession& session, const std::function<bool()>& until = {}) {
    std::unique_lock lock(mutex_);
    while (session.Running() && !(until && until())) {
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
  std::vector<CommandOutcome> outcomes;
  std::function<void()> in_box;
  std::size_t shown_index = 0;
  bool shown_ending = false;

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

// Once its last file is prepared the run cannot be stopped: its progress is
// no longer due, and the window is told so.
TEST(RunSessionTest, NoProgressIsDueForARunThatIsEnding) {
  testing::TempDir dir;
  const auto a = dir.Write("a.xml.php", SectionDocument("あ"));
  std::atomic<bool> ending_seen{false};
  Command command({a}, kEncodeNumericRefs);
  command.OnEveryStep([&](const RewriteStatus& status) {
    // Its save held until the window has heard that it is ending.
    while (status.notices != nullptr && !ending_seen) std::this_thread::sleep_for(1ms);
  });
  FakeWindow window;
  RunSession session(window);
  ASSERT_TRUE(session.Start(std::move(command)));
  std::optional<bool> due_while_ending;
  window.RunUntilEnd(session, [&] {
    if (window.shown_ending && !due_while_ending) {
      due_while_ending = session.TakeProgress().has_value();
      ending_seen = true;
    }
    return false;
  });
  EXPECT_EQ(due_while_ending, false);
  EXPECT_EQ(window.calls.back(), "done");
}

std::vector<std::string> WithoutProgress(std::vector<std::string> calls) {
  std::erase(calls, "progress");
  return calls;
}

// A session whose runs go on with later files, `waiting` among them already.
struct LaterRun {
  explicit LaterRun(std::vector<std::filesystem::path> waiting) {
    EXPECT_TRUE(testing::HandOver(channel, later, std::move(waiting)));
    session.GoOnWith(&later);
  }
  HandChannel channel;
  LaterFiles later{channel};
  FakeWindow window;
  RunSession session{window};
};

// Files that come during a run join it, and files that come while its box
// says "Done." take that box away and join it: either way one box tells
// how all of it ended, counting every file.
TEST(RunSessionTest, LaterFilesJoinTheRunAndOneBoxTellsAll) {
  testing::TempDir dir;
  const auto a = dir.Write("a.xml.php", SectionDocument("あ"));
  const auto b = dir.Write("b.xml.php", SectionDocument("い"));
  const auto c = dir.Write("c.xml.php", SectionDocument("う"));
  LaterRun run({b});  // came during the run: waiting when it ends
  run.window.in_box = [&] {
    // As the box's own loop would dispatch the notice of c.
    const int seen = run.window.Posted();
    run.channel.Hand({c});
    run.window.WaitForPost(seen);
    run.session.TakeNews();
  };
  ASSERT_TRUE(run.session.Start(Command({a}, kEncodeNumericRefs)));
  run.window.RunUntilEnd(run.session);
  EXPECT_EQ(WithoutProgress(run.window.calls),
            (std::vector<std::string>{"started", "ended", "done", "withdrawn", "started", "ended",
                                      "done"}));
  ASSERT_EQ(run.window.outcomes.size(), 2u);
  EXPECT_EQ(run.window.outcomes[0].rewritten, 2u);
  EXPECT_EQ(run.window.outcomes[1].rewritten, 3u);
  EXPECT_EQ(run.window.outcomes[1].text, DoneText());
  EXPECT_EQ(run.session.LastEnd(), End::kDone);
  for (const auto& [file, text] : {std::pair(a, "&#x3042;"), {b, "&#x3044;"}, {c, "&#x3046;"}}) {
    EXPECT_NE(testing::ReadBytes(file).find(text), std::string::npos) << file;
  }
}

// A file under two names is rewritten once in a run, and the box says how
// many names were left out: a symbolic link among 70 files (a batch after
// its target's) and, handed over later, another link and another spelling
// of files the run has rewritten.
TEST(RunSessionTest, EachFileIsRewrittenOnceWhateverItsNames) {
  testing::TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i <= 70; ++i)
    files.push_back(dir.Write(std::to_string(i) + ".xml.php", SectionDocument("&")));
  std::filesystem::create_directory(dir.path() / "sub");
  // A symbolic link to `file`; where none can be made (Wine), another
  // spelling of its path.
  const auto other_name = [&](const std::filesystem::path& file, const char* link) {
    std::error_code error;
    std::filesystem::create_symlink(file, dir.path() / "sub" / link, error);
    return error ? dir.path() / "sub" / ".." / file.filename() : dir.path() / "sub" / link;
  };
  const auto link = other_name(files[4], "link.xml.php");
  const auto later_link = other_name(files[68], "later.xml.php");
  std::vector<std::filesystem::path> given = files;
  given.push_back(link);
  LaterRun run({later_link, dir.path() / "sub" / ".." / "70.xml.php"});
  ASSERT_TRUE(run.session.Start(Command(given, kEncodeNumericRefs)));
  run.window.RunUntilEnd(run.session);
  ASSERT_EQ(run.window.outcomes.size(), 1u);
  EXPECT_EQ(run.window.outcomes[0].end, End::kDone);
  EXPECT_EQ(run.window.outcomes[0].rewritten, 70u);
  EXPECT_EQ(run.window.outcomes[0].text, DoneText() + "\n" + MergedNamesText(3));
  const std::string once = testing::ReadBytes(files[30]);  // a file of one name
  EXPECT_NE(once.find("CDATA[&amp;]]"), std::string::npos) << once;
  for (const auto& file : files) EXPECT_EQ(testing::ReadBytes(file), once) << file;
}

// A run that did not end in "Done." alone is told as it is: files that come
// are left for a run of their own, and a cancelled later part counts the
// files of the whole run.
TEST(RunSessionTest, OtherOutcomesAreToldAsTheyAre) {
  testing::TempDir dir;
  const auto a = dir.Write("a.xml.php", SectionDocument("あ"));
  const auto b = dir.Write("b.xml.php", SectionDocument("い"));
  {
    LaterRun failing({a});
    ASSERT_TRUE(
        failing.session.Start(Command({dir.path() / "missing.xml.php"}, kEncodeNumericRefs)));
    failing.window.RunUntilEnd(failing.session);
    EXPECT_EQ(WithoutProgress(failing.window.calls),
              (std::vector<std::string>{"started", "ended", "failed"}));
    failing.session.GoOnWith(nullptr);
    failing.later.Stop();
    EXPECT_EQ(failing.later.Take(), std::vector{a});
  }
  LaterRun cancelled_later({b});
  std::atomic<bool> cancelled{false};
  Command command({a}, kEncodeNumericRefs);
  int steps_of_b = 0;  // the first is told to the window, the next held
  command.OnEveryStep([&](const RewriteStatus& status) {
    while (*status.path == b && ++steps_of_b > 1 && !cancelled) std::this_thread::sleep_for(1ms);
  });
  FakeWindow& window = cancelled_later.window;
  RunSession& session = cancelled_later.session;
  ASSERT_TRUE(session.Start(std::move(command)));
  window.RunUntilEnd(session, [&] { return window.shown_index == 1; });  // b's part, held
  session.Cancel();
  cancelled = true;
  window.RunUntilEnd(session);
  ASSERT_EQ(window.outcomes.size(), 1u);
  EXPECT_EQ(window.outcomes[0].end, End::kCancelled);
  EXPECT_EQ(window.outcomes[0].rewritten, 1u);
  EXPECT_EQ(window.outcomes[0].text, CancelledText(1, 2));
}

}  // namespace
}  // namespace zorvane
