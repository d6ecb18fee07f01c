// Process set-up on Windows.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "cli/process_setup.h"

namespace zorvane {

void SetUpProcess() {
  // The streams are written through their handles; anything that goes
  // through the C run-time still must not turn LF into CR LF.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void ReportClosedPipes() {}

}  // namespace zorvane
