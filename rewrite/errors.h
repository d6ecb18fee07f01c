// The errors a rewrite can end with, carrying the text the user is shown.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvane {

/// An error that ends a command. what() is the UTF-8 message for the user.
class RewriteError : public std::runtime_error {
 public:
  enum class Kind {
    kOpen,    ///< the file could not be read (or is not valid UTF-8)
    kCreate,  ///< the file could not be replaced
    kWrite,   ///< writing the new content failed
  };
  RewriteError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

/// "ファイル <name> は開けません。 <reason> ". `name` is shown as given.
RewriteError NamedOpenError(std::string_view name, std::string_view reason);
/// The same for a path, shown made absolute.
RewriteError OpenError(const std::filesystem::path& path, std::string_view reason);
/// "ファイル \"<absolute path>\" を作成できません。<reason>".
RewriteError CreateError(const std::filesystem::path& path, std::string_view reason);
/// "ストリームへの書き込みエラー".
RewriteError WriteError();

/// The path as messages show it: made absolute.
std::string ShownPath(const std::filesystem::path& path);

/// The system's description of `errnum`, without trailing blanks, control
/// characters and full stops.
std::string SystemErrorText(int errnum);

}  // namespace zorvane
