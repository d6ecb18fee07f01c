#include "ui/win32/Unit1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <utility>

#include "platform/wide_text_windows.h"
#include "ui/command/command_text.h"
#include "ui/command/dropped_files.h"
#include "ui/command/start_request.h"
#include "ui/win32/message_box.h"
#include "ui/win32/progress_window.h"

namespace {

constexpr wchar_t kClassName[] = L"TForm1";
constexpr DWORD kStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
// Posted by a drop, so that the command runs after Explorer's drop returns.
constexpr UINT kRunDrop = WM_APP + 1;

void RegisterClassOnce(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kClassName, &existing)) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);
}

// A window of `width` × `height` client pixels with the form's styles.
SIZE FrameSize(int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

TForm1::TForm1(bool main_window) : main_window_(main_window) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClassOnce(instance, &TForm1::WindowProc);
  // Tahoma at 11 pixels (8 points at 96 dpi), whatever the screen's dpi:
  // the buttons keep their pixel sizes and their captions must fit them.
  font_ =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  const SIZE design = FrameSize(340, 58);
  handle_ = CreateWindowExW(kExStyle, kClassName, zorvane::kApplicationTitle, kStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, design.cx, design.cy, nullptr, nullptr, instance, this);
  SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  const auto make_button = [&](int id, const wchar_t* caption, int left, DWORD group) {
    HWND button = CreateWindowExW(
        0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | group | BS_PUSHBUTTON, left, 12,
        155, 33, handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Files dropped from Explorer arrive at the button they are dropped on.
    DragAcceptFiles(button, TRUE);
    SetWindowSubclass(button, &TForm1::ButtonProc, 0, reinterpret_cast<DWORD_PTR>(this));
    return button;
  };
  // Created in tab order.
  Button1 = make_button(kButton1Id, L"数値参照文字へエンコード", 12, WS_GROUP);
  Button2 = make_button(kButton2Id, L"数値参照文字をデコード", 173, 0);
  focus_ = Button1;
}

TForm1::~TForm1() {
  if (IsWindow(handle_)) DestroyWindow(handle_);
  DeleteObject(font_);
}

void TForm1::Show(int show_command) { ShowWindow(handle_, show_command); }

void TForm1::FormShow() {
  RECT button{};
  GetWindowRect(Button2, &button);
  MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT*>(&button), 2);
  const SIZE frame = FrameSize(button.right + 12, button.bottom + 12);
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
  return IsDialogMessageW(handle_, &message) != FALSE;
}

void TForm1::Button1Click() { RunWaitingOrChosen(zorvane::kEncodeNumericRefs); }

void TForm1::Button2Click() { RunWaitingOrChosen(zorvane::kDecodeNumericRefs); }

void TForm1::WaitWithFiles(std::vector<std::filesystem::path> files) {
  waiting_ = std::move(files);
  SetWindowTextW(handle_, zorvane::WideText(zorvane::WaitingTitle(waiting_.size())).c_str());
}

void TForm1::RunWaitingOrChosen(const zorvane::Converter& converter) {
  if (busy_) return;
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
  if (files.empty() || busy_ || !dropped_.empty()) return;
  dropped_ = std::move(files);
  dropped_converter_ =
      button == Button1 ? &zorvane::kEncodeNumericRefs : &zorvane::kDecodeNumericRefs;
  PostMessageW(handle_, kRunDrop, 0, 0);
}

zorvane::CommandOutcome::End TForm1::RunCommand(std::vector<std::filesystem::path> paths,
                                                const zorvane::Converter& converter) {
  if (busy_) return zorvane::CommandOutcome::End::kFailed;
  busy_ = true;
  struct Release {
    bool& busy;
    ~Release() { busy = false; }
  } release{busy_};

  zorvane::Command command(std::move(paths), converter, pacing_);
  zorvane::CommandOutcome outcome;
  {
    std::unique_ptr<zorvane::ProgressWindow> progress;
    outcome = zorvane::RunInWindow(command, [&](const zorvane::CommandProgress& status) {
      if (!progress) {
        progress = std::make_unique<zorvane::ProgressWindow>(handle_, font_,
                                                             [&command] { command.Cancel(); });
      }
      progress->Show(status);
    });
  }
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
  return outcome.end;
}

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
      if (!files.empty()) RunCommand(std::move(files), *dropped_converter_);
      return 0;
    }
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
