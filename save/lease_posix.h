// Read leases for POSIX saves: the kernel tells this process before any
// program opens a file it holds for writing.
#pragma once

namespace zorvane {

/// Takes a read lease on the read-only descriptor `fd`: the system then tells
/// this process before anyone opens the file for writing or truncates it,
/// and the lease is given up at once (see lease_posix.cc). Returns 0, EAGAIN
/// when the file is open for writing somewhere, or another errno value when
/// no lease can be had here (another user's file, a file system without
/// leases).
int TakeReadLease(int fd);

/// Whether the read lease taken on `fd` is still held: nobody has opened the
/// file for writing since.
bool LeaseHeld(int fd);

}  // namespace zorvane
