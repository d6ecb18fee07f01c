#include "cli/collect_paths.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "cli/path_text.h"
#include "platform/error_text.h"
#include "rewrite/errors.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

bool HasDocumentName(const fs::path& path) {
  constexpr std::u8string_view kSuffix = u8".xml.php";
  return path.filename().u8string().ends_with(kSuffix);
}

// Whether a folder's entry of type `type` (not followed) is a regular file or
// a link to one. A link that leads nowhere, or into a loop of links, names no
// file and is passed over like a FIFO; any other failure to tell is an error.
bool IsRegularFile(const fs::path& path, fs::file_type type) {
  if (type != fs::file_type::symlink) return type == fs::file_type::regular;
  std::error_code ec;
  const fs::file_type target = fs::status(path, ec).type();
  if (ec && target != fs::file_type::not_found && ec != std::errc::too_many_symbolic_link_levels) {
    throw OpenError(path, ErrorCodeText(ec));
  }
  return target == fs::file_type::regular;
}

void Walk(const fs::path& folder, std::vector<fs::path>& files) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    // symlink_status, so that a link to a folder is not descended into.
    const fs::file_type type = it->symlink_status(status_ec).type();
    if (type == fs::file_type::not_found) continue;  // removed since it was listed
    // A path too long for the system to reach (ENAMETOOLONG) stops the run
    // here, like a folder that cannot be listed: never a file silently missed.
    if (status_ec) throw OpenError(it->path(), ErrorCodeText(status_ec));
    if (type == fs::file_type::directory) {
      folders.push_back(it->path());
    } else if (HasDocumentName(it->path()) && IsRegularFile(it->path(), type)) {
      files.push_back(it->path());
    }
  }
  if (ec) throw OpenError(folder, ErrorCodeText(ec));
  for (const fs::path& sub : folders) Walk(sub, files);
}

}  // namespace

std::vector<fs::path> CollectPaths(std::span<const std::string> args) {
  std::vector<fs::path> result;
  std::set<fs::path> seen;
  const auto add = [&](const fs::path& path) {
    std::error_code ec;
    const fs::path key = fs::canonical(path, ec);
    if (ec) throw OpenError(path, ErrorCodeText(ec));
    if (seen.insert(key).second) result.push_back(path);
  };
  for (const std::string& arg : args) {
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
    Walk(path, files);
    std::ranges::sort(
        files, {}, [](const fs::path& p) -> const auto& { return p.native(); });
    for (const fs::path& file : files) add(file);
  }
  return result;
}

}  // namespace zorvane
