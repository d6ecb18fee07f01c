// Whether two names are one file: a symbolic link and its target, two
// spellings of one path, two hard links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

namespace zorvane {

/// What tells a file apart from others, whatever name reaches it. Per
/// platform in file_key_posix.cc and file_key_windows.cc.
struct FileKey {
  /// The path with its links resolved, compared as the system compares names
  /// (in any letter case on Windows).
  std::filesystem::path name;
  /// Where the file has more than one name (hard links): its device (the
  /// volume's serial number on Windows) and its number there (inode, file
  /// index). Left out for a file of one name, which its resolved name tells
  /// already: the number of a file replaced during a run may be given to a
  /// file made after it.
  bool linked = false;
  std::uint64_t volume = 0;
  std::uint64_t number = 0;
};

/// The key of the file `path` names, its links followed; `error` is set when
/// it cannot be looked at. A path too long for the system to resolve is taken
/// as it is, made absolute (only a folder walk that follows no link reaches
/// one).
FileKey FileKeyOf(const std::filesystem::path& path, std::error_code& error);

/// The files met so far.
class FileKeys {
 public:
  /// Whether `key` is a file not met before, which it then is.
  bool Insert(const FileKey& key);

 private:
  std::set<std::filesystem::path> names_;
  std::set<std::tuple<std::uint64_t, std::uint64_t>> linked_;
};

}  // namespace zorvane
