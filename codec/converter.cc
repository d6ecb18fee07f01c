#include "codec/converter.h"

#include "codec/utf8.h"

namespace zorvane {

void Converter::Convert(std::string_view in, std::string& out) const {
  bool line_end = false;
  AppendWritten(out, max_growth * in.size(), [&](char* p) { return utf8(in, p, line_end); });
}

std::size_t EncodeCutBefore(std::string_view content, std::size_t limit) {
  if (limit >= content.size()) return content.size();
  return CharacterStart(content, limit);
}

}  // namespace zorvane
