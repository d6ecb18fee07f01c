#include "document/document_text.h"

#include <cstring>

#include "codec/scan_kernels.h"
#include "codec/utf8.h"
#include "errors/errors.h"

namespace zorvane {

std::size_t FindLineEnd(std::string_view text, std::size_t from) {
  return Scan().find_cr_or_lf(text.data(), from, text.size());
}

char* WriteWithCrLf(std::string_view text, char* out) {
  if (text.empty()) return out;
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t copied = 0;
  std::size_t k = 0;
  while ((k = FindLineEnd(text, k)) < n) {
    if (s[k] == '\r' && k + 1 < n && s[k + 1] == '\n') {
      k += 2;  // already CR LF: stays in the run copied whole
      continue;
    }
    std::memcpy(out, s + copied, k - copied);
    out += k - copied;
    *out++ = '\r';
    *out++ = '\n';
    copied = ++k;
  }
  std::memcpy(out, s + copied, n - copied);
  return out + (n - copied);
}

void AppendWithCrLf(std::string_view text, std::string& out) {
  AppendWritten(out, 2 * text.size(), [&](char* p) { return WriteWithCrLf(text, p); });
}

std::string_view DocumentText(std::string_view bytes, std::string_view name) {
  return DocumentText({bytes, FindInvalidUtf8(bytes)}, name);
}

std::string_view DocumentText(const CheckedBytes& input, std::string_view name) {
  // The byte-order mark is valid UTF-8: where the bytes are invalid, the
  // text is invalid at the same place.
  if (input.first_invalid)
    throw NamedCannotRewriteError(
        name, InvalidUtf8Reason(*input.first_invalid, input.bytes.substr(*input.first_invalid)));
  std::string_view body = input.bytes;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  return body;
}

}  // namespace zorvane
