// The texts a command shows the user, in UTF-8, the same in every window.
#pragma once

#include <cstddef>
#include <filesystem>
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

/// The error box's text for a failure that is not one of the rewrite's own
/// errors (a fault of the program, `what` its message) while `failing` was in
/// hand: that it failed, and from which file on nothing was changed
/// (`first_untouched`; none when every file was saved).
std::string UnexpectedErrorText(const std::filesystem::path& failing, std::string_view what,
                                const std::filesystem::path* first_untouched);

/// The final box's line when `merged` of the names given were names of files
/// given under another name too (links, hard links, other spellings), each
/// rewritten once.
std::string MergedNamesText(std::size_t merged);

/// The progress window's first line: "ファイル k / n", k counted from 1.
std::string ProgressFileText(std::size_t index, std::size_t count);

}  // namespace zorvane
