/*
 * Reads a file into a string that owns its bytes, and replaces one by writing head, then body,
 * before a single commit.
 */
#include "tests/whole_file.h"

#include "save/file_io.h"

namespace zorvane {

std::string ReadFileBytes(const std::filesystem::path& path) {
  const FileContents contents(path);
  return std::string(contents.bytes());
}

void ReplaceFileContents(const std::filesystem::path& path, std::string_view head,
                         std::string_view body) {
  FileReplacement replacement(path);
  replacement.Write(head);
  replacement.Write(body);
  replacement.Commit();
}

}  // namespace zorvane
