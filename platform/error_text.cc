#include "platform/error_text.h"

namespace zorvane {

std::string SystemErrorText(int errnum) {
  // The generic category is strerror's text on every platform; on Windows the
  // system category would read the number as a Win32 code.
  std::string text = std::generic_category().message(errnum);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace zorvane
