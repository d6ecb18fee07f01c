// Making the program's windows: their classes, and what a failure says.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace zorvane {

/// A window, window class or control that could not be made. `what()` is
/// the UTF-8 text the user is shown, with the system's reason.
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Throws WindowError for the calling thread's last error.
[[noreturn]] void ThrowWindowError();

/// Registers the class `name` of this program's module (once: a class
/// already registered is kept), with the button face as its background, the
/// arrow cursor and, when `with_icon`, the program's icon (resource 1).
/// Throws WindowError.
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, bool with_icon);

/// `handle`, or WindowError when it is null: for CreateWindowExW.
HWND Checked(HWND handle);

}  // namespace zorvane
