// Another program holding a file open, for Windows tests of sharing.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string_view>

namespace zorvane::testing {

/// Starts the file_holder program beside the test program, which opens
/// `path` with `access` and `share` (CreateFileW masks) and keeps it open
/// until this object goes, then appends `append` (ASCII, with write access)
/// and closes it; the destructor waits for that. Fails the current test
/// when it cannot open the file, unless `may_be_refused`.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& path, DWORD access, DWORD share,
           std::string_view append = {}, bool may_be_refused = false);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  /// Whether the program opened the file.
  bool holding() const { return holding_; }

 private:
  bool holding_ = false;
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;  // our end of its standard input
};

}  // namespace zorvane::testing
