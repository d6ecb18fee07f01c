// The system's descriptions of errors, as messages show them.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace zorvane {

/// The description of the errno value `errnum` for messages: for the errors
/// people meet, Japanese, as the messages are; else the C library's text
/// (without trailing blanks, control characters and full stops). Either way
/// followed by the error's name in parentheses, for searching:
/// "アクセスが拒否されました (EACCES)".
std::string SystemErrorText(int errnum);

/// Per platform, for SystemErrorText: the description of an errno value that
/// only this platform has ("" for none), and the name of an errno value as
/// this platform's C library gives it ("" when it gives none).
std::string_view PlatformErrnoText(int errnum);
std::string_view ErrnoName(int errnum);

/// The system's description of `error`, chosen by its category: errno values
/// (the generic category, and the system category on POSIX) and, on Windows,
/// Win32 error codes (the system category), each with its own text and name
/// as SystemErrorText gives them.
std::string ErrorCodeText(const std::error_code& error);

}  // namespace zorvane
