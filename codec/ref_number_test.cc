#include "codec/ref_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvane {
namespace {

struct ParseCase {
  const char* text;  // ASCII; each case runs through both overloads
  std::optional<std::int32_t> value;
};

const ParseCase kCases[] = {
    // Decimal.
    {"65", 65},
    {"0", 0},
    {"+65", 65},
    {"-65", -65},
    {"-0", 0},
    {"   65", 65},
    {"0000000000000065", 65},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"2147483649", std::nullopt},  // passes the pre-digit bound, fails the final one
    {"4294967296", std::nullopt},
    {"21474836470", std::nullopt},
    // Hexadecimal prefixes and digits.
    {"x41", 0x41},
    {"X41", 0x41},
    {"$41", 0x41},
    {"0x41", 0x41},
    {"0X41", 0x41},
    {"xaBcDeF", 0xABCDEF},
    {" -x41", -0x41},
    {"+0x41", 0x41},
    {"x0000000000000041", 0x41},
    {"x7FFFFFFF", 2147483647},
    {"xFFFFFFFF", -1},
    {"x80000000", INT32_MIN},
    {"-xFFFFFFFF", 1},
    {"-x80000000", INT32_MIN},
    {"x100000000", std::nullopt},
    {"00x41", std::nullopt},  // only one leading "0" may introduce hex
    // Malformed.
    {"", std::nullopt},
    {" ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"x", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"-x", std::nullopt},
    {"65 ", std::nullopt},
    {"\t65", std::nullopt},
    {"+-65", std::nullopt},
    {"--65", std::nullopt},
    {"- 65", std::nullopt},
    {"12abc", std::nullopt},
    {"xG1", std::nullopt},
    {"x4 1", std::nullopt},
    {"6.5", std::nullopt},
    {"1e3", std::nullopt},
    {"x-41", std::nullopt},
};

TEST(ParseRefNumberTest, FollowsGrammarInBothCharacterTypes) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string bytes = c.text;
    const std::u16string units(bytes.begin(), bytes.end());
    EXPECT_EQ(ParseRefNumber(bytes), c.value);
    EXPECT_EQ(ParseRefNumber(units), c.value);
  }
}

TEST(ParseRefNumberTest, RejectsCharactersOutsideAscii) {
  // A unit or byte whose low 8 bits are an ASCII digit must not be taken for that digit.
  EXPECT_EQ(ParseRefNumber(std::u16string{u'6', char16_t{0xFF15}}), std::nullopt);  // fullwidth 5
  EXPECT_EQ(ParseRefNumber(std::u16string{u'6', char16_t{0x0135}}), std::nullopt);
  EXPECT_EQ(ParseRefNumber(std::u16string{u'6', u'\0'}), std::nullopt);
  EXPECT_EQ(ParseRefNumber(std::string("6\xB5")), std::nullopt);
  EXPECT_EQ(ParseRefNumber(std::string("6\0", 2)), std::nullopt);
}

}  // namespace
}  // namespace zorvane
