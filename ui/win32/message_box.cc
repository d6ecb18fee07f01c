#include "ui/win32/message_box.h"

#include "platform/wide_text_windows.h"

namespace zorvane {

void ShowMessageBox(HWND owner, std::string_view text, UINT icon) {
  MessageBoxW(owner, WideText(text).c_str(), kApplicationTitle, MB_OK | icon);
}

}  // namespace zorvane
