// Descriptions of Windows error codes, for messages.
#pragma once

#include <cstdint>
#include <string>

namespace zorvane {

/// The description of the Windows error `code` (a GetLastError value) for
/// messages, as UTF-8: for the errors people meet, Japanese whatever the
/// system's language, with the code's name in parentheses for searching
/// ("アクセスが拒否されました (ERROR_ACCESS_DENIED)"); else the system's text in
/// the user's language, without trailing blanks, control characters and
/// full stops ("." and "。"), and the code ("(Windows エラー 1234)"). Never
/// empty.
std::string WindowsErrorText(std::uint32_t code);

/// WindowsErrorText of the calling thread's last error.
std::string LastWindowsErrorText();

}  // namespace zorvane
