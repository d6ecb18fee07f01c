// Ctrl-C, SIGTERM and SIGHUP during a command: stop cleanly, lose nothing.
#pragma once

#include <filesystem>

namespace zorvane {

/// Installs the handlers (once, at start-up): SIGINT, SIGTERM and SIGHUP on
/// POSIX; Ctrl-C, Ctrl-Break and closing the console on Windows. Outside an
/// InterruptibleRun they act as before (the process ends). Inside one, the
/// first interrupt is only recorded, so that the command can stop at its next
/// piece and drop its temporary file; a second one ends the process at once,
/// after removing the temporary file of a save in progress if it has a name.
void CatchInterrupts();

/// Marks the span of a command: interrupts are deferred while it lives.
class InterruptibleRun {
 public:
  InterruptibleRun();
  ~InterruptibleRun();
  InterruptibleRun(const InterruptibleRun&) = delete;
  InterruptibleRun& operator=(const InterruptibleRun&) = delete;
};

/// The signal number of an interrupt recorded during a run (on Windows, the
/// console control event plus one), or 0. Safe to poll often.
int CaughtInterrupt();

/// Ends the process as the recorded interrupt would have: the signal's
/// default action on POSIX (so the exit status tells the signal), exit status
/// 130 on Windows.
[[noreturn]] void EndByInterrupt();

/// For the save: the name of the calling thread's temporary file to remove
/// if the process is ended by a second interrupt; nullptr when it has none.
/// The string must live until it is replaced. Each thread has its own
/// entry, so saves on several threads at once are covered (up to 64
/// threads with a temporary file at a time).
void NoteTemporaryFile(const std::filesystem::path::value_type* name);

}  // namespace zorvane
