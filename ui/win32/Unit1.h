// The main window: two buttons, the open-file dialog and the two commands.
#pragma once

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <vector>

#include "codec/converter.h"
#include "ui/command/command.h"
#include "ui/win32/open_dialog.h"

/// Control ids of the buttons (not IDOK or IDCANCEL, which the dialog keys send).
inline constexpr int kButton1Id = 101;
inline constexpr int kButton2Id = 102;

class TForm1 {
 public:
  /// Creates the window, hidden. `main_window`: closing it ends the message loop.
  explicit TForm1(bool main_window = false);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return handle_; }
  HWND Button1 = nullptr;  // encode
  HWND Button2 = nullptr;  // decode
  zorvane::TOpenDialog OD1;

  /// Shows the window; the first time, FormShow sizes it and it is centred.
  void Show(int show_command);

  /// For the message loop, before dispatching: the keys of a dialog (Tab,
  /// arrows) and Enter on a button. True when `message` was handled.
  bool PreTranslateMessage(MSG& message);

  /// When a command's progress window appears and how often it is updated.
  void SetProgressPacing(zorvane::CommandPacing pacing) { pacing_ = pacing; }

  /// Files given at start without a command: the next button press runs its
  /// command on them instead of opening OD1; the title says they wait.
  void WaitWithFiles(std::vector<std::filesystem::path> files);

  /// Runs a command on `paths` with the progress window and the closing box;
  /// how it ended (kFailed too when another command is running).
  zorvane::CommandOutcome::End RunCommand(std::vector<std::filesystem::path> paths,
                                          const zorvane::Converter& converter);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR form);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  void FormShow();
  void CentreInWorkArea();
  void Button1Click();
  void Button2Click();
  void TakeDrop(HWND button, HDROP drop);
  void RunWaitingOrChosen(const zorvane::Converter& converter);

  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  HWND focus_ = nullptr;  // the control to focus when the window is activated
  bool main_window_;
  bool form_show_pending_ = true;
  bool busy_ = false;
  std::vector<std::filesystem::path> dropped_;
  std::vector<std::filesystem::path> waiting_;
  const zorvane::Converter* dropped_converter_ = nullptr;
  zorvane::CommandPacing pacing_;
};
