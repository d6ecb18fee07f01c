#include "codec/converter.h"

#include "codec/utf8.h"

namespace zorvane {

void Converter::Convert(std::string_view in, std::string& out) const {
  if (utf8 != nullptr) {
    utf8(in, out);
    return;
  }
  out += Utf16ToUtf8(text(Utf8ToUtf16(in)));
}

std::size_t EncodeCutBefore(std::string_view content, std::size_t limit) {
  if (limit >= content.size()) return content.size();
  std::size_t take = limit;
  while (take > 0 && (static_cast<unsigned char>(content[take]) & 0xC0) == 0x80) --take;
  return take;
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
