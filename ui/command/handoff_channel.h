// The channel through which the processes of one verb hand their files over,
// one per verb in the user's session (see handoff.h for what goes through it).
#pragma once

#include <memory>
#include <string_view>

#include "ui/command/handoff.h"

namespace zorvane {

/// The channel for `verb` ("encode" or "decode"), so that two users or two
/// sessions of one user never share a run, usable from any thread.
/// - Windows: a pipe named after the verb, the user's SID and the session id;
///   the first instance of the pipe is the leader's.
/// - Elsewhere: a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR,
///   private to the user), named after the verb and the display, bound by
///   whoever holds the lock file beside it. The lock is freed by the system if
///   its holder dies; a socket left by a dead leader is replaced by the next.
std::unique_ptr<HandOffChannel> MakeHandOffChannel(std::string_view verb);

}  // namespace zorvane
