#include "cli/collect_paths.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "rewrite/errors.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

std::string ErrorText(const std::error_code& ec) {
#ifdef _WIN32
  return ec.message();
#else
  // std::filesystem reports errno values here.
  return SystemErrorText(ec.value());
#endif
}

bool HasDocumentName(const fs::path& path) {
  constexpr std::u8string_view kSuffix = u8".xml.php";
  return path.filename().u8string().ends_with(kSuffix);
}

void Walk(const fs::path& folder, std::vector<fs::path>& files) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    // symlink_status, so that a link to a folder is not descended into.
    if (it->symlink_status(status_ec).type() == fs::file_type::directory) {
      folders.push_back(it->path());
    } else if (HasDocumentName(it->path()) && it->is_regular_file(status_ec)) {
      files.push_back(it->path());
    }
  }
  if (ec) throw OpenError(folder, ErrorText(ec));
  for (const fs::path& sub : folders) Walk(sub, files);
}

}  // namespace

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::vector<fs::path> CollectPaths(std::span<const std::string> args) {
  std::vector<fs::path> result;
  std::set<fs::path> seen;
  const auto add = [&](const fs::path& path) {
    std::error_code ec;
    fs::path key = fs::canonical(path, ec);
    if (ec) key = fs::absolute(path, ec);
    if (seen.insert(key).second) result.push_back(path);
  };
  for (const std::string& arg : args) {
    const fs::path path(arg);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
      throw OpenError(path, ec ? ErrorText(ec) : SystemErrorText(ENOENT));
    }
    if (ec) throw OpenError(path, ErrorText(ec));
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
