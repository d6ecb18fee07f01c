// Another program holding a file open, for Windows tests of sharing.
#pragma once

#include <windows.h>

#include <filesystem>

namespace zorvane::testing {

/// Starts the file_holder program beside the test program, which opens
/// `path` with `access` and `share` (CreateFileW masks) and keeps it open
/// until this object goes. Fails the current test when it cannot open it.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& path, DWORD access, DWORD share);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;  // our end of its standard input
};

}  // namespace zorvane::testing
