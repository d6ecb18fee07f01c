/*
 * Decides whether a drop is accepted by testing each path's name and then the file behind it; one
 * failing path empties the whole result.
 */
#include "ui/command/dropped_files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

namespace zorvane {
namespace {

constexpr std::string_view kSuffix = ".xml.php";

bool EndsWithSuffix(const std::filesystem::path& path) {
  const std::filesystem::path::string_type name = path.filename().native();
  // Keeps name.end() - kSuffix.size() from pointing before the start of a name shorter than 8
  // characters.
  if (name.size() < kSuffix.size()) return false;
  return std::equal(kSuffix.begin(), kSuffix.end(), name.end() - kSuffix.size(),
                    [](char want, auto have) {
                      // Folds ASCII letters only, whatever the native character type: 'P' gives 80
                      // - 65 + 97 = 112, which is 'p'.
                      const auto lower = (have >= 'A' && have <= 'Z') ? have - 'A' + 'a' : have;
                      return static_cast<decltype(have)>(want) == lower;
                    });
}

}  // namespace

bool IsDocumentFile(const std::filesystem::path& path) {
  std::error_code error;
  // With an error_code, a failed lookup gives false instead of throwing.
  return EndsWithSuffix(path) && std::filesystem::is_regular_file(path, error);
}

std::vector<std::filesystem::path> AcceptedDrop(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty() || !std::all_of(paths.begin(), paths.end(), IsDocumentFile)) return {};
  return paths;
}

}  // namespace zorvane
