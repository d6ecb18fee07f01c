// A content converter: what the rewrite applies to each CDATA content.
#pragma once

#include <string>
#include <string_view>

#include "codec/decoder.h"
#include "codec/encoder.h"

namespace zorvane {

/// A pure function from text to text that does not fail. `text` defines the
/// result; `utf8`, when set, must give the UTF-8 form of the same result
/// directly from valid UTF-8 and is what Convert uses, for speed.
struct Converter {
  std::u16string (*text)(std::u16string_view) = nullptr;
  void (*utf8)(std::string_view in, std::string& out) = nullptr;

  /// Appends the converted form of the valid UTF-8 `in` to `out`.
  void Convert(std::string_view in, std::string& out) const;
};

inline constexpr Converter kEncodeNumericRefs{&EncodeNumericRefs, &EncodeNumericRefsUtf8};
inline constexpr Converter kDecodeNumericRefs{&DecodeNumericRefs, &DecodeNumericRefsUtf8};

}  // namespace zorvane
