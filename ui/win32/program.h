// The program from start to end, in the library so that `wWinMain` stays one
// line and the program's own unit parses no more than windows.h.
#pragma once

namespace zorvane {

/// Does what the command line asks for: a command run without the main
/// window, or the main window, shown with `show_command` (SW_*), until it is
/// closed. Returns the process's exit status.
int RunProgram(int show_command);

}  // namespace zorvane
