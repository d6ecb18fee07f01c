// Sizes given for a 96-dpi screen, made for the screen a window is on.
#pragma once

#include <windows.h>

namespace zorvane {

/// The dpi of the screen `window` is on (96 is 100 %): GetDpiForWindow
/// where the system has it (Windows 10 1607 on), else the system's dpi.
UINT DpiOf(HWND window);

/// `pixels` of a 96-dpi screen at `dpi`, rounded to the nearest.
inline int Scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }

/// The outer size of a window with a `width` × `height` client area (in
/// pixels at `dpi`), its frame measured for `dpi` where the system can.
SIZE FrameSize(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

/// The windows' font, Tahoma at 11 pixels of a 96-dpi screen (8 points),
/// at `dpi`; the stock GUI font when it cannot be made. Free it with
/// DeleteWindowFont.
HFONT CreateWindowFont(UINT dpi);
void DeleteWindowFont(HFONT font);

}  // namespace zorvane
