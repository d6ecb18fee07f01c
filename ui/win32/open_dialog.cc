#include "ui/win32/open_dialog.h"

#include <algorithm>
#include <string_view>

namespace zorvane {
namespace {

// Room for thousands of names: a choice that does not fit fails the dialog
// (FNERR_BUFFERTOOSMALL), which ends the click like a cancel.
constexpr std::size_t kBufferChars = 1 << 20;

// One entry, the selected one: its text, then its pattern.
constexpr wchar_t kFilter[] = L"Plimora XML ファイル\0*.xml.php\0";

}  // namespace

std::vector<std::filesystem::path> ChosenFiles(const wchar_t* buffer, WORD file_offset) {
  const std::wstring_view first(buffer);
  // With several files the folder stands alone, ended by a NUL where a
  // single full path has its separator.
  if (file_offset == 0 || file_offset <= first.size()) return {std::filesystem::path(first)};
  std::vector<std::filesystem::path> files;
  const std::filesystem::path folder(first);
  for (const wchar_t* name = buffer + first.size() + 1; *name != L'\0';) {
    const std::wstring_view view(name);
    files.push_back(folder / view);
    name += view.size() + 1;
  }
  return files;
}

bool TOpenDialog::Execute(HWND owner, std::vector<std::filesystem::path>& files) {
  std::wstring buffer(kBufferChars, L'\0');
  std::copy_n(FileName.begin(), std::min(FileName.size(), kBufferChars - 2), buffer.begin());
  OPENFILENAMEW settings{};
  settings.lStructSize = sizeof settings;
  settings.hwndOwner = owner;
  settings.lpstrFilter = kFilter;
  settings.nFilterIndex = 1;
  settings.lpstrFile = buffer.data();
  settings.nMaxFile = static_cast<DWORD>(buffer.size());
  settings.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                   OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!Show(settings)) return false;
  std::vector<std::filesystem::path> chosen = ChosenFiles(buffer.c_str(), settings.nFileOffset);
  if (chosen.empty()) return false;
  FileName = chosen.front().wstring();
  files = std::move(chosen);
  return true;
}

}  // namespace zorvane
