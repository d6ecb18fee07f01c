// On POSIX std::filesystem reports errno values, in either category.
#include "cli/error_text.h"
#include "rewrite/errors.h"

namespace zorvane {

std::string ErrorCodeText(const std::error_code& error) { return SystemErrorText(error.value()); }

}  // namespace zorvane
