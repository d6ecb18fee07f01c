#include "ui/win32/Unit1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <utility>

#include "platform/wide_text_windows.h"
#include "ui/command/command_text.h"
#include "ui/command/dropped_files.h"
#include "ui/command/start_request.h"
#include "ui/win32/dpi_scaling.h"
#include "ui/win32/message_box.h"
#include "ui/win32/progress_window.h"
#include "ui/win32/window_creation.h"

namespace {

constexpr wchar_t kClassName[] = L"TForm1";
constexpr DWORD kStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
// Posted by a drop, so that the command runs after Explorer's drop returns.
constexpr UINT kRunDrop = WM_APP + 1;
// Posted by a running command's thread when it has news.
constexpr UINT kCommandNews = WM_APP + 2;
// Fires once the command has run for the pacing's delay.
constexpr UINT_PTR kShowProgressTimer = 1;

// The form in pixels of a 96-dpi screen.
constexpr RECT kButton1Place{12, 12, 167, 45};
constexpr RECT kButton2Place{173, 12, 328, 45};
constexpr int kMargin = 12;  // right and below the buttons

RECT ScaledRect(const RECT& place, UINT dpi) {
  return {zorvane::Scaled(place.left, dpi), zorvane::Scaled(place.top, dpi),
          zorvane::Scaled(place.right, dpi), zorvane::Scaled(place.bottom, dpi)};
}

}  // namespace

TForm1::TForm1(bool main_window) : main_window_(main_window) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  zorvane::RegisterWindowClass(kClassName, &TForm1::WindowProc, /*with_icon=*/true);
  zorvane::Checked(CreateWindowExW(kExStyle, kClassName, zorvane::kApplicationTitle, kStyle,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                   nullptr, nullptr, instance, this));

  const auto make_button = [&](int id, const wchar_t* caption, DWORD group) {
    HWND button = CreateWindowExW(
        0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | group | BS_PUSHBUTTON, 0, 0, 0,
        0, handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (button == nullptr) {
      zorvane::ThrowWindowError();
    }
    // Files dropped from Explorer arrive at the button they are dropped on.
    DragAcceptFiles(button, TRUE);
    if (!SetWindowSubclass(button, &TForm1::ButtonProc, 0, reinterpret_cast<DWORD_PTR>(this)))
      zorvane::ThrowWindowError();
    return button;
  };
  try {
    // Created in tab order.
    Button1 = make_button(kButton1Id, L"数値参照文字へエンコード", WS_GROUP);
    Button2 = make_button(kButton2Id, L"数値参照文字をデコード", 0);
  } catch (...) {
    DestroyWindow(handle_);
    throw;
  }
  focus_ = Button1;
  Layout(zorvane::DpiOf(handle_));
}

TForm1::~TForm1() {
  // The command's thread stops and is joined before the window goes.
  session_.End();
  progress_.reset();
  if (IsWindow(handle_)) DestroyWindow(handle_);
  zorvane::DeleteWindowFont(font_);
}

