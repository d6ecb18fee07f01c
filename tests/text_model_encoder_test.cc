/*
 * Checks EncodeNumericRefs against a table of UTF-16 inputs and the exact output expected for
 * each, with the edges of the ranges it treats differently.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/text_model.h"

namespace zorvane {
namespace {

using namespace std::string_literals;

struct EncodeCase {
  const char* name;
  std::u16string text;
  std::u16string encoded;
};

TEST(EncodeNumericRefsTest, EncodesSpecialsAndNonAscii) {
  const EncodeCase cases[] = {
      {"empty", u""s, u""s},
      {"specials, apostrophe passes", u"a<b>&\"'"s, u"a&lt;b&gt;&amp;&quot;'"s},
      {"hiragana", u"\u3042"s, u"&#x3042;"s},
      {"two hex digits, upper case", u"\u00E9"s, u"&#xE9;"s},
      {"katakana", u"\u30A2"s, u"&#x30A2;"s},
      {"no-break space", u"\u00A0"s, u"&#xA0;"s},
      {"first non-ASCII", u"\u0080"s, u"&#x80;"s},
      {"last ASCII passes", u"\u007F"s, u"\u007F"s},
      {"one reference per pair", u"\U0001F600"s, u"&#x1F600;"s},
      {"highest code point", u"\U0010FFFF"s, u"&#x10FFFF;"s},
      {"trailing zeros are not leading zeros", u"\u1000\U00010000"s, u"&#x1000;&#x10000;"s},
      {"plain ASCII unchanged", u"Az09 \t\r\n!#$%'()*+,-./:;=?@[\\]^_`{|}~"s,
       u"Az09 \t\r\n!#$%'()*+,-./:;=?@[\\]^_`{|}~"s},
      {"encoding twice escapes the ampersand", u"&#x3042;"s, u"&amp;#x3042;"s},
      {"U+0000 kept", u"a\0\u3042\0"s, u"a\0&#x3042;\0"s},
      {"only U+0000", u"\0"s, u"\0"s},
      {"unpaired surrogates dropped",
       {char16_t{0xDC00}, u'a', char16_t{0xD800}, u'b', char16_t{0xD83D}},
       u"ab"s},
      {"lone high then pair",
       {char16_t{0xD800}, char16_t{0xD83D}, char16_t{0xDE00}},
       u"&#x1F600;"s},
  };
  for (const auto& c : cases) {
    // Names the row in a failure; EXPECT_EQ then lets the later rows run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeNumericRefs(c.text), c.encoded);
  }
}

}  // namespace
}  // namespace zorvane
