// Making a private temporary folder on Windows.
#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tests/temp_dir.h"

namespace zorvane::testing {
namespace fs = std::filesystem;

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

}  // namespace zorvane::testing
