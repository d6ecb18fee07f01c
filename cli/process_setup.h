// What the process needs set before zorvane-cli does anything else.
// process_setup_posix.cc and process_setup_windows.cc hold the system calls.
#pragma once

namespace zorvane {

/// Makes a file-size limit show as a write error rather than end the process
/// (POSIX), and the standard streams carry bytes unchanged (Windows).
void SetUpProcess();

/// Makes a write to a pipe whose reader is gone fail with an error that the
/// program reports, instead of ending the process without a word (POSIX's
/// SIGPIPE); Windows writes fail so already.
void ReportClosedPipes();

}  // namespace zorvane
