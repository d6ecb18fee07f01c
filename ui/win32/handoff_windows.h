// The hand-off channel on Windows: a named pipe per verb, user and session.
#pragma once

#include <memory>
#include <string_view>

#include "ui/command/handoff.h"

namespace zorvane {

/// The channel for `verb` ("encode" or "decode"): a pipe named after the verb,
/// the user's SID and the session id, so that two users or two sessions of
/// one user never share a run. The first instance of the pipe is the leader's.
std::unique_ptr<HandOffChannel> MakeHandOffChannel(std::string_view verb);

}  // namespace zorvane
