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

}  // namespace zorvane
