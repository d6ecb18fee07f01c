/*
 * Enters the program and returns its result as exit status.
 */
#include <windows.h>

#include "ui/win32/program.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int show_command) {
  return zorvane::RunProgram(show_command);
}
