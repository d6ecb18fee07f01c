// Start-up: the application, then what the command line asks for: a command
// run without the main window, or the main window until it is closed.
// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <memory>
#include <vector>

#include "rewrite/interrupt.h"
#include "ui/command/start_request.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/handoff_windows.h"
#include "ui/win32/message_box.h"
#include "ui/win32/start_command.h"
#include "ui/win32/window_creation.h"

namespace {

// The arguments in UTF-16 as given, past the program's own name.
std::vector<std::filesystem::path> CommandArguments() {
  std::vector<std::filesystem::path> arguments;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(words[i]);
  LocalFree(words);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // An interrupt during a command (Ctrl-C or Ctrl-Break when started from a
  // console) stops it and drops its temporary file.
  zorvane::CatchInterrupts();
  using Action = zorvane::StartRequest::Action;
  const zorvane::StartRequest request =
      zorvane::ReadStartRequest(CommandArguments(), std::filesystem::current_path());
  switch (request.action) {
    case Action::kHelp:
      zorvane::ShowMessageBox(nullptr, request.message, MB_ICONINFORMATION);
      return 0;
    case Action::kRefused:
      zorvane::ShowMessageBox(nullptr, request.message, MB_ICONERROR);
      return 2;
    case Action::kEncode:
    case Action::kDecode: {
      auto channel =
          zorvane::MakeHandOffChannel(request.action == Action::kEncode ? "encode" : "decode");
      try {
        return zorvane::RunStartCommand(request, channel.get());
      } catch (const zorvane::WindowError& error) {
        zorvane::ShowMessageBox(nullptr, error.what(), MB_ICONERROR);
        return 2;
      }
    }
    case Action::kWindow:
      break;
  }
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(/*main_window=*/true);
  } catch (const zorvane::WindowError& error) {
    zorvane::ShowMessageBox(nullptr, error.what(), MB_ICONERROR);
    return 2;
  }
  if (!request.files.empty()) form->WaitWithFiles(request.files);
  form->Show(show_command);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form->PreTranslateMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
