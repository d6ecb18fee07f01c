// The terminal on POSIX: isatty() and the TIOCGWINSZ request.
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace zorvane {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace zorvane
