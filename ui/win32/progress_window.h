// The modal progress window of a running command, with its Cancel button.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ui/command/command.h"

namespace zorvane {

/// Control ids, for tests that look inside.
inline constexpr int kProgressFileId = 201;  ///< "ファイル k / n"
inline constexpr int kProgressNameId = 202;  ///< the file's path, shortened to fit
inline constexpr int kProgressBarId = 203;   ///< the share of all bytes, 0 to 1000
/// The Cancel button is IDCANCEL, so that Esc presses it.

/// Shows file k of n, the file's path and the share of bytes done, owned by
/// the main window, which stays disabled while it is up; sized for its
/// screen's dpi. The command runs on a thread of its own and the main window
/// passes its news on through Show, so the message loop is the program's
/// own. Cancel, Esc and the close box call `cancel` once; the window stays
/// until the command has stopped and this object is destroyed.
class ProgressWindow {
 public:
  /// Throws WindowError when the window cannot be made.
  ProgressWindow(HWND owner, std::function<void()> cancel);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  /// Shows the window if hidden and updates it.
  void Show(const CommandProgress& progress);

  /// Hides the window, its owner (still disabled) taking the activation
  /// back; Show shows it again.
  void Hide();

  /// Shows that a stop was asked for (by any way): Cancel is disabled.
  void MarkCancelled();

  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Layout(UINT dpi);
  void ShowName();
  void Cancel();

  HWND owner_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  std::function<void()> cancel_;
  bool cancelled_ = false;
  std::filesystem::path path_;  // the file shown
};

}  // namespace zorvane
