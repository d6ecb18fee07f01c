// The UTF-8 forms of the converters must give exactly the bytes of the UTF-16
// forms, which follow the definition step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/converter.h"
#include "codec/utf8.h"
#include "tests/text_model.h"

namespace zorvane {
namespace {

// Random valid UTF-8 built from pieces that exercise the converters: named and
// numeric references whole and broken, surrogate-pair references, the
// specials, NUL, and characters of every UTF-8 length.
std::string RandomContent(std::mt19937& random) {
  static const std::vector<std::string> kPieces = {
      "a",
      "Z",
      " ",
      ";",
      "#",
      "x",
      "0",
      "9",
      "F",
      "&",
      "<",
      ">",
      "\"",
      "'",
      std::string(1, '\0'),
      "\t",
      "&amp;",
      "&AMP;",
      "&lt;",
      "&Gt;",
      "&quot;",
      "&apos;",
      "&am",
      "&#",
      "&#x",
      "&#65;",
      "&#x41;",
      "&#X3042;",
      "&#$41;",
      "&#0x41;",
      "&# +65;",
      "&#-65;",
      "&#65",
      "&#0;",
      "&#x110000;",
      "&#xD800;",
      "&#xD83D;",
      "&#xDE00;",
      "&#55357;",
      "&#56832;",
      "&#xFFFFFFFF;",
      "&#2147483648;",
      "&#12abc;",
      "&#xA;",
      "&#x000D;",
      "&#13;",
      "&#x000A",
      "\xC3\xA9",
      "\xC2\xA0",
      "\xE3\x81\x82",
      "\xE2\x80\xA8",
      "\xEF\xBB\xBF",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
      "]",
      "CDATA[",
  };
  std::string text;
  const int count = static_cast<int>(random() % 24);
  for (int i = 0; i < count; ++i) text += kPieces[random() % kPieces.size()];
  return text;
}

TEST(Utf8FormsTest, AgreeWithTextFormsOnRandomContents) {
  std::mt19937 random(1215);
  for (int round = 0; round < 20000; ++round) {
    const std::string in = RandomContent(random);
    ASSERT_EQ(FindInvalidUtf8(in), std::nullopt);
    const std::u16string text = Utf8ToUtf16(in);
    for (const Converter* converter : {&kEncodeNumericRefs, &kDecodeNumericRefs}) {
      // Written within the converter's bound, and told whether it made a
      // line end (the contents hold none of their own).
      std::string fast(converter->max_growth * in.size() + 1, '*');
      bool line_end = false;
      const char* const end = converter->utf8(in, fast.data(), line_end);
      ASSERT_LE(end, fast.data() + fast.size() - 1) << "input: " << in;
      EXPECT_EQ(fast.back(), '*');
      fast.resize(static_cast<std::size_t>(end - fast.data()));
      ASSERT_EQ(fast, Utf16ToUtf8(TextModelOf(*converter)(text))) << "input: " << in;
      ASSERT_EQ(line_end, fast.find_first_of("\r\n") != std::string::npos) << "input: " << in;
      ASSERT_EQ(FindInvalidUtf8(fast), std::nullopt);
    }
  }
}

// Wherever DecodeCutBefore allows a cut, decoding the parts one after the
// other gives the decoding of the whole.
TEST(Utf8FormsTest, DecodingCutWhereAllowedGivesTheSameBytes) {
  std::mt19937 random(20261216);
  int cuts = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    while (in.size() < 64) in += RandomContent(random);
    std::string whole;
    DecodeNumericRefsUtf8(in, whole);
    for (std::size_t limit = 1; limit < in.size(); ++limit) {
      const std::size_t cut = DecodeCutBefore(in, limit);
      if (cut == 0) continue;
      ASSERT_LE(cut, limit);
      ++cuts;
      std::string parts;
      DecodeNumericRefsUtf8(std::string_view(in).substr(0, cut), parts);
      DecodeNumericRefsUtf8(std::string_view(in).substr(cut), parts);
      ASSERT_EQ(parts, whole) << "cut at " << cut << " of " << ::testing::PrintToString(in);
    }
  }
  EXPECT_GT(cuts, 10000);  // the property was exercised, not vacuously true
}

// A content given to DecodeCarry in pieces, every piece `piece` bytes (the
// last shorter), fed as the rewrite feeds it: what a call leaves is given
// again with the next piece.
std::string Carried(std::string_view in, std::size_t piece) {
  DecodeCarry carry;
  std::string out;
  std::string pending;
  for (std::size_t at = 0; at < in.size() || !pending.empty();) {
    const std::size_t take = std::min(piece, in.size() - at);
    pending.append(in.substr(at, take));
    at += take;
    const bool last = at == in.size();
    std::size_t done = 0;
    for (std::size_t took = 1, before = 0; took != 0 || out.size() != before;) {
      before = out.size();
      took = carry.Feed(std::string_view(pending).substr(done), last, out);
      done += took;
    }
    pending.erase(0, done);
    if (last) break;
  }
  return out;
}

// Decoding in pieces of every size gives the bytes of decoding the whole:
// pieces end inside names, numbers, surrogate pairs, characters and long
// runs of blanks and zeros before a number, and those runs are given back
// as they stand when the number does not read.
TEST(Utf8FormsTest, DecodingInPiecesOfEverySizeGivesTheSameBytes) {
  const std::string zeros(40, '0');
  const std::string blanks(30, ' ');
  const std::string kLong[] = {"&#" + zeros + "65;",
                               "&#" + zeros + "65",
                               "&#" + zeros + "x41;",
                               "&#" + blanks + "-" + zeros + "1;",
                               "&#" + blanks + zeros + "65;",
                               "&#x" + zeros + "D83D;&#" + zeros + "56832;",
                               "&#x" + zeros + "D83D;&#x" + zeros + "41;",
                               "&#x" + zeros + "D83D;&#x" + zeros,
                               "&#0x" + zeros + "3042;",
                               "&#" + zeros + "1" + zeros + ";",
                               "&#$" + zeros,
                               "&#" + blanks,
                               zeros,
                               blanks};
  std::mt19937 random(20261218);
  for (int round = 0; round < 600; ++round) {
    std::string in;
    while (in.size() < 80) {
      in += random() % 3 == 0 ? kLong[random() % std::size(kLong)] : RandomContent(random);
    }
    std::string whole;
    DecodeNumericRefsUtf8(in, whole);
    for (std::size_t piece = 1; piece <= 70; ++piece) {
      ASSERT_EQ(Carried(in, piece), whole)
          << "pieces of " << piece << ": " << ::testing::PrintToString(in);
    }
  }
}

// Contents of megabytes that no cut parts: the carry holds back no more than
// the reference it waits for, and a run it gave back as it stands comes out
// whole, in steps.
TEST(Utf8FormsTest, DecodingLongContentsWithoutCutsInPieces) {
  constexpr std::size_t kSize = std::size_t{3} << 20;
  const std::string ampersands(kSize, '&');
  const std::string kContents[] = {
      ampersands,
      [] {
        std::string text;
        while (text.size() < kSize) text += "&#x";
        return text;
      }(),
      "&#" + std::string(kSize, '0') + "65;",
      "&#" + std::string(kSize, '0') + "65;x",
      "&#" + std::string(kSize, ' ') + "0" + std::string(kSize, '0') + "x;&amp;",
      "&#xD83D;&#" + std::string(kSize, '0') + "56832;",
      "&#xD83D;&#" + std::string(kSize, '0') + "5683;",
  };
  for (const std::string& in : kContents) {
    std::string whole;
    DecodeNumericRefsUtf8(in, whole);
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1} << 18}) {
      ASSERT_TRUE(Carried(in, piece) == whole) << in.substr(0, 20) << ", pieces of " << piece;
    }
  }
  // What comes out of "&&&..." follows what goes in, a byte behind.
  DecodeCarry carry;
  std::string out;
  for (std::size_t at = 0; at < kSize; at += 4096) {
    ASSERT_EQ(carry.Feed(std::string_view(ampersands).substr(at, 4096), false, out), 4096u);
    ASSERT_EQ(out.size(), at + 4095);
  }
}

