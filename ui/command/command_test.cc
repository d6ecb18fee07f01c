#include "ui/command/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "tests/section_document.h"
#include "tests/temp_dir.h"
#include "ui/command/command_text.h"

namespace zorvane {
namespace {

using End = CommandOutcome::End;
using testing::ReadBytes;

const std::string kBom = "\xEF\xBB\xBF";

using testing::SectionDocument;
std::string Rewritten(const std::string& content) {
  return kBom + "<r><![CDATA[" + content + "]]></r>\r\n";
}

class CommandTest : public ::testing::Test {
 protected:
  // `count` files "1.xml.php"…, each holding "あ" (and `filler` bytes of
  // plain text, to make it span several pieces of the rewrite).
  std::vector<std::filesystem::path> Files(int count, std::size_t filler = 0) {
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i <= count; ++i) {
      paths.push_back(dir_.Write(std::to_string(i) + ".xml.php",
                                 SectionDocument("あ") + std::string(filler, 'x') + "\n"));
    }
    return paths;
  }

  testing::TempDir dir_;
};

TEST_F(CommandTest, RewritesEveryFileAndSaysDone) {
  const auto paths = Files(2);
  Command command(paths, kEncodeNumericRefs);
  const CommandOutcome outcome = command.Run();
  EXPECT_EQ(outcome.end, End::kDone);
  EXPECT_EQ(outcome.text, "Done.");
  EXPECT_EQ(outcome.rewritten, 2u);
  for (const auto& path : paths) EXPECT_EQ(ReadBytes(path), Rewritten("&#x3042;") + "\r\n");
}

// The lines encode leaves characters above U+007F on inside a section
// follow "Done." in the final box; decode tells none.
TEST_F(CommandTest, TheFinalBoxNamesTheLinesEncodeLeftNonAscii) {
  const std::string document = "<r>\n<r><![CDATA[配列[0]は値]]></r>\n";
  const auto path = dir_.Write("a.xml.php", document);
  const CommandOutcome encoded = Command({path}, kEncodeNumericRefs).Run();
  EXPECT_EQ(encoded.end, End::kDone);
  EXPECT_EQ(encoded.text, "Done.\n" + ShownPath(path) +
                              ":2: CDATA セクションの途中の「]」で変換が終わり、その後の ASCII "
                              "でない文字が残っています。");
  const CommandOutcome decoded = Command({path}, kDecodeNumericRefs).Run();
  EXPECT_EQ(decoded.text, "Done.");

  // From the file that would make the box longer than 20 such lines on,
  // files are counted.
  std::string twelve_lines = "<![CDATA[\n";
  for (int k = 0; k < 12; ++k) twelve_lines += "あ\n";
  const std::vector<std::filesystem::path> paths = {
      dir_.Write("1.xml.php", twelve_lines), dir_.Write("2.xml.php", document),
      dir_.Write("3.xml.php", twelve_lines), dir_.Write("4.xml.php", document)};
  const std::string text = Command(paths, kEncodeNumericRefs).Run().text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11 + 1 + 1) << text;
  EXPECT_NE(text.find("\n" + ShownPath(paths[1]) + ":2: "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(
      "\nほかに 2 個のファイルでも、CDATA セクションの中に ASCII でない文字が変換されずに残って"
      "います。"))
      << text;
}

// An unreadable third file of five: the first two stay rewritten, the rest
// untouched, and the error's text is the error box's (the open error ends in
// a blank, so it gets no ".").
TEST_F(CommandTest, AnErrorEndsTheCommandWithTheErrorBoxText) {
  auto paths = Files(5);
  std::filesystem::remove(paths[2]);
  const CommandOutcome outcome = Command(paths, kEncodeNumericRefs).Run();
  EXPECT_EQ(outcome.end, End::kFailed);
  EXPECT_EQ(outcome.rewritten, 2u);
  ASSERT_FALSE(outcome.text.empty());
  EXPECT_EQ(outcome.text.back(), ' ');
  EXPECT_NE(outcome.text.find("ファイル " + ShownPath(paths[2]) + " は開けません。"),
            std::string::npos)
      << outcome.text;
  EXPECT_EQ(ReadBytes(paths[1]), Rewritten("&#x3042;") + "\r\n");
  EXPECT_EQ(ReadBytes(paths[3]), SectionDocument("あ") + "\n");
}

// A fault that is not one of the rewrite's own errors ends the rewrite
// without putting its batch in place: only the files saved before it are
// counted, and the box names the file in hand and the first one untouched.
TEST_F(CommandTest, AnUnexpectedExceptionCountsOnlyTheSavedFiles) {
  const struct {
    const char* when;
    bool (*throws_at)(const RewriteStatus&);
    std::size_t saved;
    std::size_t failing;
  } cases[] = {
      {"while the third file is prepared, the first two prepared in its batch",
       [](const RewriteStatus& s) { return s.index == 2 && s.read > 0; }, 0, 2},
      {"once the second file is saved, the rest of the batch waiting",
       [](const RewriteStatus& s) { return s.index == 1 && s.notices != nullptr; }, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const testing::TempDir dir;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i <= 4; ++i)
      paths.push_back(dir.Write(std::to_string(i) + ".xml.php", SectionDocument("あ") + "\n"));
    Command command(paths, kEncodeNumericRefs);
    command.OnEveryStep([&](const RewriteStatus& status) {
      if (c.throws_at(status)) throw std::logic_error("a stretch without a cut");
    });
    const CommandOutcome outcome = command.Run();
    EXPECT_EQ(outcome.end, End::kFailed);
    EXPECT_EQ(outcome.rewritten, c.saved);
    EXPECT_EQ(outcome.text,
              UnexpectedErrorText(paths[c.failing], "a stretch without a cut", &paths[c.saved]));
    EXPECT_NE(outcome.text.find(ShownPath(paths[c.failing])), std::string::npos);
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(ReadBytes(paths[i]).substr(0, 3), i < c.saved ? kBom : "<r>") << i;
    EXPECT_EQ(testing::FolderNames(dir.path()),
              (std::set<std::string>{"1.xml.php", "2.xml.php", "3.xml.php", "4.xml.php"}));
  }
}

// Two hard links of one file in one batch: it is rewritten once under the
// first, not refused under the second; the save tells what the other name
// holds.
TEST_F(CommandTest, AHardLinkIsTheFileItNames) {
  const auto paths = Files(2);
  const auto other = dir_.path() / "0.xml.php";
  std::filesystem::create_hard_link(paths[1], other);
  const CommandOutcome outcome = Command({paths[0], paths[1], other}, kEncodeNumericRefs).Run();
  EXPECT_EQ(outcome.end, End::kDone) << outcome.text;
  EXPECT_EQ(outcome.rewritten, 2u);
  EXPECT_EQ(outcome.merged, 1u);
  for (const auto& path : paths) EXPECT_EQ(ReadBytes(path), Rewritten("&#x3042;") + "\r\n");
  EXPECT_EQ(ReadBytes(other), SectionDocument("あ") + "\n");
  EXPECT_NE(outcome.text.find(ShownPath(paths[1])), std::string::npos) << outcome.text;
}

// Cancelling while the second of three files is being rewritten leaves it and
// the third untouched, without a temporary file, and says so.
TEST_F(CommandTest, CancelStopsWithinTheCurrentFile) {
  const auto paths = Files(3, 2 << 20);
  Command command(paths, kEncodeNumericRefs);
  std::vector<std::size_t> seen;
  const CommandOutcome outcome = command.Run([&](const CommandProgress& progress) {
    seen.push_back(progress.index);
    if (progress.index == 1) command.Cancel();
  });
  EXPECT_EQ(outcome.end, End::kCancelled);
  EXPECT_EQ(outcome.rewritten, 1u);
  EXPECT_EQ(outcome.text, CancelledText(1, 3));
  EXPECT_EQ(std::set<std::size_t>(seen.begin(), seen.end()), (std::set<std::size_t>{0, 1}));
  EXPECT_EQ(ReadBytes(paths[0]).substr(0, 3), kBom);
  for (int i : {1, 2}) EXPECT_EQ(ReadBytes(paths[i]).substr(0, 3), "<r>");
  EXPECT_EQ(testing::FolderNames(dir_.path()),
            (std::set<std::string>{"1.xml.php", "2.xml.php", "3.xml.php"}));
}

TEST_F(CommandTest, AnInterruptStopsLikeCancel) {
  const auto paths = Files(3, 2 << 20);
  Command command(paths, kDecodeNumericRefs);
  int asked = 0;
  command.StopWhen([&] { return ++asked > 3; });  // within the first file
  const CommandOutcome outcome = command.Run();
  EXPECT_EQ(outcome.end, End::kCancelled);
  EXPECT_EQ(outcome.rewritten, 0u);
  for (const auto& path : paths) EXPECT_EQ(ReadBytes(path).substr(0, 3), "<r>");
}

TEST_F(CommandTest, CancelBeforeTheRunRewritesNothing) {
  const auto paths = Files(2);
  Command command(paths, kDecodeNumericRefs);
  command.Cancel();
  const CommandOutcome outcome = command.Run();
  EXPECT_EQ(outcome.end, End::kCancelled);
  EXPECT_EQ(outcome.rewritten, 0u);
  for (const auto& path : paths) EXPECT_EQ(ReadBytes(path), SectionDocument("あ") + "\n");
}

// The share of bytes weighs each file by its size: it never goes back (not
// when the files of a batch are put in place after the last is prepared),
// moves while the first file is rewritten, stands at the first file's share
// when the second starts, and reaches the end.
TEST_F(CommandTest, ProgressIsTheShareOfAllBytes) {
  const std::size_t size = 3 * kStreamPiece;
  const auto small = dir_.Write("small.xml.php", std::string(size, 'x'));
  const auto large = dir_.Write("large.xml.php", std::string(3 * size, 'x'));
  std::vector<CommandProgress> seen;
  Command command({small, large}, kEncodeNumericRefs);
  command.Run([&](const CommandProgress& p) { seen.push_back(p); });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().index, 0u);
  EXPECT_EQ(seen.front().permille, 0);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].permille, seen[i - 1].permille);
    EXPECT_EQ(seen[i].count, 2u);
  }
  const auto second = std::find_if(seen.begin(), seen.end(), [](auto& p) { return p.index == 1; });
  ASSERT_NE(second, seen.end());
  EXPECT_EQ(second->permille, 250);
  EXPECT_EQ(*second->path, large);
  EXPECT_EQ(seen.back().permille, 1000);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto& p) {
    return p.permille > 0 && p.permille < 250;
  })) << "no progress inside the first file";
}

// The first step is told at once; then the listener waits for its interval,
// except for the end of the last file, from which on the run is ending (an
// empty last file too, once it is opened).
TEST_F(CommandTest, ProgressIsToldAtMostOnceAnInterval) {
  auto paths = Files(3);
  std::vector<std::pair<int, bool>> told;
  const auto listen = [&](const CommandProgress& p) { told.emplace_back(p.permille, p.ending); };
  Command(paths, kEncodeNumericRefs, std::chrono::hours(1)).Run(listen);
  EXPECT_EQ(told, (std::vector<std::pair<int, bool>>{{0, false}, {1000, true}}));
  told.clear();
  paths.push_back(dir_.Write("empty.xml.php", ""));
  Command(paths, kEncodeNumericRefs, std::chrono::hours(1)).Run(listen);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), std::pair(0, false));
  EXPECT_TRUE(told.back().second);
}

}  // namespace
}  // namespace zorvane
