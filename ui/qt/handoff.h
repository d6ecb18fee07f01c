// The hand-off channel under Qt: a local socket per verb and user session,
// led by whoever holds the lock file beside it.
#pragma once

#include <memory>
#include <string_view>

#include "ui/command/handoff.h"

namespace zorvane {

/// The channel for `verb` ("encode" or "decode") in the user's runtime folder
/// ($XDG_RUNTIME_DIR, private to the user), named after the verb and the
/// display, so that two sessions of one user do not share a run. The lock
/// file is freed by the system if its holder dies; a socket left by a dead
/// leader is replaced by the next.
std::unique_ptr<HandOffChannel> MakeHandOffChannel(std::string_view verb);

}  // namespace zorvane
