/*
 * Computes the expected bytes of a rewrite in plain passes over UTF-16 text. The document is cut
 * into lines and joined with CR LF, sections are located in that text, and each content is swapped
 * for the converter's result. The outcome is cut and joined again before it becomes UTF-8 with a
 * mark in front.
 */
#include "tests/reference_rewrite.h"

#include "codec/utf8.h"

namespace zorvane::testing {
namespace {

// Wider than the set ReferenceLines cuts at: VT, FF, U+0085, U+2028 and U+2029 stay within a line,
// yet a section cannot run across them.
bool IsLineTerminator(char16_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// The length in code units of the character at `at` (a pair counts as one).
std::size_t CharLength(std::u16string_view text, std::size_t at) {
  const char16_t c = text[at];
  if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
      text[at + 1] <= 0xDFFF)
    return 2;
  return 1;
}

}  // namespace

std::vector<std::u16string> ReferenceLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines.push_back(line);
      line.clear();
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line.push_back(text[i]);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::u16string ReferenceJoin(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (const auto& line : lines) text += line + u"\r\n";
  return text;
}

std::vector<std::pair<std::size_t, std::size_t>> ReferenceSections(std::u16string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> sections;
  std::size_t p = 0;
  while (p < text.size()) {
    if (text.substr(p, 6) != u"CDATA[") {
      ++p;
      continue;
    }
    // The shortest run of one or more characters followed by "]".
    const std::size_t begin = p + 6;
    std::size_t k = begin;
    std::size_t characters = 0;
    bool found = false;
    while (k < text.size() && !IsLineTerminator(text[k])) {
      // The first character is content even if it is "]". In "CDATA[]]" the unit at 6 is passed
      // over and the one at 7 closes, giving the range [6, 7).
      if (text[k] == u']' && characters >= 1) {
        found = true;
        break;
      }
      k += CharLength(text, k);
      ++characters;
    }
    if (found) {
      sections.emplace_back(begin, k);
      p = k + 1;
    } else {
      ++p;
    }
  }
  return sections;
}

std::string ReferenceRewrite(std::string_view document,
                             std::u16string (*converter)(std::u16string_view)) {
  if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
  const std::u16string text = ReferenceJoin(ReferenceLines(Utf8ToUtf16(document)));
  std::u16string result;
  std::size_t copied = 0;
  for (const auto& [begin, end] : ReferenceSections(text)) {
    // The range's end is the closing "]" itself, so that bracket is copied with the text before
    // the next section or with the tail.
    result += text.substr(copied, begin - copied);
    result += converter(std::u16string_view(text).substr(begin, end - begin));
    copied = end;
  }
  result += text.substr(copied);
  // The second pass turns line ends the converter produced into CR LF; sections are not searched
  // for again, so converted text is never converted twice.
  return "\xEF\xBB\xBF" + Utf16ToUtf8(ReferenceJoin(ReferenceLines(result)));
}

}  // namespace zorvane::testing