// A content made only of references, one right after another, is cut
// between two of them close below any limit, never inside a reference nor
// between the halves of a surrogate pair.
TEST(Utf8FormsTest, BackToBackReferencesAreCutBetweenThem) {
  struct Case {
    std::string unit;   // repeated to make the content
    std::size_t apart;  // cuts fall on multiples of this
  };
  const Case cases[] = {
      {"&#x3042;", 8},          {"&#12354;", 8},  {"&#x1F600;", 9}, {"&#X30A2;&#x41;", 1},
      {"&#xD83D;&#xDE00;", 16}, {"&amp;&LT;", 1}, {"&quot;", 6},    {"&#0;", 4},
      {"&#13;&#10;", 10},  // never after a CR, so CR LF stays in one part
  };
  for (const auto& [unit, apart] : cases) {
    std::string in;
    while (in.size() < 700) in += unit;
    std::string whole;
    DecodeNumericRefsUtf8(in, whole);
    for (std::size_t limit = 1; limit < in.size(); ++limit) {
      const std::size_t cut = DecodeCutBefore(in, limit);
      SCOPED_TRACE(unit + " limit " + std::to_string(limit) + " cut " + std::to_string(cut));
      if (limit < 2 * unit.size()) continue;
      ASSERT_GT(cut + 2 * unit.size(), limit);
      ASSERT_LE(cut, limit);
      ASSERT_EQ(cut % apart, 0U);
      std::string parts;
      DecodeNumericRefsUtf8(std::string_view(in).substr(0, cut), parts);
      DecodeNumericRefsUtf8(std::string_view(in).substr(cut), parts);
      ASSERT_EQ(parts, whole);
    }
  }
}

// Text that a number could hold (a dump of hex digits and spaces) is cut
// close below any limit, so that it streams in pieces like any text; but not
// inside a run that "&#" starts, where a reference may still be read.
TEST(Utf8FormsTest, RunsOfDigitsAreCutUnlessAReferenceStartsThem) {
  struct Case {
    std::string head;
    std::string unit;
    bool cut;
  };
  const Case cases[] = {
      {"", "0a1f ", true},    {"x", "12345678", true}, {"&#x41;", "- +$9", true},
      {"&#", "0a1f ", false}, {"&#x", "0", false},
  };
  for (const Case& c : cases) {
    std::string in = c.head;
    while (in.size() < 2000) in += c.unit;
    std::string whole;
    DecodeNumericRefsUtf8(in, whole);
    for (std::size_t limit = c.head.size() + 8; limit < in.size(); limit += 37) {
      SCOPED_TRACE(c.head + c.unit + " limit " + std::to_string(limit));
      const std::size_t cut = DecodeCutBefore(in, limit);
      if (!c.cut) {
        ASSERT_EQ(cut, 0U);
        continue;
      }
      ASSERT_GT(cut + 8, limit);
      ASSERT_LE(cut, limit);
      std::string parts;
      DecodeNumericRefsUtf8(std::string_view(in).substr(0, cut), parts);
      DecodeNumericRefsUtf8(std::string_view(in).substr(cut), parts);
      ASSERT_EQ(parts, whole);
    }
  }
}

}  // namespace
}  // namespace zorvane
