#include "codec/code_points.h"
#include "tests/text_model.h"

namespace zorvane {

UCS4String StringToUCS4String(std::u16string_view text) {
  UCS4String seq;
  if (text.empty()) return seq;
  seq.reserve(text.size() + 1);
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char16_t u = text[k];
    if (IsHighSurrogate(u)) {
      // The low half is consumed here; a high surrogate without one is dropped.
      if (k + 1 < text.size() && IsLowSurrogate(text[k + 1])) {
        seq.push_back((((UCS4Char{u} & 0x3FF) << 10) | (UCS4Char{text[k + 1]} & 0x3FF)) + 0x10000);
        ++k;
      }
    } else if (!IsLowSurrogate(u)) {
      seq.push_back(u);
    }
  }
  seq.push_back(0);
  return seq;
}

std::u16string UCS4StringToString(const UCS4String& seq) {
  std::u16string text;
  if (seq.empty() || seq.front() == 0) return text;
  const std::size_t n = seq.back() == 0 ? seq.size() - 1 : seq.size();
  text.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const UCS4Char v = seq[k];
    if (v > 0xFFFF) {
      // Deliberately unchecked: values past U+10FFFF wrap into whatever units the formulas give.
      text.push_back(static_cast<char16_t>((0xD800 | ((v - 0x10000) >> 10)) & 0xFFFF));
      text.push_back(static_cast<char16_t>((0xDC00 | (v & 0x3FF)) & 0xFFFF));
    } else {
      text.push_back(static_cast<char16_t>(v));
    }
  }
  return text;
}

std::u16string UCS4CharToString(UCS4Char v) { return UCS4StringToString({v, 0}); }

}  // namespace zorvane
