// The program's message boxes: "Done.", the error box and the cancel note.
#pragma once

#include <windows.h>

#include <string_view>

namespace zorvane {

/// The application's title, the caption of its window and message boxes.
inline constexpr wchar_t kApplicationTitle[] = L"Zorvane";

/// A modal message box owned by `owner`, captioned with the application's
/// title, showing the UTF-8 `text` with one OK button and `icon` (an MB_ICON*
/// flag, or 0 for none). False when the box was taken away
/// (WithdrawMessageBox) rather than answered.
bool ShowMessageBox(HWND owner, std::string_view text, UINT icon);

/// Takes away the box ShowMessageBox is showing on this thread, if any:
/// from a message its loop dispatches.
void WithdrawMessageBox();

}  // namespace zorvane
