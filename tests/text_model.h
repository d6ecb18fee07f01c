// The text model of the codec: the encoder and the decoder restated over
// UTF-16 code points, as plainly as they can be, for the tests to compare the
// UTF-8 forms with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/converter.h"

namespace zorvane {

/// One code point (or, after UCS4StringToString's lack of range checks, any
/// 32-bit value).
using UCS4Char = std::uint32_t;

/// A code-point sequence. Made from non-empty text it ends with one extra 0,
/// the end mark; made from empty text it is empty (no end mark).
using UCS4String = std::vector<UCS4Char>;

/// Splits UTF-16 text into code points followed by the end mark 0.
/// A high surrogate followed by a low one becomes one supplementary code point;
/// every unpaired surrogate is dropped; U+0000 is kept as an element 0.
/// Empty text gives the empty sequence.
UCS4String StringToUCS4String(std::u16string_view text);

/// Joins code points into UTF-16 text. An empty sequence, or one whose first
/// element is 0, gives empty text; a final 0 is taken as the end mark and
/// dropped; any other 0 becomes U+0000. Values above 0xFFFF become a surrogate
/// pair computed without a range check (each unit kept to its low 16 bits).
std::u16string UCS4StringToString(const UCS4String& seq);

/// UCS4StringToString({v, 0}): 0 gives empty text, up to 0xFFFF one unit,
/// larger values a surrogate pair.
std::u16string UCS4CharToString(UCS4Char v);

/// EncodeNumericRefsInto over UTF-16: one reference for a whole surrogate
/// pair; unpaired surrogates are dropped.
std::u16string EncodeNumericRefs(std::u16string_view text);

/// DecodeNumericRefsInto over UTF-16; unpaired surrogates in the input are
/// dropped.
std::u16string DecodeNumericRefs(std::u16string_view text);

/// A converter's text model.
using TextForm = std::u16string (*)(std::u16string_view);

/// The text model of kEncodeNumericRefs or kDecodeNumericRefs (or a copy).
inline TextForm TextModelOf(const Converter& converter) {
  return converter.utf8 == kEncodeNumericRefs.utf8 ? &EncodeNumericRefs : &DecodeNumericRefs;
}

}  // namespace zorvane
