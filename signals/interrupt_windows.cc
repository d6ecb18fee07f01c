// Ctrl-C, Ctrl-Break and closing the console on Windows. The system calls the
// handler on a thread of its own, so the state it shares with the command is
// atomic.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "signals/interrupt.h"
#include "signals/name_slots.h"

namespace zorvane {
namespace {

std::atomic<int> runs{0};  // InterruptibleRun objects alive
std::atomic<int> caught{0};
// Long enough for any \\?\ path.
NameSlots<wchar_t, 16, 32768> temporary_files;

void RemoveTemporaryFiles() {
  temporary_files.ForEach([](int, const wchar_t* name) { ::DeleteFileW(name); });
}
// Set while no run is going; a close waits on it.
HANDLE run_over = nullptr;

constexpr UINT kInterruptedStatus = 130;

[[noreturn]] void EndNow() {
  RemoveTemporaryFiles();
  std::fflush(nullptr);
  ::ExitProcess(kInterruptedStatus);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (runs.load() == 0) {
    // Outside a command the default handler ends the process, as before;
    // a save's temporary file does not outlive it.
    RemoveTemporaryFiles();
    return FALSE;
  }
  int none = 0;
  if (!caught.compare_exchange_strong(none, static_cast<int>(event) + 1))
    EndNow();  // the second one
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the process once this returns (or after about five
    // seconds): give the command that long to stop at its next piece and
    // drop its temporary file, and drop it here if it has not.
    ::WaitForSingleObject(run_over, 4000);
    if (runs.load() > 0) EndNow();
  }
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  if (run_over != nullptr) return;
  run_over = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptibleRun::InterruptibleRun() {
  if (runs.fetch_add(1) == 0 && run_over != nullptr) ::ResetEvent(run_over);
}

InterruptibleRun::~InterruptibleRun() {
  if (runs.fetch_sub(1) == 1 && run_over != nullptr) ::SetEvent(run_over);
}

int CaughtInterrupt() { return caught.load(std::memory_order_relaxed); }

void EndByInterrupt() {
  if (run_over != nullptr) ::SetEvent(run_over);
  EndNow();
}

void NotedTemporaryFile::Set(int, const wchar_t* name) {
  if (slot_ < 0) slot_ = temporary_files.Take();
  if (slot_ >= 0) temporary_files.Set(slot_, 0, name);
}

void NotedTemporaryFile::Clear() {
  if (slot_ >= 0) temporary_files.Release(slot_);
  slot_ = -1;
}

}  // namespace zorvane
