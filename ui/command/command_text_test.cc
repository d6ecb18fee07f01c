/*
 * Checks the exact texts shown to the user: where an error message gains a full stop, and how the
 * counts read after a cancel and in the progress line. The error box cases share one table, so a
 * further boundary needs only a new row.
 */
#include "ui/command/command_text.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(ErrorBoxTextTest, AddsAFullStopAfterCharactersAboveU002E) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"a", "a."},
      {"ストリームへの書き込みエラー", "ストリームへの書き込みエラー."},
      {"ファイル x は開けません。 No such file ", "ファイル x は開けません。 No such file "},
      {"end.", "end."},  // U+002E itself
      {"a-", "a-"},      // U+002D
      {"a/", "a/."},     // U+002F
      {"a\n", "a\n"},
      {"a\xC2\x80", "a\xC2\x80."},                  // U+0080, two bytes
      {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80."},  // a character beyond U+FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(CommandTextTest, TellsHowManyFilesWereRewritten) {
  EXPECT_EQ(CancelledText(1, 3),
            "キャンセルしました。選んだ 3 個のファイルのうち 1 個を書き換えました。"
            "残りのファイルは変更していません。");
  // With 2 of 2 rewritten, the sentence about unchanged files must be absent.
  EXPECT_EQ(CancelledText(2, 2),
            "キャンセルしました。選んだ 2 個のファイルのうち 2 個を書き換えました。");
  EXPECT_EQ(ProgressFileText(0, 12), "ファイル 1 / 12");
  EXPECT_EQ(DoneText(), "Done.");
}

}  // namespace
}  // namespace zorvane