void TForm1::Layout(UINT dpi) {
  // Sizes are given for a 96-dpi screen and scaled to the screen the window
  // is on, its font too, so it looks the same size and stays sharp at any
  // scaling.
  dpi_ = dpi;
  HFONT old_font = font_;
  font_ = zorvane::CreateWindowFont(dpi);
  SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (const auto& [button, place] :
       {std::pair{Button1, kButton1Place}, {Button2, kButton2Place}}) {
    const RECT at = ScaledRect(place, dpi);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SetWindowPos(button, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(handle_, nullptr, TRUE);
  zorvane::DeleteWindowFont(old_font);
}

void TForm1::Show(int show_command) { ShowWindow(handle_, show_command); }

void TForm1::FormShow() {
  const SIZE frame = zorvane::FrameSize(zorvane::Scaled(kButton2Place.right + kMargin, dpi_),
                                        zorvane::Scaled(kButton2Place.bottom + kMargin, dpi_),
                                        kStyle, kExStyle, dpi_);
  SetWindowPos(handle_, nullptr, 0, 0, frame.cx, frame.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::CentreInWorkArea() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(handle_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  RECT frame{};
  GetWindowRect(handle_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(handle_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TForm1::PreTranslateMessage(MSG& message) {
  // Esc to the main window cancels a running command from its first moment,
  // before the progress window shows: the window is disabled then, so the
  // key reaches it as the active window's, or its last focused button's.
  if (session_.Running() && (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
      message.wParam == VK_ESCAPE &&
      (message.hwnd == handle_ || GetParent(message.hwnd) == handle_)) {
    session_.Cancel();
    return true;
  }
  // A push button that is not a default button ignores Enter; here Enter
  // presses the focused button, as Space does.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
      (message.hwnd == Button1 || message.hwnd == Button2)) {
    if ((message.lParam & (1 << 30)) == 0) SendMessageW(message.hwnd, BM_CLICK, 0, 0);
    return true;
  }
  // Tab, Shift+Tab and the arrow keys move the focus to the other button.
  if (message.message == WM_KEYDOWN && (message.hwnd == Button1 || message.hwnd == Button2) &&
      (GetKeyState(VK_CONTROL) & 0x8000) == 0 && (GetKeyState(VK_MENU) & 0x8000) == 0) {
    switch (message.wParam) {
      case VK_TAB:
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        SetFocus(message.hwnd == Button1 ? Button2 : Button1);
        return true;
      default:
        break;
    }
  }
  if (progress_ && IsDialogMessageW(progress_->Handle(), &message)) return true;
  return IsDialogMessageW(handle_, &message) != FALSE;
}

void TForm1::Button1Click() { RunWaitingOrChosen(zorvane::kEncodeNumericRefs); }

void TForm1::Button2Click() { RunWaitingOrChosen(zorvane::kDecodeNumericRefs); }

void TForm1::WaitWithFiles(std::vector<std::filesystem::path> files) {
  waiting_ = std::move(files);
  SetWindowTextW(handle_, zorvane::WideText(zorvane::WaitingTitle(waiting_.size())).c_str());
}

void TForm1::RunWaitingOrChosen(const zorvane::Converter& converter) {
  if (session_.Running()) return;
  std::vector<std::filesystem::path> files;
  if (!waiting_.empty()) {
    // Checked now, as a drop is: only existing *.xml.php files, all or none.
    files = zorvane::AcceptedDrop(std::exchange(waiting_, {}));
    SetWindowTextW(handle_, zorvane::kApplicationTitle);
    if (files.empty()) {
      zorvane::ShowMessageBox(handle_, zorvane::ErrorBoxText(zorvane::StartFilesRefusedText()),
                              MB_ICONERROR);
      return;
    }
  } else if (!OD1.Execute(handle_, files)) {
    return;
  }
  RunCommand(std::move(files), converter);
}

void TForm1::TakeDrop(HWND button, HDROP drop) {
  std::vector<std::filesystem::path> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
    files.emplace_back(name);
  }
  DragFinish(drop);
  files = zorvane::AcceptedDrop(files);
  if (files.empty() || session_.Running() || !dropped_.empty()) return;
  dropped_ = std::move(files);
  dropped_converter_ =
      button == Button1 ? &zorvane::kEncodeNumericRefs : &zorvane::kDecodeNumericRefs;
  PostMessageW(handle_, kRunDrop, 0, 0);
}

bool TForm1::RunCommand(std::vector<std::filesystem::path> paths,
                        const zorvane::Converter& converter) {
  if (session_.Running() || paths.empty()) return false;
  zorvane::Command command(std::move(paths), converter, pacing_.update_every);
  if (step_hook_) command.OnEveryStep(step_hook_);
  return session_.Start(std::move(command));
}

void TForm1::PostNews() {
  // Told on another thread; only a posted message crosses to this one.
  PostMessageW(handle_, kCommandNews, 0, 0);
}

void TForm1::RunStarted() {
  HWND focus = GetFocus();
  if (focus == Button1 || focus == Button2) focus_ = focus;
  EnableWindow(handle_, FALSE);
  progress_due_ = false;
  // Made now and shown by the timer, so that showing it costs little.
  try {
    progress_ = std::make_unique<zorvane::ProgressWindow>(handle_, [this] { session_.Cancel(); });
  } catch (const zorvane::WindowError&) {
    // The command goes on without it; Esc still cancels it, and its outcome
    // is shown as usual.
  }
  if (SetTimer(handle_, kShowProgressTimer, static_cast<UINT>(pacing_.show_after.count()),
               nullptr) == 0) {
    ProgressDue();  // no timer to wait for: shown at once
  }
}

void TForm1::ProgressDue() {
  KillTimer(handle_, kShowProgressTimer);
  if (!progress_) return;
  if (const auto progress = session_.TakeProgress()) {
    progress_due_ = true;
    progress_->Show(*progress);
  }
}

void TForm1::ShowProgress(const zorvane::CommandProgress& progress) {
  if (!progress_ || !progress_due_) return;
  // Cancel can no longer stop a run that is ending: no window offers it.
  if (progress.ending) {
    progress_->Hide();
  } else {
    progress_->Show(progress);
  }
}

void TForm1::CancelAsked() {
  if (progress_) progress_->MarkCancelled();
}

void TForm1::RunEnded() {
  KillTimer(handle_, kShowProgressTimer);
  // The main window first, so that it takes the activation back from the
  // progress window.
  EnableWindow(handle_, TRUE);
  progress_.reset();
}

void TForm1::TellOutcome(const zorvane::CommandOutcome& outcome, bool closing) {
  if (closing) {
    // The user asked for the window to close: only an error is still told.
    if (outcome.end == zorvane::CommandOutcome::End::kFailed)
      zorvane::ShowMessageBox(handle_, outcome.text, MB_ICONERROR);
    DestroyWindow(handle_);
    return;
  }
  // After a drop the window is behind Explorer: the box comes to the front
  // and takes the keyboard.
  if (activate_for_box_) SetForegroundWindow(handle_);
  activate_for_box_ = false;
  SetFocus(focus_);
  switch (outcome.end) {
    case zorvane::CommandOutcome::End::kDone:
      zorvane::ShowMessageBox(handle_, outcome.text, 0);
      break;
    case zorvane::CommandOutcome::End::kFailed:
      zorvane::ShowMessageBox(handle_, outcome.text, MB_ICONERROR);
      break;
    case zorvane::CommandOutcome::End::kCancelled:
      zorvane::ShowMessageBox(handle_, outcome.text, MB_ICONINFORMATION);
      break;
  }
}

void TForm1::WithdrawOutcome() { zorvane::WithdrawMessageBox(); }

LRESULT CALLBACK TForm1::ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR /*id*/, DWORD_PTR form) {
  if (message == WM_DROPFILES) {
    reinterpret_cast<TForm1*>(form)->TakeDrop(button, reinterpret_cast<HDROP>(wparam));
    return 0;
  }
  return DefSubclassProc(button, message, wparam, lparam);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    reinterpret_cast<TForm1*>(create->lpCreateParams)->handle_ = window;
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->Handle(message, wparam, lparam);
}

LRESULT TForm1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = handle_;  // cleared on WM_NCDESTROY
  switch (message) {
    case WM_SHOWWINDOW:
      // Sent before the window appears, so it first shows at its final
      // size and place.
      if (wparam && form_show_pending_) {
        form_show_pending_ = false;
        FormShow();
        CentreInWorkArea();
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus == Button1 || focus == Button2) focus_ = focus;
      } else if (!IsIconic(handle_)) {
        SetFocus(focus_);
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && reinterpret_cast<HWND>(lparam) == Button1) {
        Button1Click();
      } else if (HIWORD(wparam) == BN_CLICKED && reinterpret_cast<HWND>(lparam) == Button2) {
        Button2Click();
      }
      return 0;
    case kRunDrop: {
      auto files = std::move(dropped_);
      dropped_.clear();
      if (!files.empty() && RunCommand(std::move(files), *dropped_converter_))
        activate_for_box_ = true;
      return 0;
    }
    case kCommandNews:
      session_.TakeNews();
      return 0;
    case WM_TIMER:
      if (wparam == kShowProgressTimer) {
        ProgressDue();
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      // Moved to a screen of another scaling: laid out again, in the place
      // the system suggests.
      Layout(HIWORD(wparam));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(handle_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (!session_.MayClose()) return 0;  // closed once the run has stopped
      break;
    case WM_DESTROY:
      RemoveWindowSubclass(Button1, &TForm1::ButtonProc, 0);
      RemoveWindowSubclass(Button2, &TForm1::ButtonProc, 0);
      if (main_window_) PostQuitMessage(0);
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
      handle_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
