// Descriptions of Windows error codes, for messages.
#pragma once

#include <cstdint>
#include <string>

namespace zorvane {

/// The system's description of the Windows error `code` (a GetLastError
/// value) in the user's language, as UTF-8, without trailing blanks, control
/// characters and full stops ("." and "。"). Never empty.
std::string WindowsErrorText(std::uint32_t code);

/// WindowsErrorText of the calling thread's last error.
std::string LastWindowsErrorText();

}  // namespace zorvane
