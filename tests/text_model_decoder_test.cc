/*
 * Checks DecodeNumericRefs against tables of input and expected text, then checks on random text
 * that it undoes EncodeNumericRefs. The tables go through ExpectDecodes and cover names, numbers,
 * values that are not characters, and U+0000 with unpaired surrogates. RandomText builds the
 * random input from one generator passed by reference, so each round continues its sequence. That
 * input must hold no unpaired surrogates, because the encoder drops them and the text would not
 * come back equal.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/text_model.h"

namespace zorvane {
namespace {

using namespace std::string_literals;

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

struct DecodeCase {
  const char* name;
  std::u16string text;
  std::u16string decoded;
};

void ExpectDecodes(const DecodeCase* begin, const DecodeCase* end) {
  // EXPECT_EQ does not end the loop, so one run reports each failing row, named by its trace.
  for (const DecodeCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(DecodeNumericRefs(c->text), c->decoded);
  }
}

TEST(DecodeNumericRefsTest, NamedReferences) {
  // The decoder steps past a whole reference once it is replaced: "&amp;lt;" gives '&' and then
  // reads "lt;" as plain text. When nothing matches, it keeps just the '&' and goes on at the next
  // unit, so "&&lt;" still decodes its second half.
  const DecodeCase cases[] = {
      {"empty", u""s, u""s},
      {"amp", u"&amp;"s, u"&"s},
      {"AMP", u"&AMP;"s, u"&"s},
      {"Amp", u"&Amp;"s, u"&"s},
      {"lt", u"&lt;"s, u"<"s},
      {"LT", u"&LT;"s, u"<"s},
      {"gt", u"&gt;"s, u">"s},
      {"quot", u"&qUoT;"s, u"\""s},
      {"in running text", u"a&lt;b&gt;c"s, u"a<b>c"s},
      {"apos is not known", u"&apos;"s, u"&apos;"s},
      {"nbsp is not known", u"&nbsp;"s, u"&nbsp;"s},
      {"truncated name", u"&am"s, u"&am"s},
      {"name without semicolon", u"&amp"s, u"&amp"s},
      {"lone ampersand", u"&"s, u"&"s},
      {"result is not read again", u"&amp;lt;"s, u"&lt;"s},
      {"ampersand before a reference", u"&&lt;"s, u"&<"s},
      {"only A-Z fold", u"&\u0130t;"s, u"&\u0130t;"s},
  };
  ExpectDecodes(std::begin(cases), std::end(cases));
}

TEST(DecodeNumericRefsTest, NumericReferences) {
  // The digits end at ';', at the end of the text or, as a failure, at another '&'. So "&#65" at
  // the end decodes, while in "&#65&#66;" the first reference stays as text and only the second
  // becomes B. The overflow rows are one past the largest 32-bit values: 2147483647 signed and
  // 0xFFFFFFFF unsigned.
  const DecodeCase cases[] = {
      {"decimal", u"&#65;"s, u"A"s},
      {"x", u"&#x41;"s, u"A"s},
      {"X", u"&#X41;"s, u"A"s},
      {"dollar", u"&#$41;"s, u"A"s},
      {"0x", u"&#0x41;"s, u"A"s},
      {"plus", u"&#+65;"s, u"A"s},
      {"leading space", u"&# 65;"s, u"A"s},
      {"leading zeros", u"&#0000000000000065;"s, u"A"s},
      {"hiragana hex", u"&#x3042;"s, u"\u3042"s},
      {"hiragana decimal", u"&#12354;"s, u"\u3042"s},
      {"supplementary", u"&#x1F600;"s, u"\U0001F600"s},
      {"highest scalar", u"&#x10FFFF;"s, u"\U0010FFFF"s},
      {"around surrogates", u"&#xD7FF;&#xE000;"s, u"\uD7FF\uE000"s},
      {"zero vanishes", u"a&#0;b"s, u"ab"s},
      {"hex zero vanishes", u"&#x0;"s, u""s},
      {"no semicolon at end", u"&#65"s, u"A"s},
      {"result is not read again", u"&#38;#38;"s, u"&#38;"s},
      {"in running text", u"x&#x41;&#66;y"s, u"xABy"s},
      {"trailing space", u"&#65 ;"s, u"&#65 ;"s},
      {"no digits", u"&#;"s, u"&#;"s},
      {"no digits at end", u"&#"s, u"&#"s},
      {"no hex digits", u"&#x;"s, u"&#x;"s},
      {"bad hex digit", u"&#xG1;"s, u"&#xG1;"s},
      {"letters after digits", u"&#12abc;"s, u"&#12abc;"s},
      {"decimal overflow", u"&#2147483648;"s, u"&#2147483648;"s},
      {"hex overflow", u"&#x100000000;"s, u"&#x100000000;"s},
      {"failed reference, then a good one", u"&#&#65;"s, u"&#A"s},
      {"semicolon missing, later reference", u"&#65&#66;"s, u"&#65B"s},
      {"non-ASCII in digits", u"&#6\u3042;"s, u"&#6\u3042;"s},
  };
  ExpectDecodes(std::begin(cases), std::end(cases));
}

TEST(DecodeNumericRefsTest, LeavesNonCharacterReferencesAsTheyStand) {
  // A high surrogate reference counts only with a low one directly after it. For 0xD83D and
  // 0xDE00, 0x3D << 10 | 0x200 is 0xF600, and adding 0x10000 gives U+1F600. In the high, high, low
  // row the first reference fails and stays as text, then the second still finds its partner.
  const DecodeCase cases[] = {
      {"above U+10FFFF", u"&#x110000;"s, u"&#x110000;"s},
      {"negative", u"&#-1;"s, u"&#-1;"s},
      {"lowest int", u"&#-2147483648;"s, u"&#-2147483648;"s},
      {"top bit set", u"&#xFFFFFFFF;"s, u"&#xFFFFFFFF;"s},
      {"lone high surrogate", u"&#xD800;"s, u"&#xD800;"s},
      {"lone low surrogate", u"&#xDC00;"s, u"&#xDC00;"s},
      {"low then high", u"&#xDE00;&#xD83D;"s, u"&#xDE00;&#xD83D;"s},
      {"the rest is still read", u"&#x110000;&#x41;&lt;"s, u"&#x110000;A<"s},
      {"pair", u"&#xD83D;&#xDE00;"s, u"\U0001F600"s},
      {"pair in decimal", u"&#55357;&#56832;!"s, u"\U0001F600!"s},
      {"pair with mixed spellings", u"&#xd800;&#56320;"s, u"\U00010000"s},
      {"highest pair", u"&#xDBFF;&#xDFFF;"s, u"\U0010FFFF"s},
      {"pair, low without semicolon at end", u"&#xD83D;&#xDE00"s, u"\U0001F600"s},
      {"high then text", u"&#xD83D;x&#xDE00;"s, u"&#xD83D;x&#xDE00;"s},
      {"high then BMP reference", u"&#xD83D;&#x41;"s, u"&#xD83D;A"s},
      {"high then bad reference", u"&#xD83D;&#xZ;"s, u"&#xD83D;&#xZ;"s},
      {"high then high then low", u"&#xD800;&#xD83D;&#xDE00;"s, u"&#xD800;\U0001F600"s},
      {"high without semicolon", u"&#xD83D&#xDE00;"s, u"&#xD83D&#xDE00;"s},
      {"high at end", u"&#xD83D"s, u"&#xD83D"s},
  };
  ExpectDecodes(std::begin(cases), std::end(cases));
}

TEST(DecodeNumericRefsTest, KeepsU0000AndDropsUnpairedSurrogates) {
  // The s suffix keeps the length, so text after an embedded U+0000 is not cut off. The literal
  // before "5;" is split because \05 would be read as one octal escape. In the Units row the
  // surrogates go before the walk starts, which leaves "a&lt;" to decode.
  const DecodeCase cases[] = {
      {"U+0000 alone", u"\0"s, u"\0"s},
      {"text after U+0000 is decoded", u"a\0&lt;&#x41;\0"s, u"a\0<A\0"s},
      {"U+0000 after ampersand", u"&\0amp;"s, u"&\0amp;"s},
      {"U+0000 inside a name", u"&am\0p;"s, u"&am\0p;"s},
      {"U+0000 inside digits",
       u"&#6\0"
       u"5;"s,
       u"&#6\0"
       u"5;"s},
      {"U+0000 after digits", u"&#65\0"s, u"&#65\0"s},
      {"unpaired surrogates dropped before references are read",
       Units({0xDC00, u'a', 0xD800, u'&', 0xD800, u'l', u't', u';'}), u"a<"s},
      {"pair kept", Units({0xD83D, 0xDE00, u'&', u'#', u'x', u'4', u'1', u';'}), u"\U0001F600A"s},
  };
  ExpectDecodes(std::begin(cases), std::end(cases));
}

// Random text without unpaired surrogates, weighted towards what the two converters treat
// specially: reference syntax, U+0000, non-ASCII and supplementary characters.
std::u16string RandomText(std::mt19937& rng) {
  // Neighbouring pieces can join into new references, such as "&", "#", "9", ";". The surrogate
  // references are plain ASCII here and must come back as the same text.
  static const std::u16string kFragments[] = {
      u"&"s, u"#"s,    u";"s, u"x"s, u"<"s,        u">"s,        u"\""s,
      u"'"s, u"\0"s,   u"0"s, u"9"s, u"&amp;"s,    u"&#x41;"s,   u"&#65"s,
      u" "s, u"\r\n"s, u"$"s, u"-"s, u"&#xD83D;"s, u"&#xDE00;"s, u"\u007F"s};
  std::uniform_int_distribution<int> length(0, 40);
  // Of the six kinds, 0 and 1 pick a fragment, 2 ASCII, 3 the rest of the BMP, and 4 and 5 a
  // supplementary character.
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<std::size_t> fragment(0, std::size(kFragments) - 1);
  std::uniform_int_distribution<char32_t> ascii(0x01, 0x7F);
  std::uniform_int_distribution<char32_t> bmp(0x80, 0xFFFF);
  std::uniform_int_distribution<char32_t> supplementary(0x10000, 0x10FFFF);
  std::u16string text;
  // The length counts pieces, not units; 0 gives empty text, which must round-trip too.
  for (int n = length(rng); n > 0; --n) {
    switch (kind(rng)) {
      case 0:
      case 1:
        text += kFragments[fragment(rng)];
        break;
      case 2:
        text.push_back(static_cast<char16_t>(ascii(rng)));
        break;
      case 3: {
        const char32_t c = bmp(rng);
        // A value in the surrogate range adds nothing, since it would stand unpaired and be lost
        // in encoding.
        if (c < 0xD800 || c > 0xDFFF) text.push_back(static_cast<char16_t>(c));
        break;
      }
      default: {
        // The subtraction leaves 20 bits, ten for each half: U+10FFFF becomes 0xFFFFF, then 0xDBFF
        // and 0xDFFF.
        const char32_t c = supplementary(rng) - 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
      }
    }
  }
  return text;
}

TEST(RoundTripTest, DecodingTheEncodedTextGivesItBack) {
  // The fixed seed makes a rerun of the same build draw the same texts, so a reported round can be
  // reached again.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 5000; ++round) {
    const std::u16string text = RandomText(rng);
    const std::u16string encoded = EncodeNumericRefs(text);
    // Code points from 0x80 up are written as hexadecimal references, so 0x7F is the highest unit
    // that can appear.
    for (const char16_t u : encoded) ASSERT_LT(u, 0x80) << "round " << round;
    // This holds because '&' itself is encoded: the text "&#x41;" becomes "&amp;#x41;" and decodes
    // to "&#x41;", not to "A".
    ASSERT_EQ(DecodeNumericRefs(encoded), text) << "round " << round;
  }
}

}  // namespace
}  // namespace zorvane
