// On POSIX every error_code holds an errno value, in either category.
#include <cerrno>
#include <cstring>

#include "platform/error_text.h"

namespace zorvane {

std::string ErrorCodeText(const std::error_code& error) { return SystemErrorText(error.value()); }

std::string_view PlatformErrnoText(int errnum) {
  switch (errnum) {
    case EDQUOT:
      return "ディスク クォータを超えています (EDQUOT)";
    case ESTALE:
      return "ネットワーク上のファイルの参照が古くなっています (ESTALE)";
    default:
      return {};
  }
}

std::string_view ErrnoName(int errnum) {
  const char* name = ::strerrorname_np(errnum);
  return name != nullptr ? name : "";
}

}  // namespace zorvane
