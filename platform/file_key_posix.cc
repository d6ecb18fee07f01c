/*
 * Resolves the path's links first, then asks the resolved name for its link count and numbers.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_key.h"

namespace zorvane {
namespace fs = std::filesystem;

FileKey FileKeyOf(const fs::path& path, std::error_code& error) {
  error.clear();
  FileKey key;
  key.name = fs::canonical(path, error);
  if (error == std::errc::filename_too_long) {
    error.clear();
    // Folds ".." by text alone, following no link; the key stays unlinked, so only its name tells
    // the file apart.
    key.name = fs::absolute(path).lexically_normal();
    return key;
  }
  if (error) return key;
  struct stat st {};
  if (::stat(key.name.c_str(), &st) != 0) {
    error.assign(errno, std::generic_category());
    return key;
  }
  if (st.st_nlink > 1) {
    key.linked = true;
    key.volume = static_cast<std::uint64_t>(st.st_dev);
    key.number = static_cast<std::uint64_t>(st.st_ino);
  }
  return key;
}

}  // namespace zorvane
