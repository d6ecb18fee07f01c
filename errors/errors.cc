/*
 * Builds the Japanese messages for files that cannot be opened, rewritten, created or written,
 * most of them wrapped in a RewriteError whose kind tells the cases apart. The overloads that take
 * a path pass it through ShownPath, which makes it absolute, drops "." parts and escapes control
 * characters; the Named forms insert the name as given. Refusing to rewrite a file has the same
 * kind as failing to open it, kOpen.
 */
#include "errors/errors.h"

#include <algorithm>

namespace zorvane {

RewriteError NamedOpenError(std::string_view name, std::string_view reason) {
  std::string message = "ファイル ";
  message.append(name).append(" は開けません。 ").append(reason).append(" ");
  return RewriteError(RewriteError::Kind::kOpen, message);
}

// `there` must start at the byte `offset` points to, as the mark is looked for at its beginning.
// The mark counts only at offset 0: a file starting FF FE gets the UTF-16 advice, while "abc"
// followed by FF is reported at byte position 3. The text has no final "。", because
// NamedCannotRewriteError adds it.
std::string InvalidUtf8Reason(std::uint64_t offset, std::string_view there) {
  // FE and FF are never UTF-8, so the mark is found invalid at once.
  for (const std::string_view mark : {"\xFF\xFE", "\xFE\xFF"}) {
    if (offset == 0 && there.starts_with(mark)) {
      return std::string("UTF-16 で保存されたファイルです (先頭のバイト順マーク ") +
             (mark[0] == '\xFF' ? "FF FE" : "FE FF") +
             ")。書き換えられるのは UTF-8 のファイルだけです。エディターで文字コードを UTF-8 "
             "にして保存し直してください";
    }
  }
  return "バイト位置 " + std::to_string(offset) + " から先は正しい UTF-8 ではありません";
}

std::string QuotedForTerminal(std::string_view text) {
  // The casts matter where char is signed: bytes of UTF-8 text from 0x80 up would be negative
  // there and count as control characters.
  const auto is_control = [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  };
  // Quotes and backslashes alone do not cause quoting: a"b comes back unchanged, and they are
  // escaped only when a control character is present too.
  if (std::ranges::none_of(text, is_control)) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '\a':
        quoted += "\\a";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\v':
        quoted += "\\v";
        break;
      case '\f':
        quoted += "\\f";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      default:
        if (is_control(c)) {
          const auto byte = static_cast<unsigned char>(c);
          quoted += '\\';
          // Three octal digits, written even when the first is 0, so that a digit after the escape
          // is not taken into it: 0x1B gives \033 and 0x7F gives \177.
          quoted += static_cast<char>('0' + (byte >> 6));
          quoted += static_cast<char>('0' + ((byte >> 3) & 7));
          quoted += static_cast<char>('0' + (byte & 7));
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::filesystem::path WithoutDotParts(const std::filesystem::path& path) {
  std::filesystem::path kept;
  bool dropped = false;
  for (const std::filesystem::path& part : path) {
    if (part == "." && part.native().size() == 1) {
      dropped = true;
      continue;
    }
    kept /= part;
  }
  // Returned as it came, since putting the parts together again could change its spelling, such as
  // a doubled separator.
  if (!dropped) return path;
  // A trailing "." of a folder leaves the separator before it.
  if (kept.empty()) return ".";
  return kept;
}

std::string ShownPath(const std::filesystem::path& path) {
  // The overload with an error code keeps a failure here from throwing while a message is being
  // built; the path is then shown as it was given.
  std::error_code ec;
  // A path in the \\?\ form is absolute as it is; made absolute again it
  // would be mangled.
  const bool verbatim = path.native().starts_with(std::filesystem::path(R"(\\?\)").native());
  const auto absolute = verbatim ? path : std::filesystem::absolute(path, ec);
  // One kind of separator (backslashes on Windows), and UTF-8 on every
  // platform, as the messages are.
  const auto utf8 = WithoutDotParts(ec ? path : absolute).make_preferred().u8string();
  return QuotedForTerminal(
      std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

RewriteError OpenError(const std::filesystem::path& path, std::string_view reason) {
  return NamedOpenError(ShownPath(path), reason);
}

RewriteError NamedCannotRewriteError(std::string_view name, std::string_view reason) {
  std::string message = "ファイル ";
  message.append(name).append(" は書き換えられません。").append(reason).append("。");
  return RewriteError(RewriteError::Kind::kOpen, message);
}

RewriteError CannotRewriteError(const std::filesystem::path& path, std::string_view reason) {
  return NamedCannotRewriteError(ShownPath(path), reason);
}

RewriteError ChangedError(const std::filesystem::path& path) {
  return CannotRewriteError(path, kChangedWhileRewritten);
}

std::string OtherNamesNotice(const std::filesystem::path& path, std::uint64_t others) {
  return "ファイル " + ShownPath(path) + " にはほかの名前 (ハード リンク) が " +
         std::to_string(others) + " 個あります。それらの名前では元の内容のままです。";
}

// Unlike NamedCannotRewriteError, this adds nothing after `reason`, which therefore has to end its
// own sentence.
RewriteError CreateError(const std::filesystem::path& path, std::string_view reason) {
  std::string message = "ファイル \"";
  message.append(ShownPath(path)).append("\" を作成できません。").append(reason);
  return RewriteError(RewriteError::Kind::kCreate, message);
}

// Path and reason go to RewriteError as separate arguments and are not joined into the message;
// the path is not passed through ShownPath here.
RewriteError WriteError(std::string path, std::string reason) {
  return RewriteError(RewriteError::Kind::kWrite, "ストリームへの書き込みエラー", std::move(path),
                      std::move(reason));
}

}  // namespace zorvane
