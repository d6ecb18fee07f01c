// What the window is asked to do by the arguments it is started with:
// Explorer's verbs, files dropped on its icon, "Open with", a command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "codec/converter.h"

namespace zorvane {

/// One start of the window, read from its arguments.
struct StartRequest {
  enum class Action {
    kWindow,   ///< show the window; `files`, if any, wait there for a button
    kEncode,   ///< run the encode button's command on `files`, no window
    kDecode,   ///< run the decode button's command on `files`, no window
    kHelp,     ///< show `message` (what is accepted) and end with exit code 0
    kVersion,  ///< print `message` (the program's name and version), exit code 0
    kRefused,  ///< show `message` (what was wrong, what is accepted), exit code 2
  };
  Action action = Action::kWindow;
  /// Absolute, sorted by path with repeats dropped, so that a file named twice
  /// is never rewritten twice and the order does not depend on who named it.
  std::vector<std::filesystem::path> files;
  std::string message;  ///< UTF-8, for kHelp, kVersion and kRefused
};

/// Reads `arguments` (without the program's own name): `--encode FILE...`,
/// `--decode FILE...`, `--help`, `--version`, plain files, `--` before files that begin
/// with "-". Relative names are taken from `working_folder`. Command files must
/// be named *.xml.php (any letter case), as the file dialog offers; plain
/// files are kept as given and checked when a button runs them.
StartRequest ReadStartRequest(const std::vector<std::filesystem::path>& arguments,
                              const std::filesystem::path& working_folder);

/// What the window accepts on its command line, for the help and refusal boxes.
std::string StartUsageText();

/// The converter of a kEncode or kDecode request.
const Converter& ConverterOf(StartRequest::Action action);

/// The files in the stable order one run uses: sorted by path, repeats dropped.
std::vector<std::filesystem::path> RunOrder(std::vector<std::filesystem::path> files);

/// The process's exit code after a command run from the command line: 0 every
/// file rewritten, 1 cancelled, 2 an error.
int ExitCodeOf(bool done, bool cancelled);

/// The error when files that waited for a button are not all existing
/// *.xml.php files (a drop's rule), so none is rewritten.
std::string StartFilesRefusedText();

/// The window's title while plain files given at start wait for a button:
/// the count first, so that a narrow title bar cuts the program's name rather
/// than the news, and the program's name once, at the end, where Qt would
/// otherwise add it (Qt adds the application's display name to a title that
/// does not end with it). Short enough for the 340-pixel window's title bar.
std::string WaitingTitle(std::size_t count);

}  // namespace zorvane
