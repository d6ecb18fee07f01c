/*
 * Prepares a document's bytes for rewriting and writes text back out with uniform line ends.
 * Reading yields a view into the caller's bytes, so those must outlive it.
 */
#include "rewrite/document_text.h"

#include "codec/scan_kernels.h"
#include "codec/utf8.h"
#include "rewrite/errors.h"

namespace zorvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::size_t FindLineEnd(std::string_view text, std::size_t from) {
  return Scan().find_cr_or_lf(text.data(), from, text.size());
}

void AppendWithCrLf(std::string_view text, std::string& out) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t copied = 0;
  std::size_t k = 0;
  // Text between lone line ends is copied in runs. For "a\nb\r\nc", the LF at 1 flushes "a" and
  // sets copied to 2; the pair at 3 is skipped, and the tail "b\r\nc" follows whole.
  while ((k = FindLineEnd(text, k)) < n) {
    if (s[k] == '\r' && k + 1 < n && s[k + 1] == '\n') {
      k += 2;  // already CR LF: stays in the run copied whole
      continue;
    }
    out.append(s + copied, k - copied);
    out += "\r\n";
    copied = ++k;
  }
  out.append(s + copied, n - copied);
}

std::string_view DocumentText(std::string_view bytes, std::string_view name) {
  std::string_view body = bytes;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  if (const auto bad = FindInvalidUtf8(body)) {
    // Counts from the start of the file: a bad byte at 4 after a byte order mark is reported as 7.
    const std::size_t offset = *bad + (bytes.size() - body.size());
    throw NamedOpenError(name, "not valid UTF-8 at byte offset " + std::to_string(offset));
  }
  return body;
}

}  // namespace zorvane
