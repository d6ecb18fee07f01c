// A command asked for on the command line (`--encode FILE...`, `--decode
// FILE...`): run as its button runs it, without the main window.
#pragma once

#include <functional>

#include "ui/command/command.h"
#include "ui/command/handoff.h"
#include "ui/command/start_request.h"

namespace zorvane {

/// Runs the kEncode or kDecode `request` with the progress window, Cancel and
/// the "Done." or error box of the buttons, the main window never shown.
/// With a `channel`, first gathers the files other processes started for the
/// same verb hand over (or hands these over and runs nothing). Returns the
/// exit code: 0 every file rewritten (or handed over), 1 cancelled, 2 an error.
/// For tests, `step_hook` is called on the command's thread at each of its
/// steps (see Command::OnEveryStep).
int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing = {},
                    std::function<void(const RewriteStatus&)> step_hook = {});

}  // namespace zorvane
