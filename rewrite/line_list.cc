/*
 * Holds a text as UTF-8 in which each line, the last included, ends in CRLF, and moves it to and
 * from files and UTF-16. Load and SetBytes check the input, and they and SetText all pass through
 * SetUtf8Text, which sets up that line-end rule. Count and Lines rely on it, while Save and Bytes
 * put the byte order mark back in front.
 */
#include "rewrite/line_list.h"

#include <cstring>

#include "codec/utf8.h"
#include "rewrite/errors.h"
#include "rewrite/file_io.h"

namespace zorvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t FindLineEnd(std::string_view text, std::size_t from) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t k = from;
  while (k < n && s[k] != '\r' && s[k] != '\n') ++k;
  return k;
}

}  // namespace

void AppendWithCrLf(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = FindLineEnd(text, i);
    out.append(text.data() + i, end - i);
    if (end == text.size()) break;
    out += "\r\n";
    // CRLF is stepped over as one line end, a lone CR or LF as one each: "a\r\r\nb" becomes
    // "a\r\n\r\nb".
    i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

void LineList::Load(const std::filesystem::path& path) {
  SetBytes(ReadFileBytes(path), ShownPath(path));
}

void LineList::SetBytes(std::string_view bytes, std::string_view name) {
  std::string_view body = bytes;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  if (const auto bad = FindInvalidUtf8(body)) {
    // Counts from the start of the file: a bad first byte after the mark is reported as 3, not 0.
    // Throwing here leaves the old text in place.
    const std::size_t offset = *bad + (bytes.size() - body.size());
    throw NamedOpenError(name, "not valid UTF-8 at byte offset " + std::to_string(offset));
  }
  SetUtf8Text(body);
}

void LineList::Save(const std::filesystem::path& path) const {
  ReplaceFile(path, kByteOrderMark, text_);
}

std::string LineList::Bytes() const {
  std::string bytes;
  bytes.reserve(kByteOrderMark.size() + text_.size());
  bytes.append(kByteOrderMark).append(text_);
  return bytes;
}

std::u16string LineList::Text() const { return Utf8ToUtf16(text_); }

void LineList::SetText(std::u16string_view text) { SetUtf8Text(Utf16ToUtf8(text)); }

void LineList::SetUtf8Text(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size() + utf8.size() / 32 + 2);
  AppendWithCrLf(utf8, text);
  // Empty input stays empty, so it has zero lines rather than one blank one.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  text_ = std::move(text);
}

std::size_t LineList::Count() const {
  std::size_t count = 0;
  for (std::size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1))
    ++count;
  return count;
}

std::vector<std::u16string> LineList::Lines() const {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // Nothing follows the last CRLF, so no extra empty line is added at the end.
  for (std::size_t at = text_.find("\r\n"); at != std::string::npos;
       at = text_.find("\r\n", start)) {
    lines.push_back(Utf8ToUtf16(std::string_view(text_).substr(start, at - start)));
    start = at + 2;
  }
  return lines;
}

}  // namespace zorvane
