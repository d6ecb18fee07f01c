#include "platform/error_text.h"

#include <cerrno>

namespace zorvane {
namespace {

struct ErrnoText {
  std::errc error;
  std::string_view name;
  std::string_view text;
};

// The errors people meet while files are read and replaced, described in
// the language of the messages; their names are kept for searching.
constexpr ErrnoText kErrnoTexts[] = {
    {std::errc::no_such_file_or_directory, "ENOENT", "ファイルまたはフォルダーが見つかりません"},
    {std::errc::permission_denied, "EACCES", "アクセスが拒否されました"},
    {std::errc::operation_not_permitted, "EPERM", "この操作は許可されていません"},
    {std::errc::read_only_file_system, "EROFS", "読み取り専用のファイル システムです"},
    {std::errc::no_space_on_device, "ENOSPC", "ディスクの空き領域が足りません"},
    {std::errc::is_a_directory, "EISDIR", "フォルダーです"},
    {std::errc::not_a_directory, "ENOTDIR", "パスの途中にフォルダーではないものがあります"},
    {std::errc::filename_too_long, "ENAMETOOLONG", "ファイル名が長すぎます"},
    {std::errc::cross_device_link, "EXDEV", "別のファイル システムへは名前を変えて移せません"},
    {std::errc::operation_not_supported, "EOPNOTSUPP", "この操作はサポートされていません"},
    {std::errc::not_supported, "ENOTSUP", "この操作はサポートされていません"},
    {std::errc::too_many_symbolic_link_levels, "ELOOP",
     "シンボリック リンクが多すぎるか、循環しています"},
    {std::errc::file_exists, "EEXIST", "すでに存在します"},
    {std::errc::directory_not_empty, "ENOTEMPTY", "フォルダーが空ではありません"},
    {std::errc::device_or_resource_busy, "EBUSY", "使用中です"},
    {std::errc::text_file_busy, "ETXTBSY", "実行中のプログラムのファイルです"},
    {std::errc::too_many_files_open, "EMFILE", "開いているファイルが多すぎます"},
    {std::errc::too_many_files_open_in_system, "ENFILE",
     "システム全体で開いているファイルが多すぎます"},
    {std::errc::not_enough_memory, "ENOMEM", "メモリーが足りません"},
    {std::errc::io_error, "EIO", "入出力エラーが起きました"},
    {std::errc::file_too_large, "EFBIG", "ファイルが大きすぎます"},
    {std::errc::broken_pipe, "EPIPE", "書き込み先のパイプが閉じられました"},
    {std::errc::resource_unavailable_try_again, "EAGAIN",
     "一時的に使えません。しばらくしてからやり直してください"},
    {std::errc::invalid_argument, "EINVAL", "引数が無効です"},
    {std::errc::bad_file_descriptor, "EBADF", "ファイル記述子が無効です"},
};

// Trailing blanks, control characters and full stops off the system's text.
void Trim(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.'))
    text.pop_back();
}

}  // namespace

std::string SystemErrorText(int errnum) {
  for (const ErrnoText& known : kErrnoTexts) {
    if (static_cast<int>(known.error) == errnum)
      return std::string(known.text) + " (" + std::string(known.name) + ")";
  }
  if (const std::string_view known = PlatformErrnoText(errnum); !known.empty())
    return std::string(known);
  // The generic category is strerror's text on every platform; on Windows the
  // system category would read the number as a Win32 code.
  std::string text = std::generic_category().message(errnum);
  Trim(text);
  const std::string_view name = ErrnoName(errnum);
  return text + " (" + (name.empty() ? "errno " + std::to_string(errnum) : std::string(name)) + ")";
}

}  // namespace zorvane
