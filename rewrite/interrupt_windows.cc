// Ctrl-C, Ctrl-Break and closing the console on Windows. The system calls the
// handler on a thread of its own, so the state it shares with the command is
// atomic.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "rewrite/interrupt.h"

namespace zorvane {
namespace {

std::atomic<int> runs{0};  // InterruptibleRun objects alive
std::atomic<int> caught{0};
// One temporary file per thread that saves, so that several saves can run
// at once.
constexpr int kTemporarySlots = 64;
std::atomic<const wchar_t*> temporary_files[kTemporarySlots];
thread_local int temporary_slot = -1;

void DeleteTemporaryFiles() {
  for (auto& slot : temporary_files) {
    if (const wchar_t* name = slot.load()) ::DeleteFileW(name);
  }
}
// Set while no run is going; a close waits on it.
HANDLE run_over = nullptr;

constexpr UINT kInterruptedStatus = 130;

[[noreturn]] void EndNow() {
  DeleteTemporaryFiles();
  std::fflush(nullptr);
  ::ExitProcess(kInterruptedStatus);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (runs.load() == 0) {
    // Outside a command the default handler ends the process, as before;
    // a save's temporary file does not outlive it.
    DeleteTemporaryFiles();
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

void NoteTemporaryFile(const std::filesystem::path::value_type* name) {
  if (name == nullptr) {
    if (temporary_slot >= 0) temporary_files[temporary_slot].store(nullptr);
    temporary_slot = -1;
    return;
  }
  if (temporary_slot >= 0) {
    temporary_files[temporary_slot].store(name);
    return;
  }
  for (int i = 0; i < kTemporarySlots; ++i) {
    const wchar_t* none = nullptr;
    if (temporary_files[i].compare_exchange_strong(none, name)) {
      temporary_slot = i;
      return;
    }
  }
}

}  // namespace zorvane
