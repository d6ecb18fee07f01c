// Start-up: the application, then the main window until it is closed.
// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <memory>

#include "rewrite/interrupt.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/message_box.h"
#include "ui/win32/window_creation.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // An interrupt during a command (Ctrl-C or Ctrl-Break when started from a
  // console) stops it and drops its temporary file.
  zorvane::CatchInterrupts();
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(/*main_window=*/true);
  } catch (const zorvane::WindowError& error) {
    zorvane::ShowMessageBox(nullptr, error.what(), MB_ICONERROR);
    return 2;
  }
  form->Show(show_command);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form->PreTranslateMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
