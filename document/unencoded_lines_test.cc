/*
 * Feeds documents to UnencodedLines and checks which lines it notes, for what reason, and how the
 * notices are worded. The first test encodes a table of documents with RewriteDocument and watches
 * the result through Noted under many ways of cutting it. The second skips the encoding and
 * compares line numbers and the total with a simple search over the whole text. The last goes past
 * kNamedLines to check the summary notice.
 */
#include "document/unencoded_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
  // Cuts must be in ascending order and no larger than the size. A smaller one would make cut -
  // from wrap around and feed bytes twice; one past the end would make the last substr throw.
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
    // Cuts at 0 and at the full size make an empty first or last piece, which must change nothing.
    for (std::size_t k = 0; k <= encoded.size(); ++k) {
      ASSERT_EQ(Noted(encoded, {k}), c.lines) << "cut at " << k;
    }
  }
}

// Random bytes made of the pieces that matter, cut at random places, against
// a plain reading: a line with a byte above 0x7F between "<![CDATA[" and the
// next "]]>".
TEST(UnencodedLinesTest, AgreesWithAPlainReadingOfRandomDocuments) {
  const std::string_view parts[] = {
      "<![CDATA[", "]]>",          "]",  ">",     "[",  "\n",      "\r\n",
      "x",         "\xE3\x81\x82", "<!", "CDATA", "]]", "\xC2\xA0"};
  std::mt19937 random(39);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 60);
    for (int k = 0; k < count; ++k) bytes += parts[random() % std::size(parts)];
    std::vector<std::uint64_t> expected;
    std::uint64_t all = 0;
    std::uint64_t last = 0;  // lines only grow: each is noted once
    for (std::size_t at = 0; (at = bytes.find("<![CDATA[", at)) != std::string::npos;) {
      // The 9 is the length of "<![CDATA[". Without a "]]>" find gives npos, and min turns that
      // into the end of the text, so an open section reaches to the end.
      const std::size_t end = std::min(bytes.find("]]>", at + 9), bytes.size());
      for (std::size_t k = at + 9; k < end; ++k) {
        if (static_cast<unsigned char>(bytes[k]) < 0x80) continue;
        const auto line =
            static_cast<std::uint64_t>(1 + std::count(bytes.begin(), bytes.begin() + k, '\n'));
        if (line == last) continue;
        last = line;
        ++all;
        if (expected.size() < UnencodedLines::kNamedLines) expected.push_back(line);
      }
      // Going on from the closing means that a "<![CDATA[" inside a section is passed over as
      // content and opens nothing.
      at = end;
    }
    std::vector<std::size_t> cuts;
    // About one position in four is cut, so pieces are around four bytes long and a nine-byte
    // opening is often spread over several of them. That exercises the bytes kept from earlier
    // pieces.
    for (std::size_t k = 1; k < bytes.size(); ++k) {
      if (random() % 4 == 0) cuts.push_back(k);
    }
    UnencodedLines watch;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
      watch.Feed(std::string_view(bytes).substr(from, cut - from));
      from = cut;
    }
    watch.Feed(std::string_view(bytes).substr(from));
    watch.Finish();
    std::vector<std::uint64_t> noted;
    // Only numbers are compared, as the simple search works out no reasons.
    for (const UnencodedLine& line : watch.lines()) noted.push_back(line.number);
    ASSERT_EQ(noted, expected) << bytes;
    ASSERT_EQ(watch.count(), all) << bytes;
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
