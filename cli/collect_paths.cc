/*
 * Turns each argument into one path or a folder's sorted files, and passes them all through one
 * shared set of file keys that lets only the first path to a file into the result.
 */
#include "cli/collect_paths.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "cli/file_key.h"
#include "cli/folder_walk.h"
#include "cli/path_text.h"
#include "cli/run.h"
#include "errors/errors.h"
#include "platform/error_text.h"
#include "platform/file_key.h"

namespace zorvane {
namespace fs = std::filesystem;

std::vector<fs::path> CollectPaths(std::span<const std::string> args) {
  std::vector<fs::path> result;
  FileKeys seen;
  const auto add = [&](const fs::path& path) {
    std::error_code error;
    const FileKey key = FileKeyOf(path, error);
    if (error) throw OpenError(path, ErrorCodeText(error));
    // For the arguments "a.xml.php ." the walk meets the file again, and its second path is
    // dropped.
    if (seen.Insert(key)) result.push_back(path);
  };
  for (const std::string& arg : args) {
    // Made absolute, an empty name would be the current folder.
    if (arg.empty()) throw NamedOpenError("\"\"", kEmptyName);
    const fs::path path = PathFromText(arg);
    if (!IsFolder(path)) {
      add(path);
      continue;
    }
    std::vector<fs::path> files;
    std::vector<std::string> passed_over;
    WalkFolder(WithoutDotParts(path), files, passed_over);
    for (const std::string& message : passed_over) ShowMessage(message);
    // Comparing paths directly would go name by name and put "a/b" before "a-b"; as plain strings
    // "a-b" comes first.
    std::ranges::sort(
        files, {}, [](const fs::path& p) -> const auto& { return p.native(); });
    for (const fs::path& file : files) add(file);
  }
  return result;
}

}  // namespace zorvane
