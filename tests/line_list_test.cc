/*
 * Checks how a LineList cuts text into lines, treats byte-order marks and reports bad input. Texts
 * go in as UTF-16 or as bytes, and the results are compared through the list's different views of
 * the same stored text.
 */
#include "tests/line_list.h"

#include <gtest/gtest.h>

#include "errors/errors.h"

namespace zorvane {
namespace {

TEST(LineListTest, CutsAtEveryKindOfLineEnd) {
  using Lines = std::vector<std::u16string>;
  struct Case {
    std::u16string text;
    Lines lines;
  };
  // LF CR is two line ends, not one, so it leaves an empty line between; CR CR LF likewise counts
  // as CR, then CR LF. The last case holds separators that must stay inside a line.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\rb", {u"a", u"b"}},
      {u"a\nb\n", {u"a", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
      {u"\r\n", {u""}},
      {u"\n\n", {u"", u""}},
      {u"a\u2028b\u0085c\fd\ve\tf \uFEFF", {u"a\u2028b\u0085c\fd\ve\tf \uFEFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text.begin(), c.text.end())));
    LineList list;
    list.SetText(c.text);
    EXPECT_EQ(list.Lines(), c.lines);
    EXPECT_EQ(list.Count(), c.lines.size());
    std::u16string joined;
    for (const auto& line : c.lines) joined += line + u"\r\n";
    EXPECT_EQ(list.Text(), joined);
  }
}

TEST(LineListTest, BytesSkipOneByteOrderMarkAndGainOne) {
  LineList list;
  list.SetBytes("\xEF\xBB\xBF\xEF\xBB\xBFx\ny", "doc");
  EXPECT_EQ(list.Bytes(), "\xEF\xBB\xBF\xEF\xBB\xBFx\r\ny\r\n");  // a second mark is text
  list.SetBytes("", "doc");
  EXPECT_EQ(list.Bytes(), "\xEF\xBB\xBF");
  list.SetBytes("\xEF\xBB\xBF", "doc");
  EXPECT_EQ(list.Bytes(), "\xEF\xBB\xBF");
}

TEST(LineListTest, UnpairedSurrogateIsWrittenAsReplacementCharacter) {
  LineList list;
  list.SetText(std::u16string{u'a', 0xD800});
  EXPECT_EQ(list.Bytes(),
            "\xEF\xBB\xBF"
            "a\xEF\xBF\xBD\r\n");
}

TEST(LineListTest, InvalidUtf8IsRefusedWithItsFileOffset) {
  LineList list;
  list.SetBytes("kept", "doc");
  try {
    // The literal is split because a hex escape takes every hex digit after it, and would swallow
    // "ab". The offset counts the mark: 3 bytes plus "ab" puts the stray continuation byte 0x82 at
    // 5.
    list.SetBytes(
        "\xEF\xBB\xBF"
        "ab\x82\xA0",
        "name.xml.php");
    FAIL() << "no error";
  } catch (const RewriteError& e) {
    EXPECT_EQ(e.kind(), RewriteError::Kind::kOpen);
    EXPECT_EQ(std::string(e.what()),
              "ファイル name.xml.php は書き換えられません。バイト位置 5 から先は正しい UTF-8 "
              "ではありません。");
  }
  // The failed call must leave the earlier text in place.
  EXPECT_EQ(list.Utf8Text(), "kept\r\n");
}

}  // namespace
}  // namespace zorvane
