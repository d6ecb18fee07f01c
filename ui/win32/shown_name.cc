/*
 * Cuts a path to a width by trial, measuring each candidate with the caller's function; the folder
 * gives up characters before the name does.
 */
#include "ui/win32/shown_name.h"

namespace zorvane {
namespace {

constexpr wchar_t kEllipsis = L'\u2026';

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `text` with characters taken out of its middle for an ellipsis until it
// fits; the ellipsis alone when nothing else does.
std::wstring ElideMiddle(std::wstring_view text, int width,
                         const std::function<int(std::wstring_view)>& width_of) {
  if (width_of(text) <= width) return std::wstring(text);
  for (std::size_t kept = text.size(); kept-- > 0;) {
    // The head gets the odd character: "abcde" is tried as "ab…de" (kept 4), then "ab…e" (kept 3).
    std::size_t head = (kept + 1) / 2;
    std::size_t tail_from = text.size() - kept / 2;
    // A cut inside a surrogate pair drops both halves, so fewer than `kept` units may remain.
    if (head < text.size() && IsLowSurrogate(text[head])) --head;
    if (tail_from < text.size() && IsLowSurrogate(text[tail_from])) ++tail_from;
    std::wstring shown(text.substr(0, head));
    shown += kEllipsis;
    shown += text.substr(tail_from);
    if (width_of(shown) <= width) return shown;
  }
  // Even the lone ellipsis, tried at kept 0, was too wide, so this result can exceed `width`.
  return std::wstring(1, kEllipsis);
}

}  // namespace

std::wstring ShownName(std::wstring_view path, int width,
                       const std::function<int(std::wstring_view)>& width_of) {
  if (width_of(path) <= width) return std::wstring(path);
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  // Keeps its closing separator, so the name can be appended directly.
  const std::wstring_view folder = path.substr(0, path.size() - name.size());
  // Negative when the name alone is too wide; the name is then shortened instead.
  const int room = width - width_of(name);
  if (!folder.empty() && room >= width_of(std::wstring(1, kEllipsis) + L"\\")) {
    return ElideMiddle(folder, room, width_of) + std::wstring(name);
  }
  return ElideMiddle(name, width, width_of);
}

}  // namespace zorvane
