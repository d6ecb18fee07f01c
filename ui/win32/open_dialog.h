// OD1: the system's open-file dialog, as the window uses it.
#pragma once

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zorvane {

class TOpenDialog {
 public:
  /// The name the next opening starts with: "*.xml.php" at first, then the
  /// full path of the first file of the last confirmed choice.
  std::wstring FileName = L"*.xml.php";

  /// Shows the dialog, modal to `owner`. True when the user confirmed a
  /// choice; `files` then holds the full paths in the dialog's order. A
  /// cancel, or a dialog that fails, gives false and changes nothing.
  bool Execute(HWND owner, std::vector<std::filesystem::path>& files);

  /// What shows the dialog: GetOpenFileNameW, unless a test answers in its
  /// place (it sees the settings and fills in the result as the system does).
  std::function<BOOL(OPENFILENAMEW&)> Show = [](OPENFILENAMEW& settings) {
    return GetOpenFileNameW(&settings);
  };
};

/// The paths an explorer-style multi-select dialog returned in `buffer`:
/// one full path, or the folder and then the names, each ended by a NUL, the
/// list by two. `file_offset` is OPENFILENAMEW's nFileOffset.
std::vector<std::filesystem::path> ChosenFiles(const wchar_t* buffer, WORD file_offset);

}  // namespace zorvane
