/*
 * Finds the dpi for a window and measures frames and fonts with it. Where a newer system call is
 * missing or fails, an older one answers, so callers need not know which was used. The looked-up
 * functions are kept in statics, so each is searched for once.
 */
#include "ui/win32/dpi_scaling.h"

namespace zorvane {
namespace {

// Looked up rather than linked: the program still starts on systems before
// Windows 10 1607, which lack them.
template <typename Function>
Function UserFunction(const char* name) {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  return user == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user, name)));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

}  // namespace

UINT DpiOf(HWND window) {
  static const auto get_dpi_for_window = UserFunction<GetDpiForWindowFunction>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr && window != nullptr) {
    if (const UINT dpi = get_dpi_for_window(window); dpi != 0) return dpi;
  }
  UINT dpi = 96;
  if (HDC screen = GetDC(nullptr)) {
    if (const int pixels = GetDeviceCaps(screen, LOGPIXELSY); pixels > 0)
      dpi = static_cast<UINT>(pixels);
    ReleaseDC(nullptr, screen);
  }
  return dpi;
}

SIZE FrameSize(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust_for_dpi = UserFunction<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, width, height};
  if (adjust_for_dpi == nullptr || !adjust_for_dpi(&frame, style, FALSE, ex_style, dpi)) {
    // Set again, so that the fallback starts from the client size whatever the failed call left
    // here.
    frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  return {frame.right - frame.left, frame.bottom - frame.top};
}

HFONT CreateWindowFont(UINT dpi) {
  // A negative height asks for character height without internal leading; at 192 dpi, -11 becomes
  // -22.
  HFONT font = CreateFontW(Scaled(-11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void DeleteWindowFont(HFONT font) {
  // CreateWindowFont may have returned the stock font, which belongs to the system and is not
  // deleted here.
  if (font != nullptr && font != static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)))
    DeleteObject(font);
}

}  // namespace zorvane
