// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "signals/interrupt.h"
#include "signals/name_slots.h"

namespace zorvane {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> deferring{0};
std::atomic<int> caught{0};
// Temporary names are relative to an open folder, so they stay short
// however deep the folder lies.
NameSlots<char, 64, PATH_MAX> temporary_files;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free,
              "used from a signal handler");

// Only async-signal-safe calls: unlink, sigaction, raise.
void OnSignal(int signal) {
  if (deferring.load() > 0 && caught.exchange(signal) == 0) return;
  temporary_files.ForEach([](int folder, const char* name) { ::unlinkat(folder, name, 0); });
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

void CatchInterrupts() {
  for (const int signal : kSignals) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    // A signal the parent set to be ignored (nohup, a background job's
    // SIGINT) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // One handler at a time: a second signal waits until the first returns.
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

InterruptibleRun::InterruptibleRun() { deferring.fetch_add(1); }
InterruptibleRun::~InterruptibleRun() { deferring.fetch_sub(1); }

int CaughtInterrupt() { return caught.load(std::memory_order_relaxed); }

void EndByInterrupt() {
  const int signal = caught.load();
  deferring.store(0);
  if (signal != 0) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
  }
  ::_exit(128 + (signal != 0 ? signal : SIGINT));
}

void NotedTemporaryFile::Set(int folder, const char* name) {
  if (slot_ < 0) slot_ = temporary_files.Take();
  if (slot_ >= 0) temporary_files.Set(slot_, folder, name);
}

void NotedTemporaryFile::Clear() {
  if (slot_ >= 0) temporary_files.Release(slot_);
  slot_ = -1;
}

}  // namespace zorvane
