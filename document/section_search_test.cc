/*
 * Checks FindSections against two things: a table of short texts whose sections are written out by
 * hand, and a reference search run on random texts at each supported SIMD level. Both tests go
 * through Contents, which turns byte ranges into strings, so the text and order of the sections
 * are compared and not their offsets. The random test changes the active SIMD level and puts the
 * first one back at its end.
 */
#include "document/section_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/simd_level.h"
#include "codec/utf8.h"
#include "tests/reference_rewrite.h"

namespace zorvane {
namespace {

std::vector<std::string> Contents(std::string_view text) {
  std::vector<std::string> contents;
  for (const Section& s : FindSections(text))
    contents.emplace_back(text.substr(s.begin, s.end - s.begin));
  return contents;
}

TEST(FindSectionsTest, MatchesThePatternCaseByCase) {
  using Strings = std::vector<std::string>;
  struct Case {
    std::string text;
    Strings contents;
  };
  // Some literals are split because \x takes every hex digit that follows, so a "b" right after
  // \x85 would join the escape. In "CDATA[]" the "]" is the required first character, which leaves
  // none to close the section. In "CDATA[a\rCDATA[b]" the CR at byte 7 ends the first try and the
  // search goes on at byte 8, where it finds "b".
  const Case cases[] = {
      {"<![CDATA[abc]]>", {"abc"}},
      {"<![CDATA[]]>", {"]"}},
      {"CDATA[]]", {"]"}},
      {"CDATA[]x]", {"]x"}},
      {"CDATA[x]]", {"x"}},
      {"CDATA[]", {}},
      {"CDATA[ab", {}},
      {"CDATA[", {}},
      {"CDATA[a\nb]", {}},
      {"CDATA[a\rCDATA[b]", {"b"}},
      {"CDATA[a\r\nCDATA[b]", {"b"}},
      {"CDATA[a\vb]", {}},
      {"CDATA[a\fb]", {}},
      {"CDATA[a\xC2\x85"
       "b]",
       {}},
      {"CDATA[a\xE2\x80\xA8"
       "b]",
       {}},
      {"CDATA[a\xE2\x80\xA9"
       "b]",
       {}},
      {"CDATA[\xE2\x80\xA8]", {}},
      {"CDATA[a\tb]", {"a\tb"}},
      {"CDATA[\xC2\xA0\xE2\x80\xA6]", {"\xC2\xA0\xE2\x80\xA6"}},
      {"CDATA[\xF0\x9F\x98\x80]", {"\xF0\x9F\x98\x80"}},
      {"CDATACDATA[x]", {"x"}},
      {"CDATA[aCDATA[b]", {"aCDATA[b"}},
      {"CDATA[CDATA[x]]", {"CDATA[x"}},
      {"CDATA[x]CDATA[y]", {"x", "y"}},
      {"cdata[x] CData[x] CDATA [x]", {}},
      {"<a href=\"CDATA[1]\">CDATA[2]</a>", {"1", "2"}},
      {"CDATA[a\nCDATA[b]\r\nCDATA[c", {"b"}},
      {std::string("CDATA[\0]", 8), {std::string(1, '\0')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(Contents(c.text), c.contents);
  }
}

TEST(FindSectionsTest, LongContentIsOneSection) {
  const std::string content(40000, 'x');
  EXPECT_EQ(Contents("<![CDATA[" + content + "]]>\r\n"), std::vector<std::string>({content}));
}

// Texts dense in openings, brackets and terminators, with stretches that
// carry them across the scanning kernels' blocks, compared with a search that
// tries every position, with each form of the kernels.
TEST(FindSectionsTest, AgreesWithExhaustiveSearchOnRandomText) {
  // U+2026 (E2 80 A6) shares its first two bytes with U+2028, so a search that judged by the lead
  // bytes alone would end a section there.
  static const char* const kPieces[] = {"CDATA[",
                                        "CDATA",
                                        "[",
                                        "]",
                                        "]]",
                                        "a",
                                        "\r",
                                        "\n",
                                        "\v",
                                        "\xC2\x85",
                                        "\xE2\x80\xA8",
                                        "\xE3\x81\x82",
                                        "\xF0\x9F\x98\x80",
                                        "C",
                                        "\t",
                                        "\xE2\x80\xA6",
                                        "abcdefghijklmnopqrstuvwxyz0123456789"};
  const SimdLevel initial = ActiveSimdLevel();
  for (const SimdLevel level : SupportedSimdLevels()) {
    SCOPED_TRACE(std::string(SimdLevelName(level)));
    ASSERT_TRUE(ForceSimdLevel(level));
    // Seeded inside the loop, so each level gets the same 5000 texts and a failure at one level
    // can be compared with the others.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
      std::string text;
      // From 0 to 39 pieces, so empty text occurs too. The 17 is the size of kPieces and has to
      // change with it. Each piece is whole UTF-8, which keeps any sequence of them valid for the
      // conversion to UTF-16.
      for (int i = static_cast<int>(random() % 40); i > 0; --i) text += kPieces[random() % 17];
      const std::u16string wide = Utf8ToUtf16(text);
      std::vector<std::u16string> expected;
      for (const auto& [begin, end] : testing::ReferenceSections(wide))
        expected.push_back(wide.substr(begin, end - begin));
      std::vector<std::u16string> actual;
      for (const std::string& content : Contents(text)) actual.push_back(Utf8ToUtf16(content));
      ASSERT_EQ(actual, expected) << ::testing::PrintToString(text);
    }
  }
  ForceSimdLevel(initial);
}

}  // namespace
}  // namespace zorvane
