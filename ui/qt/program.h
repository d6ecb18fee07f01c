// The program from start to end, in the library so that `main` stays one line
// and the program's own unit does not parse Qt's headers again.
#pragma once

namespace zorvane {

/// Sets up the application, then does what the command line asks for: a
/// command run without the main window, or the main window until it is
/// closed. Returns the process's exit status.
int RunProgram(int argc, char* argv[]);

}  // namespace zorvane
