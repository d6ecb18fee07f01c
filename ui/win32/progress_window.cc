#include "ui/win32/progress_window.h"

#include <commctrl.h>

#include <utility>

#include "platform/wide_text_windows.h"
#include "ui/command/command_text.h"
#include "ui/win32/message_box.h"

namespace zorvane {
namespace {

constexpr wchar_t kClassName[] = L"TProgressForm";
constexpr int kClientWidth = 384;
constexpr int kClientHeight = 112;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

void RegisterClassOnce(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kClassName, &existing)) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);
}

HWND Child(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
           RECT place, HFONT font) {
  HWND child = CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, place.left,
                               place.top, place.right - place.left, place.bottom - place.top,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

}  // namespace

ProgressWindow::ProgressWindow(HWND owner, HFONT font, std::function<void()> cancel)
    : owner_(owner), cancel_(std::move(cancel)) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClassOnce(instance, &ProgressWindow::WindowProc);
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_DLGMODALFRAME);
  // Centred over the main window.
  RECT over{};
  GetWindowRect(owner, &over);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName,
                            kApplicationTitle, kStyle, (over.left + over.right - width) / 2,
                            (over.top + over.bottom - height) / 2, width, height, owner, nullptr,
                            instance, this);
  Child(window_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kProgressFileId, {12, 12, 372, 28}, font);
  Child(window_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, kProgressNameId,
        {12, 30, 372, 46}, font);
  HWND bar = Child(window_, PROGRESS_CLASSW, L"", 0, kProgressBarId, {12, 52, 372, 68}, font);
  SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
  Child(window_, L"BUTTON", L"キャンセル", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
        {292, 78, 372, 102}, font);
}

ProgressWindow::~ProgressWindow() {
  // The owner first, so that it takes the activation back.
  EnableWindow(owner_, TRUE);
  DestroyWindow(window_);
}

void ProgressWindow::Show(const CommandProgress& progress) {
  SetDlgItemTextW(window_, kProgressFileId,
                  WideText(ProgressFileText(progress.index, progress.count)).c_str());
  SetDlgItemTextW(window_, kProgressNameId, progress.path->filename().wstring().c_str());
  SendDlgItemMessageW(window_, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(progress.permille),
                      0);
  if (!IsWindowVisible(window_)) {
    EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    SetFocus(GetDlgItem(window_, IDCANCEL));
  }
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // For the main loop, once the command has returned.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ProgressWindow::Cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
  cancel_();
}

LRESULT CALLBACK ProgressWindow::WindowProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      // The button, or Esc through the dialog keys.
      if (LOWORD(wparam) == IDCANCEL && self != nullptr) self->Cancel();
      return 0;
    case WM_CLOSE:
      if (self != nullptr) self->Cancel();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace zorvane
