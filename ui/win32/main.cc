// Start-up: the application, then the main window until it is closed.
// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "rewrite/interrupt.h"
#include "ui/win32/Unit1.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // An interrupt during a command (Ctrl-C or Ctrl-Break when started from a
  // console) stops it and drops its temporary file.
  zorvane::CatchInterrupts();
  TForm1 form(/*main_window=*/true);
  form.Show(show_command);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form.PreTranslateMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
