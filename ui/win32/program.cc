#include "ui/win32/program.h"

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/local_memory_windows.h"
#include "signals/interrupt.h"
#include "ui/command/handoff_channel.h"
#include "ui/command/start_request.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/message_box.h"
#include "ui/win32/start_command.h"
#include "ui/win32/verb_server.h"
#include "ui/win32/window_creation.h"

namespace zorvane {
namespace {

// The arguments in UTF-16 as given, past the program's own name.
std::vector<std::filesystem::path> CommandArguments() {
  std::vector<std::filesystem::path> arguments;
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> words(CommandLineToArgvW(GetCommandLineW(), &count));
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(words.get()[i]);
  return arguments;
}

}  // namespace

int RunProgram(int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // An interrupt during a command (Ctrl-C or Ctrl-Break when started from a
  // console) stops it and drops its temporary file.
  CatchInterrupts();
  const std::vector<std::filesystem::path> arguments = CommandArguments();
  if (IsComServerStart(arguments)) {
    try {
      return RunVerbServer();
    } catch (const WindowError& error) {
      ShowMessageBox(nullptr, error.what(), MB_ICONERROR);
      return 2;
    }
  }
  using Action = StartRequest::Action;
  const StartRequest request = ReadStartRequest(arguments, std::filesystem::current_path());
  switch (request.action) {
    case Action::kHelp:
    case Action::kVersion:
      // No console is attached to a window program: said in a box.
      ShowMessageBox(nullptr, request.message, MB_ICONINFORMATION);
      return 0;
    case Action::kRefused:
      ShowMessageBox(nullptr, request.message, MB_ICONERROR);
      return 2;
    case Action::kEncode:
    case Action::kDecode: {
      auto channel = MakeHandOffChannel(request.action == Action::kEncode ? "encode" : "decode");
      try {
        return RunStartCommand(request, channel.get());
      } catch (const WindowError& error) {
        ShowMessageBox(nullptr, error.what(), MB_ICONERROR);
        return 2;
      }
    }
    case Action::kWindow:
      break;
  }
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(/*main_window=*/true);
  } catch (const WindowError& error) {
    ShowMessageBox(nullptr, error.what(), MB_ICONERROR);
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

}  // namespace zorvane
