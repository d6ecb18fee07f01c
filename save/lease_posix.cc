// Read leases for POSIX saves, and the signal that tells of their breaks.
#include "save/lease_posix.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>

#include "save/posix_calls.h"

namespace zorvane {

#ifdef F_SETLEASE
namespace {

// A lease break is told by this signal, and answered at once by giving the
// lease up: the other program's open waits milliseconds rather than the
// system's lease-break time (45 s), or, opening without waiting
// (O_NONBLOCK), is told EAGAIN; the save, finding the lease gone, refuses.
// The descriptor may have been closed and its number reused by then; giving
// up another file's lease only makes that save refuse too.
int LeaseSignal() { return SIGRTMIN + 6; }

void OnLeaseBreak(int, siginfo_t* info, void*) {
  const int saved = errno;
  ::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// Installs the handler once, unless the program uses the signal itself.
bool LeaseSignalReady() {
  static const bool ready = [] {
    struct sigaction current {};
    if (::sigaction(LeaseSignal(), nullptr, &current) != 0 ||
        (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
      return false;
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(LeaseSignal(), &action, nullptr) == 0;
  }();
  return ready;
}

}  // namespace

int TakeReadLease(int fd) {
  if (TestSwitch("ZORVANE_NO_LEASES") || !LeaseSignalReady()) return ENOLCK;
  if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
    return errno;
  return 0;
}

bool LeaseHeld(int fd) { return ::fcntl(fd, F_GETLEASE) == F_RDLCK; }
#else
int TakeReadLease(int) { return ENOLCK; }
bool LeaseHeld(int) { return false; }
#endif

}  // namespace zorvane
