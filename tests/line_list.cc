#include "tests/line_list.h"

#include "codec/utf8.h"
#include "document/document_text.h"
#include "errors/errors.h"
#include "save/file_io.h"
#include "rewrite/rewrite.h"
#include "tests/whole_file.h"

namespace zorvane {
namespace {

// Whether `text` is already in the list's form: every CR followed by LF,
// every LF preceded by CR, and empty or ended by CR LF.
bool IsCrLfText(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0) return true;
  if (n < 2 || text[n - 2] != '\r' || text[n - 1] != '\n') return false;
  std::size_t k = 0;
  while ((k = FindLineEnd(text, k)) < n) {
    if (text[k] != '\r' || k + 1 >= n || text[k + 1] != '\n') return false;
    k += 2;
  }
  return true;
}

}  // namespace

void LineList::Load(const std::filesystem::path& path) {
  std::string bytes = ReadFileBytes(path);
  const std::string_view body = DocumentText(bytes, ShownPath(path));
  if (IsCrLfText(body)) {
    // Already in the list's form: keep the bytes read rather than copy them.
    bytes.erase(0, bytes.size() - body.size());
    text_ = std::move(bytes);
    return;
  }
  SetUtf8Text(body);
}

void LineList::SetBytes(std::string_view bytes, std::string_view name) {
  SetUtf8Text(DocumentText(bytes, name));
}

void LineList::Save(const std::filesystem::path& path) const {
  ReplaceFileContents(path, kByteOrderMark, text_);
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
  for (std::size_t at = text_.find("\r\n"); at != std::string::npos;
       at = text_.find("\r\n", start)) {
    lines.push_back(Utf8ToUtf16(std::string_view(text_).substr(start, at - start)));
    start = at + 2;
  }
  return lines;
}

void RewriteText(LineList& list, const Converter& converter) {
  // The list's text is valid UTF-8 already; the mark in front keeps a U+FEFF
  // at its start from being read as one.
  std::string document(kByteOrderMark);
  document += list.Utf8Text();
  std::string bytes = RewriteDocument(document, converter, "text");
  bytes.erase(0, kByteOrderMark.size());
  list.AdoptNormalizedUtf8(std::move(bytes));
}

}  // namespace zorvane
