// On Windows std::filesystem and the system calls report Win32 error codes
// (system category), while the C run-time reports errno values (generic
// category); each has its own text.
#include "platform/error_text_windows.h"

#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/error_text.h"
#include "platform/local_memory_windows.h"
#include "platform/wide_text_windows.h"

namespace zorvane {
namespace {

struct Win32Text {
  DWORD code;
  std::string_view name;
  std::string_view text;
};

// Codes that MinGW-w64's headers lack: a virus scanner refusing a file,
// OneDrive's folders when its program is not running, a quota on a share.
constexpr DWORD kVirusInfected = 225;
constexpr DWORD kCloudProviderNotRunning = 362;
constexpr DWORD kDiskQuotaExceeded = 1295;

// The errors people meet while files are read and replaced, described in
// the language of the messages whatever the system's language; their names
// are kept for searching.
constexpr Win32Text kWin32Texts[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", "ファイルが見つかりません"},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", "パスが見つかりません"},
    {ERROR_TOO_MANY_OPEN_FILES, "ERROR_TOO_MANY_OPEN_FILES", "開いているファイルが多すぎます"},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", "アクセスが拒否されました"},
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE", "ハンドルが無効です"},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY", "メモリーが足りません"},
    {ERROR_OUTOFMEMORY, "ERROR_OUTOFMEMORY", "メモリーが足りません"},
    {ERROR_NOT_SAME_DEVICE, "ERROR_NOT_SAME_DEVICE", "別のドライブへは名前を変えて移せません"},
    {ERROR_WRITE_PROTECT, "ERROR_WRITE_PROTECT", "メディアが書き込み禁止になっています"},
    {ERROR_NOT_READY, "ERROR_NOT_READY", "デバイスの準備ができていません"},
    {ERROR_CRC, "ERROR_CRC", "データ エラーです (CRC)"},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION",
     "ほかのプログラムがファイルを使っています"},
    {ERROR_LOCK_VIOLATION, "ERROR_LOCK_VIOLATION",
     "ほかのプログラムがファイルの一部をロックしています"},
    {ERROR_HANDLE_DISK_FULL, "ERROR_HANDLE_DISK_FULL", "ディスクの空き領域が足りません"},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL", "ディスクの空き領域が足りません"},
    {ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED", "この操作はサポートされていません"},
    {ERROR_BAD_NETPATH, "ERROR_BAD_NETPATH", "ネットワーク パスが見つかりません"},
    {ERROR_NETNAME_DELETED, "ERROR_NETNAME_DELETED", "ネットワーク上の名前が使えなくなりました"},
    {ERROR_NETWORK_ACCESS_DENIED, "ERROR_NETWORK_ACCESS_DENIED",
     "ネットワークへのアクセスが拒否されました"},
    {ERROR_BAD_NET_NAME, "ERROR_BAD_NET_NAME", "ネットワーク名が見つかりません"},
    {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS", "ファイルがすでに存在します"},
    {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER", "パラメーターが間違っています"},
    {ERROR_BROKEN_PIPE, "ERROR_BROKEN_PIPE", "パイプが閉じられました"},
    {ERROR_INVALID_NAME, "ERROR_INVALID_NAME",
     "ファイル名、フォルダー名、またはボリューム ラベルの構文が間違っています"},
    {ERROR_DIR_NOT_EMPTY, "ERROR_DIR_NOT_EMPTY", "フォルダーが空ではありません"},
    {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS", "すでに存在します"},
    {ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE", "ファイル名またはパスが長すぎます"},
    {kVirusInfected, "ERROR_VIRUS_INFECTED",
     "ウイルスが検出されたため、ファイルを開けませんでした"},
    {ERROR_NO_DATA, "ERROR_NO_DATA", "パイプが閉じられようとしています"},
    {ERROR_DIRECTORY, "ERROR_DIRECTORY", "フォルダー名が無効です"},
    {ERROR_DELETE_PENDING, "ERROR_DELETE_PENDING", "ファイルは削除されるところです"},
    {kCloudProviderNotRunning, "ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING",
     "クラウド ファイルのプロバイダー (OneDrive など) が動いていません"},
    {ERROR_IO_DEVICE, "ERROR_IO_DEVICE", "デバイスの入出力エラーです"},
    {ERROR_USER_MAPPED_FILE, "ERROR_USER_MAPPED_FILE",
     "ほかのプログラムがファイルをメモリーに割り当てて開いています"},
    {kDiskQuotaExceeded, "ERROR_DISK_QUOTA_EXCEEDED", "ディスク クォータを超えています"},
    {ERROR_PRIVILEGE_NOT_HELD, "ERROR_PRIVILEGE_NOT_HELD", "必要な特権がありません"},
    {ERROR_CANT_ACCESS_FILE, "ERROR_CANT_ACCESS_FILE", "ファイルにアクセスできません"},
    {ERROR_ENCRYPTION_FAILED, "ERROR_ENCRYPTION_FAILED", "ファイルを暗号化できませんでした"},
    {ERROR_FILE_READ_ONLY, "ERROR_FILE_READ_ONLY", "読み取り専用のファイルです"},
};

}  // namespace

std::string WindowsErrorText(std::uint32_t code) {
  for (const Win32Text& known : kWin32Texts) {
    if (known.code == code) return std::string(known.text) + " (" + std::string(known.name) + ")";
  }
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> owner(buffer);
  std::wstring_view text(buffer, buffer != nullptr ? length : 0);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.' || text.back() == L'\u3002'))
    text.remove_suffix(1);
  // The code, which has no name here, is what to search for.
  std::string number = "Windows エラー " + std::to_string(code);
  if (text.empty()) return number;
  return Utf8Text(text) + " (" + number + ")";
}

std::string LastWindowsErrorText() { return WindowsErrorText(::GetLastError()); }

std::string ErrorCodeText(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return WindowsErrorText(static_cast<std::uint32_t>(error.value()));
  }
  return SystemErrorText(error.value());
}

// The C run-time of Windows names no errno value, and has none beyond those
// both platforms have.
std::string_view PlatformErrnoText(int /*errnum*/) { return {}; }
std::string_view ErrnoName(int /*errnum*/) { return {}; }

}  // namespace zorvane
