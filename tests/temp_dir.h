// Scoped temporary folders for file tests.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace zorvane::testing {

/// A new empty folder under the system's temporary folder, removed with
/// everything in it (write bits restored first) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// Writes `bytes` to `name` (relative to the folder, parents made) and
  /// returns the full path.
  std::filesystem::path Write(const std::filesystem::path& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

/// The whole contents of a file; fails the current test when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

/// The names in a folder, so that stray temporary files show.
std::set<std::string> FolderNames(const std::filesystem::path& folder);

/// The folder holding the real documents from other projects.
std::filesystem::path RealDataDir();

}  // namespace zorvane::testing
