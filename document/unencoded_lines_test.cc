#include "document/unencoded_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/converter.h"
#include "document/document_rewrite.h"

namespace zorvane {
namespace {

using Lines = std::vector<UnencodedLine>;
constexpr auto kBracket = UnencodedReason::kAfterBracket;
constexpr auto kSpans = UnencodedReason::kSpansLines;
constexpr auto kSeparator = UnencodedReason::kLineSeparator;

// The lines noted of `bytes` fed in the pieces that cuts at `cuts` make.
Lines Noted(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  UnencodedLines watch;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    watch.Feed(bytes.substr(from, cut - from));
    from = cut;
  }
  watch.Feed(bytes.substr(from));
  watch.Finish();
  return watch.lines();
}

// Each document is encoded as the rewrite encodes it, and what it writes is
// watched whole, a byte at a time, and cut in two at every byte.
TEST(UnencodedLinesTest, NamesTheLinesEncodeLeavesNonAsciiInsideASection) {
  struct Case {
    const char* name;
    std::string document;  // before encode
    Lines lines;
  };
  const Case cases[] = {
      {"a plain section", "<a><![CDATA[あ & い]]></a>\n", {}},
      {"characters outside sections", "<a t=\"題\">本文<![CDATA[x]]>後</a>\n", {}},
      {"an early ]", "<a><![CDATA[配列[0]は値]]></a>\n", {{1, kBracket}}},
      {"a section over lines",
       "<a>\n<![CDATA[一行目\n二行目\nthird\n四]]>\n</a>\n",
       {{2, kSpans}, {3, kSpans}, {5, kSpans}}},
      {"ASCII on the opening line", "<![CDATA[abc\nあ]]>", {{2, kSpans}}},
      {"a section that never ends", "x\n<![CDATA[あ", {{2, kSpans}}},
      {"a line separator",
       "<![CDATA[あ\vい]]>\n<![CDATA[a\xE2\x80\xA8z]]>",
       {{1, kSeparator}, {2, kSeparator}}},
      {"one note for a line",
       "<![CDATA[x]あ]]> <![CDATA[y]い]]><![CDATA[う\nえ]]>",
       {{1, kBracket}, {2, kSpans}}},
      {"a second section on the line ending the first",
       "<![CDATA[a\n]]><![CDATA[b]あ]]>",
       {{2, kBracket}}},
      {"after a closing", "<![CDATA[a\nb]]>あ\n]]>い", {}},
      {"CR, LF and CR LF counted as lines",
       "a\rb\r\n\n<![CDATA[x]あ]]>\r<![CDATA[]い]]]>",
       {{4, kBracket}}},
      {"an opening without its <!", "[CDATA[x]あ]]> CDATA[y]い]]>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string encoded = RewriteDocument(c.document, kEncodeNumericRefs, "doc");
    EXPECT_EQ(Noted(encoded, {}), c.lines);
    std::vector<std::size_t> every_byte;
    for (std::size_t k = 1; k < encoded.size(); ++k) every_byte.push_back(k);
    EXPECT_EQ(Noted(encoded, every_byte), c.lines);
    for (std::size_t k = 0; k <= encoded.size(); ++k) {
      ASSERT_EQ(Noted(encoded, {k}), c.lines) << "cut at " << k;
    }
  }
}

TEST(UnencodedLinesTest, KeepsTheFirstLinesAndCountsTheRest) {
  std::string encoded = "<![CDATA[\r\n";
  for (int k = 0; k < 12; ++k) encoded += "あ\r\n";
  encoded += "]]>\r\n";
  UnencodedLines watch;
  watch.Feed(encoded);
  watch.Finish();

  EXPECT_EQ(watch.count(), 12U);
  ASSERT_EQ(watch.lines().size(), UnencodedLines::kNamedLines);
  EXPECT_EQ(watch.lines().front(), (UnencodedLine{2, kSpans}));
  const std::vector<std::string> notices = watch.Notices("a.xml.php");
  ASSERT_EQ(notices.size(), UnencodedLines::kNamedLines + 1);
  EXPECT_EQ(notices.front(), "a.xml.php:2: " + std::string(UnencodedReasonText(kSpans)));
  EXPECT_EQ(notices.back(),
            "a.xml.php: ほかに 2 行で、CDATA セクションの中に ASCII でない文字が変換されずに残って"
            "います。");
}

}  // namespace
}  // namespace zorvane
