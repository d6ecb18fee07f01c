// RewriteDocument on arbitrary bytes: invalid UTF-8 refused; otherwise the
// literal model's result through both converter forms, and the round trips
// (decode of encode gives the document made CR LF with a byte-order mark;
// encode, encode, decode gives the once-encoded document); and the same bytes,
// or the same error, streamed through buffers of a few sizes, so that cuts
// fall everywhere.
#include <cstdint>

#include "codec/converter.h"
#include "document/document_rewrite.h"
#include "document/document_text.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/reference_rewrite.h"
#include "tests/text_model.h"

namespace zorvane::fuzz {
namespace {

std::string Rewrite(std::string_view bytes, const Converter& converter) {
  return RewriteDocument(bytes, converter, "<fuzz>");
}

// The rewrite, or its error's text, whole and streamed through `piece` bytes.
std::string Outcome(std::string_view bytes, const Converter& converter, std::size_t piece) {
  std::string out;
  try {
    if (piece == 0) return Rewrite(bytes, converter);
    BytesSource source(bytes);
    RewriteStream(source, converter, "<fuzz>", [&](std::string_view s) { out.append(s); },
                  {.piece = piece, .progress = {}});
  } catch (const RewriteError& e) {
    return std::string("error: ") + e.what();
  }
  return out;
}

void Check(std::string_view bytes) {
  std::string_view body = bytes;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  const bool valid = !ModelFindInvalidUtf8(body);

  for (const Converter& converter : {kEncodeNumericRefs, kDecodeNumericRefs}) {
    const std::string whole = Outcome(bytes, converter, 0);
    for (const std::size_t piece : {std::size_t{16}, 17 + bytes.size() % 23, std::size_t{64}}) {
      const std::string streamed = Outcome(bytes, converter, piece);
      FUZZ_CHECK_BYTES(streamed == whole, whole, streamed);
    }
    if (!valid) {
      try {
        Rewrite(bytes, converter);
        FailBytes("invalid UTF-8 rewritten", bytes);
      } catch (const RewriteError& e) {
        FUZZ_CHECK_BYTES(e.kind() == RewriteError::Kind::kOpen, bytes, e.what());
      }
      continue;
    }
    const std::string rewritten = Rewrite(bytes, converter);
    const std::string expected = testing::ReferenceRewrite(bytes, TextModelOf(converter));
    FUZZ_CHECK_BYTES(rewritten == expected, expected, rewritten);
    const std::string scalar = WithScalarLevel([&] { return Rewrite(bytes, converter); });
    FUZZ_CHECK_BYTES(scalar == expected, expected, scalar);
    ForEachVectorLevel([&](SimdLevel) {
      FUZZ_CHECK_BYTES(Rewrite(bytes, converter) == expected, expected, Rewrite(bytes, converter));
    });
  }
  if (!valid) return;

  const std::string normalized =
      std::string(kByteOrderMark) +
      ModelUtf16ToUtf8(testing::ReferenceJoin(testing::ReferenceLines(ModelUtf8ToUtf16(body))));
  const std::string encoded = Rewrite(bytes, kEncodeNumericRefs);
  FUZZ_CHECK_BYTES(Rewrite(normalized, kEncodeNumericRefs) == encoded, normalized, encoded);

  const std::u16string encoded_text = ModelUtf8ToUtf16(encoded.substr(kByteOrderMark.size()));
  for (const auto& [begin, end] : testing::ReferenceSections(encoded_text)) {
    for (std::size_t k = begin; k < end; ++k) FUZZ_CHECK(encoded_text[k] < 0x80, encoded_text);
  }

  FUZZ_CHECK_BYTES(Rewrite(encoded, kDecodeNumericRefs) == normalized, normalized,
                   Rewrite(encoded, kDecodeNumericRefs));
  const std::string twice = Rewrite(encoded, kEncodeNumericRefs);
  FUZZ_CHECK_BYTES(Rewrite(twice, kDecodeNumericRefs) == encoded, encoded,
                   Rewrite(twice, kDecodeNumericRefs));
}

}  // namespace
}  // namespace zorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvane::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
