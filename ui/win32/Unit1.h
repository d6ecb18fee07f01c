// The main window: two buttons, the open-file dialog and the two commands.
#pragma once

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "codec/converter.h"
#include "ui/command/command.h"
#include "ui/command/run_session.h"
#include "ui/win32/open_dialog.h"

namespace zorvane {
class ProgressWindow;
}

/// Control ids of the buttons (not IDOK or IDCANCEL, which the dialog keys send).
inline constexpr int kButton1Id = 101;
inline constexpr int kButton2Id = 102;

class TForm1 : private zorvane::RunSession::RunWindow {
 public:
  /// Creates the window, hidden, sized for the screen's dpi. `main_window`:
  /// closing it ends the message loop. Throws zorvane::WindowError when the
  /// window or its controls cannot be made.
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
  /// arrows), Enter on a button, and Esc while a command runs. True when
  /// `message` was handled.
  bool PreTranslateMessage(MSG& message);

  /// Rewrites `paths` with `converter` beside the window, as its buttons do:
  /// the window is disabled until the command ends, its progress window
  /// appears after the pacing's delay, Esc cancels from the first moment,
  /// and the outcome is shown in a box. Returns at once; false, doing
  /// nothing, while another command runs. The message loop must run.
  bool RunCommand(std::vector<std::filesystem::path> paths, const zorvane::Converter& converter);

  /// Whether a command is running.
  bool Running() const { return session_.Running(); }

  /// When a command's progress window appears and how often it is updated.
  void SetProgressPacing(zorvane::CommandPacing pacing) { pacing_ = pacing; }

  /// Files given at start without a command: the next button press runs its
  /// command on them instead of opening OD1; the title says they wait.
  void WaitWithFiles(std::vector<std::filesystem::path> files);

  /// How the last command ended, once its box has been closed; none before.
  std::optional<zorvane::CommandOutcome::End> LastEnd() const { return session_.LastEnd(); }

  /// Lets the commands run next go on with the files `later` takes (see
  /// RunSession::GoOnWith).
  void GoOnWith(zorvane::LaterFiles* later) { session_.GoOnWith(later); }

  /// For tests: called on a command's thread at each of its steps.
  void SetStepHook(std::function<void(const zorvane::RewriteStatus&)> hook) {
    step_hook_ = std::move(hook);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR form);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  void Layout(UINT dpi);
  void FormShow();
  void CentreInWorkArea();
  void Button1Click();
  void Button2Click();
  void TakeDrop(HWND button, HDROP drop);
  void RunWaitingOrChosen(const zorvane::Converter& converter);
  void ProgressDue();

  // What a run asks of the window (RunSession::RunWindow).
  void PostNews() override;
  void RunStarted() override;
  void ShowProgress(const zorvane::CommandProgress& progress) override;
  void CancelAsked() override;
  void RunEnded() override;
  void TellOutcome(const zorvane::CommandOutcome& outcome, bool closing) override;
  void WithdrawOutcome() override;

  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  HWND focus_ = nullptr;  // the control to focus when the window is activated
  bool main_window_;
  bool form_show_pending_ = true;
  std::vector<std::filesystem::path> dropped_;
  std::vector<std::filesystem::path> waiting_;
  const zorvane::Converter* dropped_converter_ = nullptr;
  zorvane::CommandPacing pacing_;
  std::function<void(const zorvane::RewriteStatus&)> step_hook_;
  std::unique_ptr<zorvane::ProgressWindow> progress_;
  bool progress_due_ = false;      // the progress window has been shown in this run
  bool activate_for_box_ = false;  // the command came from a drop
  zorvane::RunSession session_{*this};
};
