// The descriptions of Win32 errors that messages end with.
#include "platform/error_text_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/error_text.h"

namespace zorvane {
namespace {

// Whatever the system's language, the errors people meet are described in
// the messages' language, with the code's name for searching.
TEST(WindowsErrorTextTest, DescribesTheErrorsPeopleMeetWithTheirNames) {
  const struct {
    DWORD code;
    const char* text;
  } kCases[] = {
      {ERROR_ACCESS_DENIED, "アクセスが拒否されました (ERROR_ACCESS_DENIED)"},
      {ERROR_SHARING_VIOLATION,
       "ほかのプログラムがファイルを使っています (ERROR_SHARING_VIOLATION)"},
      {ERROR_DISK_FULL, "ディスクの空き領域が足りません (ERROR_DISK_FULL)"},
      {ERROR_FILENAME_EXCED_RANGE, "ファイル名またはパスが長すぎます (ERROR_FILENAME_EXCED_RANGE)"},
      {ERROR_NOT_SAME_DEVICE, "別のドライブへは名前を変えて移せません (ERROR_NOT_SAME_DEVICE)"},
      {ERROR_WRITE_PROTECT, "メディアが書き込み禁止になっています (ERROR_WRITE_PROTECT)"},
      {ERROR_NOT_SUPPORTED, "この操作はサポートされていません (ERROR_NOT_SUPPORTED)"},
      {ERROR_FILE_NOT_FOUND, "ファイルが見つかりません (ERROR_FILE_NOT_FOUND)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WindowsErrorText(c.code), c.text);
    EXPECT_EQ(ErrorCodeText(std::error_code(static_cast<int>(c.code), std::system_category())),
              c.text);
    ::SetLastError(c.code);
    EXPECT_EQ(LastWindowsErrorText(), c.text);
  }
  // The C run-time's errno values keep their own descriptions.
  EXPECT_EQ(ErrorCodeText(std::make_error_code(std::errc::permission_denied)),
            "アクセスが拒否されました (EACCES)");
}

// Other codes keep the system's text, with the code's number; a code the
// system has no text for is still named.
TEST(WindowsErrorTextTest, OtherCodesKeepTheSystemsTextWithTheirNumber) {
  const std::string text = WindowsErrorText(ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(text.ends_with(" (Windows エラー 1)")) << text;
  EXPECT_GT(text.size(), std::string(" (Windows エラー 1)").size());
  EXPECT_EQ(WindowsErrorText(0x2FFFFFFF), "Windows エラー 805306367");
}

}  // namespace
}  // namespace zorvane
