#include <cerrno>
#include <system_error>

#include "cli/file_key.h"
#include "platform/error_text.h"
#include "errors/errors.h"

namespace zorvane {
namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found)
    throw OpenError(path, ec ? ErrorCodeText(ec) : SystemErrorText(ENOENT));
  if (ec) throw OpenError(path, ErrorCodeText(ec));
  return status.type() == fs::file_type::directory;
}

fs::path FileKey(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::canonical(path, ec);
  // Too long for the system to resolve: reached by the walk only, which
  // follows no folder link, so the path itself made absolute tells it.
  if (ec == std::errc::filename_too_long) return fs::absolute(path).lexically_normal();
  if (ec) throw OpenError(path, ErrorCodeText(ec));
  return key;
}

}  // namespace zorvane
