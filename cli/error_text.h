// The text of an error_code from std::filesystem, as messages show it.
#pragma once

#include <string>
#include <system_error>

namespace zorvane {

/// The system's description of `error`, whichever of the platform's error
/// spaces it comes from (errno values, and Win32 error codes on Windows),
/// without trailing blanks and full stops.
std::string ErrorCodeText(const std::error_code& error);

}  // namespace zorvane
