#include "cli/collect_paths.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "cli/error_text.h"
#include "cli/folder_walk.h"
#include "cli/path_text.h"
#include "rewrite/errors.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

// The key that tells whether two paths name one file: the path with its
// links resolved; for a path too long for the system to resolve (reached by
// the walk only, which follows no folder link), the path itself made
// absolute.
fs::path Key(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::canonical(path, ec);
  if (ec == std::errc::filename_too_long) return fs::absolute(path).lexically_normal();
  if (ec) throw OpenError(path, ErrorCodeText(ec));
  return key;
}

}  // namespace

std::vector<fs::path> CollectPaths(std::span<const std::string> args) {
  std::vector<fs::path> result;
  std::set<fs::path> seen;
  const auto add = [&](const fs::path& path) {
    if (seen.insert(Key(path)).second) result.push_back(path);
  };
  for (const std::string& arg : args) {
    // Made absolute, an empty name would be the current folder.
    if (arg.empty()) throw NamedOpenError("\"\"", kEmptyName);
    const fs::path path = PathFromText(arg);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
      throw OpenError(path, ec ? ErrorCodeText(ec) : SystemErrorText(ENOENT));
    }
    if (ec) throw OpenError(path, ErrorCodeText(ec));
    if (status.type() != fs::file_type::directory) {
      add(path);
      continue;
    }
    std::vector<fs::path> files;
    WalkFolder(WithoutDotParts(path), files);
    std::ranges::sort(
        files, {}, [](const fs::path& p) -> const auto& { return p.native(); });
    for (const fs::path& file : files) add(file);
  }
  return result;
}

}  // namespace zorvane
