// On Windows std::filesystem reports Win32 error codes (system category) for
// what the system refused and errno values (generic category) for what the C
// run-time refused; each has its own text.
#include "cli/error_text.h"
#include "rewrite/errors.h"
#include "rewrite/system_error_windows.h"

namespace zorvane {

std::string ErrorCodeText(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return WindowsErrorText(static_cast<std::uint32_t>(error.value()));
  }
  return SystemErrorText(error.value());
}

}  // namespace zorvane
