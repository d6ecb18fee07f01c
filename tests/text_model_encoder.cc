#include "tests/text_model.h"

namespace zorvane {
namespace {

void AppendAscii(std::u16string& out, std::string_view ascii) {
  out.append(ascii.begin(), ascii.end());
}

// "&#x" + upper-case hexadecimal without leading zeros + ";".
void AppendHexRef(std::u16string& out, UCS4Char v) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  AppendAscii(out, "&#x");
  while (count > 0) out.push_back(static_cast<char16_t>(digits[--count]));
  out.push_back(u';');
}

}  // namespace

std::u16string EncodeNumericRefs(std::u16string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  const UCS4String seq = StringToUCS4String(text);
  out.reserve(text.size());
  // Walk by length, not up to the first 0: U+0000 is content here, only the last 0 is the end mark.
  for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
    const UCS4Char c = seq[i];
    switch (c) {
      case u'"':
        AppendAscii(out, "&quot;");
        break;
      case u'&':
        AppendAscii(out, "&amp;");
        break;
      case u'<':
        AppendAscii(out, "&lt;");
        break;
      case u'>':
        AppendAscii(out, "&gt;");
        break;
      default:
        if (c >= 0x80) {
          AppendHexRef(out, c);
        } else {
          // Not UCS4CharToString: that would turn U+0000 into nothing.
          out.push_back(static_cast<char16_t>(c));
        }
    }
  }
  return out;
}

}  // namespace zorvane
