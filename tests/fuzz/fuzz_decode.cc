// DecodeNumericRefs on arbitrary text: the step-by-step decoder's result, no
// unpaired surrogate ever made, the UTF-8 form byte for byte, and encoding the
// result decodes back to it.
#include <cstdint>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/utf8.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/text_model.h"

namespace zorvane::fuzz {
void CheckText(const std::u16string& text) {
  const std::u16string decoded = DecodeNumericRefs(text);
  FUZZ_CHECK(decoded == ModelDecode(text), text, decoded);
  FUZZ_CHECK(!HasUnpaired(decoded), text, decoded);

  std::string utf8 = "x";
  DecodeNumericRefsUtf8(ModelUtf16ToUtf8(DropUnpaired(text)), utf8);
  const std::string expected = "x" + ModelUtf16ToUtf8(decoded);
  FUZZ_CHECK_BYTES(utf8 == expected, expected, utf8);
  FUZZ_CHECK_BYTES(!FindInvalidUtf8(utf8), utf8);

  FUZZ_CHECK(DecodeNumericRefs(EncodeNumericRefs(decoded)) == decoded, decoded);

  // Every vector form of the kernels gives the scalar form's bytes.
  const std::string in = ModelUtf16ToUtf8(DropUnpaired(text));
  const std::string scalar = WithScalarLevel([&] {
    std::string out;
    DecodeNumericRefsUtf8(in, out);
    return out;
  });
  ForEachVectorLevel([&](SimdLevel) {
    std::string out;
    DecodeNumericRefsUtf8(in, out);
    FUZZ_CHECK_BYTES(out == scalar, scalar, out);
  });

  // Decoding in the parts that DecodeCutBefore allows gives the same bytes.
  for (std::size_t limit = 1; limit < in.size(); limit += 1 + limit / 8) {
    const std::size_t cut = DecodeCutBefore(in, limit);
    if (cut == 0) continue;
    FUZZ_CHECK_BYTES(cut <= limit, in);
    std::string parts;
    DecodeNumericRefsUtf8(std::string_view(in).substr(0, cut), parts);
    DecodeNumericRefsUtf8(std::string_view(in).substr(cut), parts);
    FUZZ_CHECK_BYTES(parts == scalar, in, parts);
  }
}

}  // namespace zorvane::fuzz
