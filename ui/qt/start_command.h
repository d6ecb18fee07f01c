// A command asked for on the command line (`--encode FILE...`, `--decode
// FILE...`): run as its button runs it, without the main window.
#pragma once

#include "ui/command/command.h"
#include "ui/command/handoff.h"
#include "ui/command/start_request.h"

namespace zorvane {

/// Runs the kEncode or kDecode `request` with the progress window, Cancel and
/// the "Done." or error box of the buttons, the main window never shown.
/// With a `channel`, first gathers the files other processes started for the
/// same verb hand over (or hands these over and runs nothing). Returns the
/// exit code: 0 every file rewritten (or handed over), 1 cancelled, 2 an error.
int RunStartCommand(const StartRequest& request, HandOffChannel* channel,
                    CommandPacing pacing = {});

}  // namespace zorvane
