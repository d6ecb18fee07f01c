// Process set-up on POSIX.
#include <csignal>

#include "cli/process_setup.h"

namespace zorvane {

void SetUpProcess() {
  // Past a file-size limit, write() then fails with EFBIG and the rewrite
  // reports its write error, instead of the process being killed mid-save.
  std::signal(SIGXFSZ, SIG_IGN);
}

void ReportClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace zorvane
