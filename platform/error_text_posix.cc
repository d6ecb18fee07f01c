// On POSIX every error_code holds an errno value, in either category.
#include "platform/error_text.h"

namespace zorvane {

std::string ErrorCodeText(const std::error_code& error) { return SystemErrorText(error.value()); }

}  // namespace zorvane
