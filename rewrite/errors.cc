/*
 * Builds the exceptions whose text the user reads. Open and create errors put the file and the
 * cause into the message itself, while a write error keeps its message fixed and carries both as
 * separate fields.
 */
#include "rewrite/errors.h"

namespace zorvane {

RewriteError NamedOpenError(std::string_view name, std::string_view reason) {
  std::string message = "ファイル ";
  message.append(name).append(" は開けません。 ").append(reason).append(" ");
  return RewriteError(RewriteError::Kind::kOpen, message);
}

std::string ShownPath(const std::filesystem::path& path) {
  // With an error code, a failure to make the path absolute does not throw while an error is being
  // reported; the path is then shown as given.
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  // One kind of separator (backslashes on Windows), and UTF-8 on every
  // platform, as the messages are.
  const auto utf8 = std::filesystem::path(ec ? path : absolute).make_preferred().u8string();
  // u8string() may hold char8_t, which does not convert to std::string, so the bytes are copied
  // one by one.
  return std::string(utf8.begin(), utf8.end());
}

RewriteError OpenError(const std::filesystem::path& path, std::string_view reason) {
  return NamedOpenError(ShownPath(path), reason);
}

RewriteError CreateError(const std::filesystem::path& path, std::string_view reason) {
  std::string message = "ファイル \"";
  message.append(ShownPath(path)).append("\" を作成できません。").append(reason);
  return RewriteError(RewriteError::Kind::kCreate, message);
}

RewriteError WriteError(std::string path, std::string reason) {
  return RewriteError(RewriteError::Kind::kWrite, "ストリームへの書き込みエラー", std::move(path),
                      std::move(reason));
}

}  // namespace zorvane
