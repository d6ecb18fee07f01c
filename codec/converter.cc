/*
 * Applies a converter to a whole string, and supplies the cut rule for encoding and the carry for
 * decoding in pieces.
 */
#include "codec/converter.h"

#include "codec/utf8.h"

namespace zorvane {

void Converter::Convert(std::string_view in, std::string& out) const {
  bool line_end = false;
  // The room is the worst case: 10 input bytes at a max_growth of 4 ask for 40. What line_end
  // reports is dropped here.
  AppendWritten(out, max_growth * in.size(), [&](char* p) { return utf8(in, p, line_end); });
}

std::size_t EncodeCutBefore(std::string_view content, std::size_t limit) {
  if (limit >= content.size()) return content.size();
  return CharacterStart(content, limit);
}

namespace {

class DecodeContentCarry final : public ContentCarry {
 public:
  std::size_t Feed(std::string_view in, bool last, std::string& out) override {
    return carry_.Feed(in, last, out);
  }

 private:
  DecodeCarry carry_;
};

}  // namespace

std::unique_ptr<ContentCarry> MakeDecodeCarry() { return std::make_unique<DecodeContentCarry>(); }

}  // namespace zorvane
