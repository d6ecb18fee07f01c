/*
 * Shows a running command's file count, file name and progress bar in a small window that acts as
 * modal to its owner. The constructor builds it hidden; the first Show disables the owner and
 * reveals it, and later calls only update it. The button, Esc and closing the window all lead to
 * Cancel, which reports the wish through the callback and leaves the window standing. Its life
 * ends with the destructor, which enables the owner again.
 */
#include "ui/win32/progress_window.h"

#include <commctrl.h>

#include <utility>

#include "platform/wide_text_windows.h"
#include "ui/command/command_text.h"
#include "ui/win32/dpi_scaling.h"
#include "ui/win32/message_box.h"
#include "ui/win32/shown_name.h"
#include "ui/win32/window_creation.h"

namespace zorvane {
namespace {

constexpr wchar_t kClassName[] = L"TProgressForm";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// The window in pixels of a 96-dpi screen.
constexpr int kClientWidth = 384;
constexpr int kClientHeight = 112;
struct Control {
  int id;
  RECT place;
};
// Left, top, right and bottom of each control. At 144 dpi the button's left edge 292 becomes 438
// and its width of 80 becomes 120.
constexpr Control kControls[] = {
    {kProgressFileId, {12, 12, 372, 28}},
    {kProgressNameId, {12, 30, 372, 46}},
    {kProgressBarId, {12, 52, 372, 68}},
    {IDCANCEL, {292, 78, 372, 102}},
};

void Child(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style, int id) {
  Checked(CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          GetModuleHandleW(nullptr), nullptr));
}

}  // namespace

ProgressWindow::ProgressWindow(HWND owner, std::function<void()> cancel)
    : owner_(owner), dpi_(DpiOf(owner)), cancel_(std::move(cancel)) {
  RegisterWindowClass(kClassName, &ProgressWindow::WindowProc, /*with_icon=*/false);
  // Centred over the main window.
  const SIZE frame =
      FrameSize(Scaled(kClientWidth, dpi_), Scaled(kClientHeight, dpi_), kStyle, kExStyle, dpi_);
  RECT over{};
  GetWindowRect(owner, &over);
  // With an owner from 100 to 900 and a frame 400 wide, left is (100 + 900 - 400) / 2 = 300, which
  // leaves 200 on both sides. Passing `this` lets WindowProc find the object from WM_NCCREATE on.
  Checked(CreateWindowExW(kExStyle, kClassName, kApplicationTitle, kStyle,
                          (over.left + over.right - frame.cx) / 2,
                          (over.top + over.bottom - frame.cy) / 2, frame.cx, frame.cy, owner,
                          nullptr, GetModuleHandleW(nullptr), this));
  // A constructor that throws gets no destructor call, so the window has to be destroyed here.
  try {
    Child(window_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kProgressFileId);
    Child(window_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kProgressNameId);
    Child(window_, PROGRESS_CLASSW, L"", 0, kProgressBarId);
    Child(window_, L"BUTTON", L"キャンセル", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL);
  } catch (...) {
    DestroyWindow(window_);
    throw;
  }
  // The range matches the permille that Show sends as the position.
  SendDlgItemMessageW(window_, kProgressBarId, PBM_SETRANGE32, 0, 1000);
  Layout(DpiOf(window_));
}

ProgressWindow::~ProgressWindow() {
  // The owner first, so that it takes the activation back.
  EnableWindow(owner_, TRUE);
  // Destroying an owner also destroys the windows it owns, so this one may already be gone.
  if (IsWindow(window_)) DestroyWindow(window_);
  DeleteWindowFont(font_);
}

void ProgressWindow::Layout(UINT dpi) {
  dpi_ = dpi;
  HFONT old_font = font_;
  font_ = CreateWindowFont(dpi);
  for (const Control& control : kControls) {
    HWND child = GetDlgItem(window_, control.id);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SetWindowPos(child, nullptr, Scaled(control.place.left, dpi), Scaled(control.place.top, dpi),
                 Scaled(control.place.right - control.place.left, dpi),
                 Scaled(control.place.bottom - control.place.top, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(window_, nullptr, TRUE);
  // Freed only now, when the controls have been given the new font and no longer draw with the old
  // one.
  DeleteWindowFont(old_font);
  ShowName();
}

void ProgressWindow::ShowName() {
  if (path_.empty()) return;
  HWND label = GetDlgItem(window_, kProgressNameId);
  RECT place{};
  GetClientRect(label, &place);
  HDC dc = GetDC(label);
  if (dc == nullptr) {
    SetWindowTextW(label, path_.c_str());
    return;
  }
  // A fresh device context holds the system's default font; the width must be measured in the font
  // the label draws with.
  HGDIOBJ old = SelectObject(dc, font_);
  const std::wstring shown =
      ShownName(path_.native(), place.right - place.left, [dc](std::wstring_view text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
      });
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  SetWindowTextW(label, shown.c_str());
}

void ProgressWindow::Show(const CommandProgress& progress) {
  SetDlgItemTextW(window_, kProgressFileId,
                  WideText(ProgressFileText(progress.index, progress.count)).c_str());
  // The name is measured and set again only when the file changes, not at each progress step.
  if (progress.path != nullptr && *progress.path != path_) {
    path_ = *progress.path;
    ShowName();
  }
  SendDlgItemMessageW(window_, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(progress.permille),
                      0);
  if (!IsWindowVisible(window_)) {
    EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    // A disabled button cannot take the focus, so after a cancel the bar gets it.
    SetFocus(GetDlgItem(window_, cancelled_ ? kProgressBarId : IDCANCEL));
  }
}

void ProgressWindow::Hide() {
  if (!IsWindowVisible(window_)) return;
  // As a dialog's end does: the owner enabled while the window goes, so that
  // the activation returns to it rather than to another program's window.
  EnableWindow(owner_, TRUE);
  ShowWindow(window_, SW_HIDE);
  // Hiding does not end the modal state: the owner stays disabled until the destructor enables it.
  EnableWindow(owner_, FALSE);
}

void ProgressWindow::MarkCancelled() {
  cancelled_ = true;
  EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
}

void ProgressWindow::Cancel() {
  // The mark is set before the callback runs, so a second press or a close in the meantime returns
  // here and cancel_ is not called twice.
  if (cancelled_) return;
  MarkCancelled();
  cancel_();
}

LRESULT CALLBACK ProgressWindow::WindowProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<ProgressWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Null for messages that arrive before WM_NCCREATE or after WM_NCDESTROY, hence the checks
  // below.
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      // The button, or Esc through the dialog keys.
      if (LOWORD(wparam) == IDCANCEL && self != nullptr) self->Cancel();
      return 0;
    case WM_CLOSE:
      if (self != nullptr) self->Cancel();
      // Returning without DefWindowProcW keeps the window from being destroyed by the close.
      return 0;
    case WM_DPICHANGED:
      if (self != nullptr) {
        // The new dpi is in the high word; the controls are laid out for it, then the window takes
        // the rectangle the system suggests.
        self->Layout(HIWORD(wparam));
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zorvane
