/*
 * Looks at a path once, following links, and throws OpenError when it is missing or cannot be
 * looked at.
 */
#include <cerrno>
#include <system_error>

#include "cli/file_key.h"
#include "errors/errors.h"
#include "platform/error_text.h"

namespace zorvane {
namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A missing path is told by its type, so ENOENT supplies the reason if ec is clear.
  if (status.type() == fs::file_type::not_found)
    throw OpenError(path, ec ? ErrorCodeText(ec) : SystemErrorText(ENOENT));
  if (ec) throw OpenError(path, ErrorCodeText(ec));
  return status.type() == fs::file_type::directory;
}

}  // namespace zorvane
