// Files named relative to an open folder, so that a path longer or deeper
// than the system takes in one call (PATH_MAX) can still be reached.
#pragma once

#include <filesystem>
#include <string>

namespace zorvane {

/// An open folder and a name in it.
class FileLocation {
 public:
  FileLocation() = default;
  ~FileLocation();
  FileLocation(const FileLocation&) = delete;
  FileLocation& operator=(const FileLocation&) = delete;
  FileLocation(FileLocation&& other) noexcept;
  FileLocation& operator=(FileLocation&& other) noexcept;

  /// Opens the folder of `path` (its parent, or the current folder) and keeps
  /// the last part as the name; a path the system refuses as too long is
  /// opened part by part. Returns 0 or an errno value.
  int Open(const std::filesystem::path& path);

  /// Opens `name` in `folder` as the new folder, with an empty name.
  /// Returns 0 or an errno value.
  int OpenFolderIn(int folder, const std::string& name);

  /// While the name is a symbolic link, moves to what it names, so that the
  /// location is the file the path finally reaches. A name that does not
  /// exist is kept. Returns 0 or an errno value (ELOOP for a loop).
  int FollowLinks();

  /// A descriptor of the folder for the *at calls (it may not be readable).
  int folder() const { return folder_; }
  const std::string& name() const { return name_; }

  /// The folder opened for reading (listing it, flushing it); -1 with errno
  /// set when its rights do not allow it. The caller closes it.
  int OpenFolderForReading() const;

 private:
  int folder_ = -1;
  std::string name_;
};

}  // namespace zorvane
