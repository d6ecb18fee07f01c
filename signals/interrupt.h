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

/// For a save: the name of its temporary file, to remove if the process is
/// ended by a second interrupt. The name is copied into storage the handler
/// owns, so the caller's string may change or go at any time; several saves
/// may note a file each at once (up to a fixed number; a save beyond it goes
/// unnoted, and its temporary file is removed by a later save of that file).
/// Clear it only after the file has been removed or renamed.
class NotedTemporaryFile {
 public:
  NotedTemporaryFile() = default;
  ~NotedTemporaryFile() { Clear(); }
  NotedTemporaryFile(const NotedTemporaryFile&) = delete;
  NotedTemporaryFile& operator=(const NotedTemporaryFile&) = delete;

  /// Notes `name`, replacing what was noted. On POSIX `name` is relative to
  /// the open folder `folder` (or to the current folder with AT_FDCWD), which
  /// must stay open until Clear; on Windows `folder` is unused and `name` is
  /// absolute.
  void Set(int folder, const std::filesystem::path::value_type* name);
  void Clear();

 private:
  int slot_ = -1;
};

}  // namespace zorvane
