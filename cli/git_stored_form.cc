#include "cli/git_stored_form.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/utf8.h"

namespace zorvane {
namespace {

// The longest reference taken: "&#x10FFFF;", "&#1114111;", and a little more.
constexpr std::size_t kLongestReference = 12;

char* StoredFormInto(std::string_view in, char* out, bool& line_end) {
  if (!ReadsAsEncoded(in)) return EncodeNumericRefsInto(in, out, line_end);
  std::memcpy(out, in.data(), in.size());
  return out + in.size();
}

}  // namespace

bool ReadsAsEncoded(std::string_view content) {
  bool any = false;
  std::string decoded;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (static_cast<unsigned char>(c) >= 0x80 || c == '<' || c == '>' || c == '"') return false;
    if (c != '&') continue;
    const std::size_t end = content.substr(0, i + kLongestReference).find(';', i);
    if (end == std::string_view::npos) return false;
    const std::string_view reference = content.substr(i, end - i + 1);
    decoded.clear();
    DecodeNumericRefsUtf8(reference, decoded);
    // A reference decoding leaves as it stands ("&apos;", "&#xD800;") is text.
    if (decoded == reference) return false;
    any = true;
    i = end;
  }
  return any;
}

// Encoding may cut anywhere between characters; keeping a slice as it is
// must not cut a reference, so the cut is where decoding may cut.
const Converter kStoredForm{&StoredFormInto, kEncodeMaxGrowth, &DecodeCutBefore};

}  // namespace zorvane
