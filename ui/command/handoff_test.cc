#include "ui/command/handoff.h"

#include <gtest/gtest.h>

#include <deque>

#include "ui/command/hand_channel_for_tests.h"
#include "ui/command/later_files.h"

namespace zorvane {
namespace {

using Paths = std::vector<std::filesystem::path>;
using std::chrono::milliseconds;

const std::filesystem::path kRoot = std::filesystem::current_path().root_path();

// A channel whose answers a test scripts: whether it may lead, what each
// Accept returns, whether Send is taken. It notes the order of calls.
struct ScriptedChannel : HandOffChannel {
  std::deque<bool> leads;  // answers of Lead, in turn; false once used up
  std::deque<std::optional<Paths>> arrivals;
  std::deque<bool> sends;
  std::vector<std::string> calls;
  Paths sent;

  bool Lead() override {
    calls.push_back("lead");
    if (leads.empty()) return false;
    const bool lead = leads.front();
    leads.pop_front();
    return lead;
  }
  std::optional<Paths> Accept(milliseconds) override {
    calls.push_back("accept");
    if (arrivals.empty()) return std::nullopt;
    auto next = arrivals.front();
    arrivals.pop_front();
    return next;
  }
  void StopLeading() override { calls.push_back("stop"); }
  bool Send(const Paths& files) override {
    calls.push_back("send");
    sent = files;
    if (sends.empty()) return false;
    const bool taken = sends.front();
    sends.pop_front();
    return taken;
  }
};

const HandOffTiming kQuick{milliseconds(30), milliseconds(2000), milliseconds(1), 3};
const auto kNoSleep = [](milliseconds) {};

TEST(HandOffTest, LeaderRunsEveryArrivalInOneSortedRun) {
  ScriptedChannel channel;
  channel.leads = {true};
  channel.arrivals = {Paths{kRoot / "c.xml.php"}, std::nullopt,
                      Paths{kRoot / "a.xml.php", kRoot / "b.xml.php"}, Paths{kRoot / "b.xml.php"}};
  const auto run = GatherRun(channel, {kRoot / "d.xml.php"}, kQuick, kNoSleep);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->files, (Paths{kRoot / "a.xml.php", kRoot / "b.xml.php", kRoot / "c.xml.php",
                               kRoot / "d.xml.php"}));
  // Still leading, so that processes started later can join the run.
  EXPECT_TRUE(run->leading);
  EXPECT_EQ(std::count(channel.calls.begin(), channel.calls.end(), "stop"), 0);
}

TEST(HandOffTest, SenderWhoseFilesAreTakenRunsNothing) {
  ScriptedChannel channel;
  channel.sends = {true};
  EXPECT_FALSE(GatherRun(channel, {kRoot / "a.xml.php"}, kQuick, kNoSleep));
  EXPECT_EQ(channel.sent, Paths{kRoot / "a.xml.php"});
  EXPECT_EQ(channel.calls, (std::vector<std::string>{"lead", "send"}));
}

// A leader that is ending refuses the files: the sender tries again and leads
// the next run, or, when nothing answers at all, runs its files itself.
TEST(HandOffTest, FilesRefusedAreNeverLost) {
  ScriptedChannel late;
  late.leads = {false, true};
  late.sends = {false};
  const auto next = GatherRun(late, {kRoot / "a.xml.php"}, kQuick, kNoSleep);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->files, Paths{kRoot / "a.xml.php"});
  EXPECT_TRUE(next->leading);

  ScriptedChannel silent;
  const auto alone = GatherRun(silent, {kRoot / "b.xml.php"}, kQuick, kNoSleep);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->files, Paths{kRoot / "b.xml.php"});
  EXPECT_FALSE(alone->leading);
  EXPECT_EQ(std::count(silent.calls.begin(), silent.calls.end(), "send"), kQuick.attempts);
}

// Senders that keep coming are cut off after `longest`.
TEST(HandOffTest, LeaderStopsWaitingAfterTheLongest) {
  struct Endless : ScriptedChannel {
    std::optional<Paths> Accept(milliseconds) override { return Paths{kRoot / "again.xml.php"}; }
  } channel;
  channel.leads = {true};
  const HandOffTiming timing{milliseconds(1000), milliseconds(50), milliseconds(1), 1};
  const auto run = GatherRun(channel, {kRoot / "a.xml.php"}, timing, kNoSleep);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->files.size(), 2u);
}

// A leader's run goes on with what comes later; files taken as its box
// closed, too late to join it, get a run of their own after it, and the
// exit code is the worse of the two.
TEST(HandOffTest, FilesTakenAfterTheRunAreRunAfterIt) {
  testing::HandChannel channel;
  std::vector<std::pair<Paths, bool>> runs;  // the files of each run, and whether it could go on
  const StartRun run = [&](Paths files, const Converter&, LaterFiles* later) {
    runs.emplace_back(files, later != nullptr);
    if (later == nullptr) return std::optional(CommandOutcome::End::kCancelled);
    // The box is closed just as another process hands its file over.
    EXPECT_TRUE(testing::HandOver(channel, *later, {kRoot / "late.xml.php"}));
    return std::optional(CommandOutcome::End::kDone);
  };
  StartRequest request{StartRequest::Action::kEncode, {kRoot / "a.xml.php"}, ""};
  EXPECT_EQ(RunStartRequest(request, &channel, run), 1);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], std::pair(Paths{kRoot / "a.xml.php"}, true));
  EXPECT_EQ(runs[1], std::pair(Paths{kRoot / "late.xml.php"}, false));
  EXPECT_TRUE(channel.Stopped());
}

TEST(HandOffTest, MessagesRoundTripAndPartsAreNotWhole) {
  const Paths files{kRoot / "フォルダ" / "あ.xml.php", kRoot / "a b.xml.php"};
  const std::string bytes = PackFiles(files);
  EXPECT_EQ(UnpackFiles(bytes), files);
  EXPECT_EQ(UnpackFiles(PackFiles({})), Paths{});
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(UnpackFiles(bytes.substr(0, cut))) << cut;
  }
  EXPECT_FALSE(UnpackFiles(bytes + "x"));
  EXPECT_FALSE(UnpackFiles(std::string("relative.xml.php\0\0", 18)));
}

TEST(HandOffTest, NamesKeepVerbsAndUsersApart) {
  EXPECT_NE(HandOffName("encode", "S-1-5-21-7-1"), HandOffName("decode", "S-1-5-21-7-1"));
  EXPECT_NE(HandOffName("encode", "1000"), HandOffName("encode", "1001"));
  EXPECT_EQ(HandOffName("decode", "a/b\\c:d"), "Zorvane-decode-abcd");
}

}  // namespace
}  // namespace zorvane
