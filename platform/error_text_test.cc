// The descriptions of errors that messages end with.
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace zorvane {
namespace {

// The errors people meet are described in the messages' language, their
// names kept for searching, whichever category carries them.
TEST(ErrorTextTest, DescribesTheErrorsPeopleMeetWithTheirNames) {
  const struct {
    std::errc error;
    const char* text;
  } kCases[] = {
      {std::errc::read_only_file_system, "読み取り専用のファイル システムです (EROFS)"},
      {std::errc::no_space_on_device, "ディスクの空き領域が足りません (ENOSPC)"},
      {std::errc::permission_denied, "アクセスが拒否されました (EACCES)"},
      {std::errc::filename_too_long, "ファイル名が長すぎます (ENAMETOOLONG)"},
      {std::errc::cross_device_link, "別のファイル システムへは名前を変えて移せません (EXDEV)"},
      {std::errc::operation_not_supported, "この操作はサポートされていません (EOPNOTSUPP)"},
      {std::errc::no_such_file_or_directory, "ファイルまたはフォルダーが見つかりません (ENOENT)"},
      {std::errc::is_a_directory, "フォルダーです (EISDIR)"},
      {std::errc::too_many_symbolic_link_levels,
       "シンボリック リンクが多すぎるか、循環しています (ELOOP)"},
      {std::errc::file_too_large, "ファイルが大きすぎます (EFBIG)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SystemErrorText(static_cast<int>(c.error)), c.text);
    EXPECT_EQ(ErrorCodeText(std::make_error_code(c.error)), c.text);
  }
}

// Any other error keeps the system's text, trimmed, and is named too.
TEST(ErrorTextTest, OtherErrorsKeepTheSystemsTextWithTheirName) {
  std::string system = std::generic_category().message(EDOM);
  while (!system.empty() && (system.back() == '.' || system.back() == ' ')) system.pop_back();
  const std::string text = SystemErrorText(EDOM);
  EXPECT_TRUE(text.starts_with(system + " (")) << text;
  EXPECT_TRUE(
      text.ends_with(ErrnoName(EDOM).empty() ? " (errno " + std::to_string(EDOM) + ")" : " (EDOM)"))
      << text;
}

}  // namespace
}  // namespace zorvane
