#include "ui/win32/message_box.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/wide_text_windows.h"

namespace zorvane {
namespace {

// How the box being shown on this thread is taken away; empty while none is.
thread_local std::function<void()> withdraw;

// Runs this thread's messages for `hold` milliseconds, or until the box is
// taken away; true when it was.
bool Hold(DWORD hold) {
  bool withdrawn = false;
  withdraw = [&] { withdrawn = true; };
  const ULONGLONG end = GetTickCount64() + hold;
  for (ULONGLONG now = GetTickCount64(); !withdrawn && now < end; now = GetTickCount64()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG message;
    while (!withdrawn && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        withdraw = {};
        return withdrawn;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  withdraw = {};
  return withdrawn;
}

// For the tests that start the program as Explorer does and have no one to
// press OK: the box's text is appended to the named file instead, one line
// per box (line breaks as " | "), once it is closed. With
// ZORVANE_TEST_BOX_HOLD_MS the box counts as shown for that long, as a
// person reads it, and a box taken away meanwhile is marked "withdrawn".
// Whether it was answered; nullopt when the log cannot be written.
std::optional<bool> LogMessageBox(const wchar_t* log, std::string_view text) {
  const wchar_t* hold = _wgetenv(L"ZORVANE_TEST_BOX_HOLD_MS");
  const bool withdrawn = hold != nullptr && Hold(static_cast<DWORD>(_wtoi(hold)));
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string line;
  for (char c : text) line += c == '\n' ? std::string(" | ") : std::string(1, c);
  if (withdrawn) line += "\twithdrawn";
  line += '\n';
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return !withdrawn;
}

}  // namespace

bool ShowMessageBox(HWND owner, std::string_view text, UINT icon) {
  if (const wchar_t* log = _wgetenv(L"ZORVANE_TEST_BOX_LOG"); log != nullptr && *log != L'\0') {
    // A log that cannot be written falls back to a real box.
    if (const std::optional<bool> answered = LogMessageBox(log, text)) return *answered;
  }
  // The box is found by its thread when it is taken away: the only dialog
  // `owner` owns while the box is shown.
  bool withdrawn = false;
  withdraw = [&] {
    withdrawn = true;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM owner) -> BOOL {
          wchar_t name[16];
          if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) &&
              GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770") {
            EndDialog(window, IDOK);
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(owner));
  };
  MessageBoxW(owner, WideText(text).c_str(), kApplicationTitle, MB_OK | icon);
  withdraw = {};
  return !withdrawn;
}

void WithdrawMessageBox() {
  if (withdraw) withdraw();
}

}  // namespace zorvane
