// The texts a command shows the user, in UTF-8, the same in every window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane {

/// The completion message: "Done.".
std::string DoneText();

/// The error box's text for an error's message: a "." is added when the last
/// character's code is above U+002E, so a message ending in a blank, a full
/// stop or "-" is left alone; an empty message stays empty. `message` is UTF-8.
std::string ErrorBoxText(std::string_view message);

/// What the user is told after cancelling: how many of the `chosen` files
/// were rewritten, and that the others were left as they were.
std::string CancelledText(std::size_t rewritten, std::size_t chosen);

/// The progress window's first line: "ファイル k / n", k counted from 1.
std::string ProgressFileText(std::size_t index, std::size_t count);

}  // namespace zorvane
