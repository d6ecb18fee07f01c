/*
 * Registers window classes and turns failed window calls into exceptions that carry the thread's
 * last error, so a check must directly follow the call it judges.
 */
#include "ui/win32/window_creation.h"

#include "platform/error_text_windows.h"

namespace zorvane {

void ThrowWindowError() {
  throw WindowError("ウィンドウを作成できません。 " + LastWindowsErrorText() + ".");
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, bool with_icon) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  // A later call with the same name changes nothing, even if its procedure or icon choice differs.
  if (GetClassInfoExW(instance, name, &window_class)) return;
  window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  if (with_icon) {
    // A missing icon leaves the system's default one: not worth failing for.
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
  }
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The API takes a system colour as its index plus one, which keeps index 0 distinct from a null
  // brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name;
  // Another thread may register the name after the query above; the class then exists, so that
  // error is accepted.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    ThrowWindowError();
}

HWND Checked(HWND handle) {
  if (handle == nullptr) ThrowWindowError();
  return handle;
}

}  // namespace zorvane
