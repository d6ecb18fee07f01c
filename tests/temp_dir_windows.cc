// Making a private temporary folder on Windows.
#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

#include "platform/system_path_windows.h"
#include "tests/temp_dir.h"

namespace zorvane::testing {
namespace fs = std::filesystem;
namespace {

// Removes `folder`, a \\?\ path, with everything in it, read-only files
// included. std::filesystem's removal fails past MAX_PATH (260 units), which
// the tests of deep folders pass: it left their folders behind, and under
// Wine it once went round without end.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = folder + L"\\" + name;
      const DWORD attributes = found.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW(full.c_str());
      } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ::RemoveDirectoryW(full.c_str());  // a link to a folder: the link only
      } else {
        RemoveTree(full);
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / (L"zorvane-test-" + std::to_wstring(random()));
    // Fails when the name is taken, so a folder is never shared.
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = std::move(candidate);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() { RemoveTree(SystemPath(path_)); }

}  // namespace zorvane::testing
