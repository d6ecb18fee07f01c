// EncodeNumericRefs on arbitrary text: pure ASCII out, the literal encoder's
// result, the UTF-8 form byte for byte, and decoding gives the text back.
#include <cstdint>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/text_model.h"

namespace zorvane::fuzz {
void CheckText(const std::u16string& text) {
  const std::u16string encoded = EncodeNumericRefs(text);
  for (const char16_t c : encoded) FUZZ_CHECK(c < 0x80, text, encoded);
  FUZZ_CHECK(encoded == ModelEncode(text), text, encoded);

  // Unpaired surrogates are dropped, everything else comes back.
  const std::u16string clean = DropUnpaired(text);
  const std::u16string decoded = DecodeNumericRefs(encoded);
  FUZZ_CHECK(decoded == clean, clean, decoded);

  // The UTF-8 form appends exactly the UTF-8 of the UTF-16 result.
  std::string utf8 = "\xE3\x81\x82";
  EncodeNumericRefsUtf8(ModelUtf16ToUtf8(clean), utf8);
  const std::string expected = "\xE3\x81\x82" + ModelUtf16ToUtf8(encoded);
  FUZZ_CHECK_BYTES(utf8 == expected, expected, utf8);

  // Every vector form of the kernels gives the scalar form's bytes.
  const std::string in = ModelUtf16ToUtf8(clean);
  const std::string scalar = WithScalarLevel([&] {
    std::string out;
    EncodeNumericRefsUtf8(in, out);
    return out;
  });
  ForEachVectorLevel([&](SimdLevel) {
    std::string out;
    EncodeNumericRefsUtf8(in, out);
    FUZZ_CHECK_BYTES(out == scalar, scalar, out);
  });
}

}  // namespace zorvane::fuzz
