// The terminal on Windows: the console that standard error may be.
#include <windows.h>

#include "cli/terminal.h"

namespace zorvane {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) &&
      info.srWindow.Right > info.srWindow.Left) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return static_cast<std::size_t>(columns);
  }
  return 80;
}

}  // namespace zorvane
