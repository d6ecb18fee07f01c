// What the progress line needs to know of the terminal standard error goes to.
// terminal_posix.cc and terminal_windows.cc hold the system calls.
#pragma once

#include <cstddef>

namespace zorvane {

/// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

/// The width of that terminal in columns; 80 when it cannot be told.
std::size_t TerminalColumns();

}  // namespace zorvane
