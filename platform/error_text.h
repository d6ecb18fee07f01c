// The system's descriptions of errors, as messages show them.
#pragma once

#include <string>
#include <system_error>

namespace zorvane {

/// The C library's description of the errno value `errnum`, without trailing
/// blanks, control characters and full stops.
std::string SystemErrorText(int errnum);

/// The system's description of `error`, chosen by its category: errno values
/// (the generic category, and the system category on POSIX) and, on Windows,
/// Win32 error codes (the system category), each with its own text; trimmed as
/// SystemErrorText is.
std::string ErrorCodeText(const std::error_code& error);

}  // namespace zorvane
