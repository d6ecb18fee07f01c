#include "ui/win32/message_box.h"

#include <cstdlib>
#include <string>

#include "platform/wide_text_windows.h"

namespace zorvane {

void ShowMessageBox(HWND owner, std::string_view text, UINT icon) {
  // For the installer's tests, which start the program as Explorer does and
  // have no one to press OK: the box's text is appended to the named file
  // instead, one line per box (line breaks as " | ").
  if (const wchar_t* log = _wgetenv(L"ZORVANE_TEST_BOX_LOG"); log != nullptr && *log != L'\0') {
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      std::string line;
      for (char c : text) line += c == '\n' ? std::string(" | ") : std::string(1, c);
      line += '\n';
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
      return;
    }
  }
  MessageBoxW(owner, WideText(text).c_str(), kApplicationTitle, MB_OK | icon);
}

}  // namespace zorvane
