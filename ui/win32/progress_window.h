// The modal progress window of a running command, with its Cancel button.
#pragma once

#include <windows.h>

#include <functional>

#include "ui/command/command.h"

namespace zorvane {

/// Control ids, for tests that look inside.
inline constexpr int kProgressFileId = 201;  ///< "ファイル k / n"
inline constexpr int kProgressNameId = 202;  ///< the file's name
inline constexpr int kProgressBarId = 203;   ///< the share of all bytes, 0 to 1000
/// The Cancel button is IDCANCEL, so that Esc presses it.

/// Shows file k of n, the file's name and the share of bytes done, owned by
/// the main window, which it disables while it is up. The command holds the
/// message loop, so each Show runs the pending messages: the window paints
/// and its Cancel button, Esc and the close box answer. Any of the three
/// calls `cancel` once; the window stays until the command has unwound and
/// this object is destroyed.
class ProgressWindow {
 public:
  ProgressWindow(HWND owner, HFONT font, std::function<void()> cancel);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  /// Shows the window if hidden, updates it and runs pending messages.
  void Show(const CommandProgress& progress);

  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Cancel();

  HWND owner_;
  HWND window_ = nullptr;
  std::function<void()> cancel_;
  bool cancelled_ = false;
};

}  // namespace zorvane
