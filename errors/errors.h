// The errors a rewrite can end with, carrying the text the user is shown.
#pragma once

#include <cstdint>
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
  /// (as ShownPath gives it, or a name such as "<標準出力>") and the
  /// system's description of the cause. Empty when unknown.
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  std::string path_;
  std::string reason_;
};

/// Zorvane's own reasons, written in the language of the messages they end;
/// the system's reasons are the system's text.
inline constexpr std::string_view kNotRegularFile = "通常のファイルではありません";
inline constexpr std::string_view kChangedWhileRewritten =
    "書き換えている間に、ほかのプログラムがファイルを変更しました";
inline constexpr std::string_view kTooLarge = "大きすぎます";
inline constexpr std::string_view kOutOfMemory = "メモリーが足りません";
inline constexpr std::string_view kOpenForWriting =
    "ほかのプログラムがファイルを書き込み用に開いています";
inline constexpr std::string_view kReadOnly = "読み取り専用のファイルです";
inline constexpr std::string_view kHiddenOrSystem = "隠しファイルかシステム ファイルです";
inline constexpr std::string_view kEmptyName = "名前が空です";
/// The reason for bytes that are not UTF-8, from the offset of the first one;
/// `there` is the bytes from that offset on, as many as are at hand (two are
/// enough): a document that starts with UTF-16's byte-order mark is named
/// UTF-16, with what to do.
std::string InvalidUtf8Reason(std::uint64_t offset, std::string_view there);

/// "ファイル <name> は開けません。 <reason> ". `name` is shown as given.
RewriteError NamedOpenError(std::string_view name, std::string_view reason);
/// The same for a path, shown made absolute.
RewriteError OpenError(const std::filesystem::path& path, std::string_view reason);
/// "ファイル <name> は書き換えられません。<reason>。", kOpen: a file that
/// could be read but is left as it was, for what it holds or what became
/// of it (not UTF-8, changed by another program, too large for memory).
/// `name` is shown as given.
RewriteError NamedCannotRewriteError(std::string_view name, std::string_view reason);
/// The same for a path, shown made absolute.
RewriteError CannotRewriteError(const std::filesystem::path& path, std::string_view reason);
/// CannotRewriteError for a file another program changed while it was read or
/// rewritten (kChangedWhileRewritten).
RewriteError ChangedError(const std::filesystem::path& path);
/// "ファイル \"<absolute path>\" を作成できません。<reason>".
RewriteError CreateError(const std::filesystem::path& path, std::string_view reason);
/// "ストリームへの書き込みエラー", carrying the file written and the cause
/// for callers that show more than that text.
RewriteError WriteError(std::string path = {}, std::string reason = {});

/// What a save tells of a file with `others` more names (hard links): they
/// keep the old content, as the new file has only the name given.
std::string OtherNamesNotice(const std::filesystem::path& path, std::uint64_t others);

/// `text` as a terminal should be sent it: unchanged when it holds no control
/// character, else in double quotes with the control characters, the quote
/// and the backslash escaped as C does ("\n", "\033"), as git shows such
/// names; so that a name can neither send escape sequences nor split a line.
std::string QuotedForTerminal(std::string_view text);

/// The path as messages show it: made absolute, without "." parts, quoted
/// for the terminal (see QuotedForTerminal).
std::string ShownPath(const std::filesystem::path& path);

/// `path` without its "." parts ("a/./b" is "a/b", "./a" is "a"); a path of
/// "." alone stays ".". ".." parts stay, as a link may lead elsewhere.
std::filesystem::path WithoutDotParts(const std::filesystem::path& path);

}  // namespace zorvane
