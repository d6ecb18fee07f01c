#include <gtest/gtest.h>

#include <string>

#include "tests/text_model.h"

namespace zorvane {
namespace {

using namespace std::string_literals;

struct ToSeqCase {
  const char* name;
  std::u16string text;
  UCS4String seq;
};

TEST(StringToUCS4StringTest, SplitsTextIntoCodePointsWithEndMark) {
  // Only empty text lacks the end mark: a lone low surrogate is dropped, but its text was not
  // empty, so {0} is left.
  const ToSeqCase cases[] = {
      {"empty text has no end mark", u""s, {}},
      {"BMP", u"a\u3042"s, {0x61, 0x3042, 0}},
      {"pair", u"\U0001F600"s, {0x1F600, 0}},
      {"highest pair", u"\U0010FFFF"s, {0x10FFFF, 0}},
      {"lone high before letter", {char16_t{0xD800}, u'A'}, {0x41, 0}},
      {"high high low", {char16_t{0xD800}, char16_t{0xD800}, char16_t{0xDC00}}, {0x10000, 0}},
      {"lone low", {char16_t{0xDC00}}, {0}},
      {"lone high at end", {u'x', char16_t{0xDBFF}}, {0x78, 0}},
      {"low before high", {char16_t{0xDC00}, char16_t{0xD800}, u'b'}, {0x62, 0}},
      {"U+0000 kept as element", u"a\0b"s, {0x61, 0, 0x62, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringToUCS4String(c.text), c.seq);
  }
}

struct ToTextCase {
  const char* name;
  UCS4String seq;
  std::u16string text;
};

TEST(UCS4StringToStringTest, JoinsCodePoints) {
  // 0x110000 shows the missing range check: (0x110000 - 0x10000) >> 10 is 0x400, and 0xD800 |
  // 0x400 is 0xDC00, so both units come out as low surrogates.
  const ToTextCase cases[] = {
      {"empty", {}, u""s},
      {"first element 0", {0, 0x41, 0}, u""s},
      {"end mark dropped", {0x41, 0x3042, 0}, u"A\u3042"s},
      {"no end mark", {0x41, 0x42}, u"AB"s},
      {"inner 0 becomes U+0000", {0x41, 0, 0x42, 0}, u"A\0B"s},
      {"only the last 0 is the end mark", {0x41, 0, 0}, u"A\0"s},
      {"supplementary", {0x1F600, 0}, u"\U0001F600"s},
      {"above U+10FFFF unchecked", {0x110000, 0}, {char16_t{0xDC00}, char16_t{0xDC00}}},
      {"all bits set unchecked", {0xFFFFFFFF, 0}, {char16_t{0xFFBF}, char16_t{0xDFFF}}},
      {"surrogate value kept as unit", {0xD800, 0}, {char16_t{0xD800}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UCS4StringToString(c.seq), c.text);
  }
}

TEST(UCS4CharToStringTest, ZeroIsEmptyAndLargeValuesArePairs) {
  EXPECT_EQ(UCS4CharToString(0), u"");
  EXPECT_EQ(UCS4CharToString(0x41), u"A");
  EXPECT_EQ(UCS4CharToString(0xFFFF), u"\uFFFF");
  EXPECT_EQ(UCS4CharToString(0x10000), u"\U00010000");
  EXPECT_EQ(UCS4CharToString(0x1F600), (std::u16string{char16_t{0xD83D}, char16_t{0xDE00}}));
}

TEST(CodePointsTest, RoundTripKeepsTextWithoutUnpairedSurrogatesOrNul) {
  // None of these starts with U+0000, which would make the first element 0 and so join to empty
  // text.
  const std::u16string texts[] = {u"a"s, u"plain ASCII <&>\"'"s, u"\u3042\u30A2\u00E9"s,
                                  u"\U0001F600x\U0010FFFF\U00010000"s, u"\uFFFF\uE000\u0080"s};
  for (const auto& t : texts) {
    EXPECT_EQ(UCS4StringToString(StringToUCS4String(t)), t);
  }
}

}  // namespace
}  // namespace zorvane
