// git-filter: zorvane-cli as git's long-running filter process (gitattributes(5),
// "Long Running Filter Process"), so that a checkout or an add of many
// files starts the program once.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "cli/pkt_line.h"

namespace zorvane {

/// Sends packets; throws when they cannot be sent.
using SendBytes = std::function<void(std::string_view bytes)>;

/// Speaks version 2 of git's filter protocol over `read` and `send` until
/// the input ends between files, and returns the exit status. Offers the
/// capabilities "clean" (encode) and "smudge" (decode); a smudged file is
/// byte for byte what `decode -` writes, a cleaned one what `encode -`
/// writes except that contents already encoded are kept (kStoredForm). The
/// file is held as git sent it, and its result streamed back in packets as
/// it is made, so memory is the file's size and a few MiB. A file that
/// cannot be converted (not valid UTF-8, too large for memory) is told on
/// standard error and answered "status=error", and the next file is taken.
/// Input that breaks the protocol (no "git-filter-client", no version 2, an
/// unknown command, an end inside a file or a list) is told on standard
/// error and ends the conversation with kExitFailure. Throws what `send`
/// throws (git closed its end).
int RunGitFilter(const ReadSome& read, const SendBytes& send);

}  // namespace zorvane
