// On Windows std::filesystem and the system calls report Win32 error codes
// (system category), while the C run-time reports errno values (generic
// category); each has its own text.
#include "platform/error_text_windows.h"

#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/error_text.h"
#include "platform/local_memory_windows.h"
#include "platform/wide_text_windows.h"

namespace zorvane {

std::string WindowsErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> owner(buffer);
  std::wstring_view text(buffer, buffer != nullptr ? length : 0);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.' || text.back() == L'\u3002'))
    text.remove_suffix(1);
  // A code the system has no text for still says what failed.
  if (text.empty()) return "Windows error " + std::to_string(code);
  return Utf8Text(text);
}

std::string LastWindowsErrorText() { return WindowsErrorText(::GetLastError()); }

std::string ErrorCodeText(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return WindowsErrorText(static_cast<std::uint32_t>(error.value()));
  }
  return SystemErrorText(error.value());
}

}  // namespace zorvane
