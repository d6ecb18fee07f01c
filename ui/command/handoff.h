// One run for one selection: Explorer starts a verb's program once per
// selected file, and the processes started for the same verb within a short
// moment hand their files to the first one, which runs them as one command.
// The decisions live here; each platform supplies the channel (a named pipe on
// Windows, a local socket under Qt).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/converter.h"
#include "ui/command/command.h"
#include "ui/command/start_request.h"

namespace zorvane {

/// How long the first process waits for others: until no files have come for
/// `settle`, and never longer than `longest` in all. A process that can neither
/// lead nor hand its files over tries again every `retry_every`, `attempts`
/// times, and then runs its files itself.
struct HandOffTiming {
  std::chrono::milliseconds settle{500};
  std::chrono::milliseconds longest{5000};
  std::chrono::milliseconds retry_every{50};
  int attempts = 40;
};

/// One verb's channel in one user's session.
class HandOffChannel {
 public:
  virtual ~HandOffChannel() = default;
  /// Becomes the one process taking files for this verb and starts accepting;
  /// false when another process has that role.
  virtual bool Lead() = 0;
  /// Waits up to `timeout` for one sender; its files once they are taken and
  /// the sender has been told so; nullopt on timeout or a sender that failed.
  virtual std::optional<std::vector<std::filesystem::path>> Accept(
      std::chrono::milliseconds timeout) = 0;
  /// Stops accepting, so that a later process leads a new run. After this no
  /// sender is told its files were taken.
  virtual void StopLeading() = 0;
  /// Hands `files` to the leading process: true only once it has said it took
  /// them; false when there is none or it did not answer.
  virtual bool Send(const std::vector<std::filesystem::path>& files) = 0;
};

/// The files a process runs once GatherRun has ended: its own and those
/// handed to it, in RunOrder. With `leading`, the channel still leads, so
/// that later processes can hand their files to this run (LaterFiles).
struct GatheredRun {
  std::vector<std::filesystem::path> files;
  bool leading = false;
};

/// What this process must run; nullopt when it handed its files to another
/// process and has nothing to run. Never drops a file: when no hand-off
/// succeeds, its own files.
std::optional<GatheredRun> GatherRun(
    HandOffChannel& channel, std::vector<std::filesystem::path> files,
    const HandOffTiming& timing = {},
    const std::function<void(std::chrono::milliseconds)>& sleep = {});

class LaterFiles;

/// How a window runs one command on `files`, going on with what `later`
/// takes (RunSession::GoOnWith) when it is not null, and waits for its box
/// to close: how it ended, or nullopt when it could not start.
using StartRun = std::function<std::optional<CommandOutcome::End>(
    std::vector<std::filesystem::path> files, const Converter& converter, LaterFiles* later)>;

/// A StartRun by a hidden `Form` (a window class of either toolkit), which
/// the boxes and the progress window need as their owner: the form takes
/// `pacing` and `step_hook`, runs the command, and `wait(form)` runs the
/// toolkit's loop until the command's box is closed and says how it ended.
template <typename Form, typename Wait>
StartRun HiddenFormRun(CommandPacing pacing, std::function<void(const RewriteStatus&)> step_hook,
                       Wait wait) {
  return [pacing, step_hook = std::move(step_hook), wait](
             std::vector<std::filesystem::path> files, const Converter& converter,
             LaterFiles* later) -> std::optional<CommandOutcome::End> {
    Form form;
    form.SetProgressPacing(pacing);
    form.SetStepHook(step_hook);
    form.GoOnWith(later);
    if (!form.RunCommand(std::move(files), converter)) return std::nullopt;
    return wait(form);
  };
}

/// A kEncode or kDecode request given at start: its files gathered through
/// `channel` when there is one (see GatherRun), then run with `run`, which
/// goes on with the files later processes hand over; files handed over too
/// late to join it get a run of their own after it. Returns
/// the exit code: 0 every file rewritten or handed to another process, 1
/// cancelled, 2 an error or a command that could not start (the worst of
/// its runs).
int RunStartRequest(const StartRequest& request, HandOffChannel* channel, const StartRun& run);

/// The bytes a sender writes: each path in UTF-8 followed by a NUL, then one
/// more NUL (no path holds a NUL, on any system).
std::string PackFiles(const std::vector<std::filesystem::path>& files);

/// The paths of a whole message of PackFiles; nullopt while `bytes` is not yet
/// whole (no final NUL) or when it is malformed (an empty or relative path, or
/// bytes after the end).
std::optional<std::vector<std::filesystem::path>> UnpackFiles(std::string_view bytes);

/// What the leader answers when it has taken a sender's files.
inline constexpr std::string_view kHandOffTaken = "TAKEN\n";

/// The channel's name for `verb` ("encode" or "decode") in the session of
/// `user`: only ASCII letters, digits and '-' of `user` are kept.
std::string HandOffName(std::string_view verb, std::string_view user);

}  // namespace zorvane
