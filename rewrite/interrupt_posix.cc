// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "rewrite/interrupt.h"

namespace zorvane {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> deferring{0};
std::atomic<int> caught{0};
// One temporary file per thread that saves, so that several saves can run
// at once.
constexpr int kTemporarySlots = 64;
std::atomic<const char*> temporary_files[kTemporarySlots];
thread_local int temporary_slot = -1;

static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "used from a signal handler");

// Only async-signal-safe calls: unlink, sigaction, raise.
void OnSignal(int signal) {
  if (deferring.load() > 0 && caught.exchange(signal) == 0) return;
  for (auto& slot : temporary_files) {
    if (const char* name = slot.load()) ::unlink(name);
  }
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
    sigemptyset(&action.sa_mask);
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

void NoteTemporaryFile(const char* name) {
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
    const char* none = nullptr;
    if (temporary_files[i].compare_exchange_strong(none, name)) {
      temporary_slot = i;
      return;
    }
  }
}

}  // namespace zorvane
