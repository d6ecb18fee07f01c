// The whole-file helpers, over the per-platform classes.
#include "rewrite/file_io.h"

namespace zorvane {

std::string ReadFileBytes(const std::filesystem::path& path) {
  const FileContents contents(path);
  return std::string(contents.bytes());
}

void ReplaceFile(const std::filesystem::path& path, std::string_view head, std::string_view body) {
  FileReplacement replacement(path);
  replacement.Write(head);
  replacement.Write(body);
  replacement.Commit(nullptr);
}

}  // namespace zorvane
