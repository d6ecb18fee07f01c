// The Windows hand-off channel's pipe: its name, and who it belongs to.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

/// The user of `process`'s token, as the TOKEN_USER the system gives;
/// empty when it cannot be told.
std::vector<unsigned char> TokenUserOf(HANDLE process);

/// The SID inside TokenUserOf's answer; null for an empty one.
PSID UserSid(const std::vector<unsigned char>& token_user);

/// The pipe of `verb`'s channel for this process's user and session. The
/// name is known to every user of the machine: anyone may make it first.
std::wstring HandOffPipeName(std::string_view verb);

/// Whether the pipe whose client end is `pipe` belongs to `user`: its owner
/// is `user`, as a leader makes it, and the process serving it runs as
/// `user`. False when either cannot be told. A sender hands files only to
/// such a pipe: one made first by another user (on a machine shared through
/// Remote Desktop) would take them and rewrite nothing.
bool PipeOfUser(HANDLE pipe, PSID user);

}  // namespace zorvane
