// The errors a rewrite can end with, carrying the text the user is shown.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error_text.h"

namespace zorvane {

/// An error that ends a command. what() is the UTF-8 message for the user.
class RewriteError : public std::runtime_error {
 public:
  enum class Kind {
    kOpen,    ///< the file could not be read (or is not valid UTF-8)
    kCreate,  ///< the file could not be replaced
    kWrite,   ///< writing the new content failed
  };
  RewriteError(Kind kind, const std::string& message, std::string path = {},
               std::string reason = {})
      : std::runtime_error(message),
        kind_(kind),
        path_(std::move(path)),
        reason_(std::move(reason)) {}
  Kind kind() const { return kind_; }
  /// For kWrite, which the message does not name: the file being written
  /// (as ShownPath gives it, or a name such as "<standard output>") and the
  /// system's description of the cause. Empty when unknown.
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  std::string path_;
  std::string reason_;
};

/// "ファイル <name> は開けません。 <reason> ". `name` is shown as given.
RewriteError NamedOpenError(std::string_view name, std::string_view reason);
/// The same for a path, shown made absolute.
RewriteError OpenError(const std::filesystem::path& path, std::string_view reason);
/// "ファイル \"<absolute path>\" を作成できません。<reason>".
RewriteError CreateError(const std::filesystem::path& path, std::string_view reason);
/// "ストリームへの書き込みエラー", carrying the file written and the cause
/// for callers that show more than that text.
RewriteError WriteError(std::string path = {}, std::string reason = {});

/// The path as messages show it: made absolute.
std::string ShownPath(const std::filesystem::path& path);

}  // namespace zorvane
