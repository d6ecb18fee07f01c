/*
 * Tests the UTF-8 validator, the UTF-8/UTF-16 conversions and the piecewise check against one
 * another. Tables of hand-written byte strings fix what FindInvalidUtf8 must answer, and that
 * function then serves as the reference for the output of Utf16ToUtf8 and for Utf8Check. Random
 * inputs come from generators with constant seeds, so a failing round can be run again.
 */
#include "codec/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

namespace zorvane {
namespace {

using namespace std::string_literals;

TEST(FindInvalidUtf8Test, ReportsTheFirstBadSequence) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, so that the cases written with the s suffix keep their
    // NUL bytes.
    std::string bytes;
    // Where the bad sequence starts, not the byte that breaks it: in "x\xF0\x9F\x98y" the y at 4
    // cuts the sequence short, but the answer is 1, its lead byte.
    std::optional<std::size_t> offset;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"ascii longer than a word", "0123456789abcdefghij", std::nullopt},
      {"every length", "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", std::nullopt},
      {"nul is valid", "a\0b"s, std::nullopt},
      {"limits", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       std::nullopt},
      {"stray continuation", "abc\x80", 3},
      {"truncated two", "ab\xC3", 2},
      {"truncated three", "\xE3\x81", 0},
      {"truncated four in the middle", "x\xF0\x9F\x98y", 1},
      {"overlong two", "\xC0\xAF", 0},
      {"overlong C1", "\xC1\xBF", 0},
      {"overlong three", "\xE0\x9F\xBF", 0},
      {"overlong four", "\xF0\x8F\xBF\xBF", 0},
      {"high surrogate", "ok\xED\xA0\x80", 2},
      {"low surrogate", "\xED\xBF\xBF", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"F5", "\xF5\x80\x80\x80", 0},
      {"FF", "\xFF", 0},
      {"utf-16le bom", "\xFF\xFE<\0"s, 0},
      {"shift_jis", "\x82\xA0", 0},
      {"bad after a long ascii run", "0123456789abcdef\xE3\x81\x82\xE3(", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindInvalidUtf8(c.bytes), c.offset);
  }
}

TEST(Utf8ConversionTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  // The expected literal is split before the b because b is a hex digit: joined, it would be read
  // as part of the escape \xBD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800, u'b', 0xDC00}),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // A high surrogate as the last unit, with nothing after it to pair with.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDBFF}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Utf8ConversionTest, RandomTextRoundTrips) {
  std::mt19937 random(20261215);
  // Picks the UTF-8 length, one to four bytes, with equal chance; drawing evenly over all code
  // points would yield almost only four-byte ones.
  std::uniform_int_distribution<int> plane(0, 3);
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    // Runs through 0 to 39 characters, so empty text is covered too.
    const int length = round % 40;
    for (int i = 0; i < length; ++i) {
      char32_t cp;
      switch (plane(random)) {
        case 0:
          cp = random() % 0x80;
          break;
        case 1:
          cp = 0x80 + random() % (0x800 - 0x80);
          break;
        case 2:
          // Stays below 0xD800: a lone surrogate would come back as U+FFFD and break the round
          // trip.
          cp = 0x800 + random() % (0xD800 - 0x800);
          break;
        default:
          cp = 0x10000 + random() % 0x100000;
          break;
      }
      if (cp >= 0x10000) {
        // Splits the code point into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
        text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(cp));
      }
    }
    const std::string utf8 = Utf16ToUtf8(text);
    // Comes before the conversion back, whose result is unspecified for invalid input.
    ASSERT_EQ(FindInvalidUtf8(utf8), std::nullopt);
    ASSERT_EQ(Utf8ToUtf16(utf8), text);
  }
}

// CJK text is checked two characters at a time: a bad sequence must be found
// at either place in such a pair, and after any number of good characters.
TEST(FindInvalidUtf8Test, FindsBadSequencesAmongThreeByteCharacters) {
  const std::string bad[] = {"\xE0\x9F\xBF",  // overlong
                             "\xED\xA0\x80",  // surrogate
                             "\xE3\x81(",     // continuation missing
                             "\xE3(\x81",    "\xE3\xC1\x82", "\x81\x82\x83"};
  for (const std::string& sequence : bad) {
    // Even counts put the bad sequence first in a pair, odd counts second.
    for (std::size_t good = 0; good < 6; ++good) {
      std::string bytes;
      for (std::size_t k = 0; k < good; ++k) bytes += "\xE3\x81\x82";
      // The good characters after it keep the bad sequence away from the end of the input.
      bytes += sequence + "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82";
      EXPECT_EQ(FindInvalidUtf8(bytes), 3 * good) << ::testing::PrintToString(bytes);
    }
  }
}

// Checked as it arrives, in pieces cut anywhere, the bytes give what one
// check of the whole gives: valid text of every length, and text with one
// bad sequence, at the cuts and away from them.
TEST(Utf8CheckTest, PiecesCutAnywhereGiveTheCheckOfTheWhole) {
  const std::string characters[] = {"a", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80"};
  const std::string bad[] = {"\x80",
                             "\xC3",
                             "\xE3\x81",
                             "\xF0\x9F\x98",
                             "\xC0\xAF",
                             "\xED\xA0\x80",
                             "\xF4\x90\x80\x80",
                             "\xFF",
                             "\xE3\x81\xC3\xA9"};
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int length = std::uniform_int_distribution<int>(0, 40)(random);
    for (int k = 0; k < length; ++k) bytes += characters[random() % std::size(characters)];
    // Every third round stays valid, so that nullopt is tested as well.
    if (round % 3 != 0) {
      // May fall inside a character, making the first invalid byte lie before the insertion; hence
      // the expected offset is computed from the result, not taken from here.
      const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
      bytes.insert(at, bad[random() % std::size(bad)]);
    }
    // The pieces: every one to seven bytes, sometimes nothing new.
    Utf8Check check;
    std::size_t filled = 0;
    // Empty input skips the loop, so Finish is also tried without any earlier Arrived.
    while (filled < bytes.size()) {
      filled = std::min(bytes.size(), filled + random() % 8);
      check.Arrived(bytes.data(), filled);
    }
    ASSERT_EQ(check.Finish(bytes.data(), bytes.size()), FindInvalidUtf8(bytes))
        << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace zorvane
