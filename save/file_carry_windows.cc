#include "save/file_carry_windows.h"

// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

#include "codec/utf8.h"
#include "errors/errors.h"
#include "platform/error_text_windows.h"
#include "platform/local_memory_windows.h"
#include "platform/wide_text_windows.h"
#include "save/temporary_files_windows.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStreamsNotKept =
    "ファイルの代替データ ストリームを新しいファイルに写せません";
constexpr std::string_view kEncryptionNotKept =
    "ファイルの暗号化 (EFS) を新しいファイルに保てません";
constexpr std::string_view kCompressionNotKept = "ファイルの圧縮を新しいファイルに保てません";

// The original's security descriptor, for the temporary file to be created
// with: its owner where this process may set it, and its access list with
// its protection from inheritance, so that the new file is never readable by
// more users than the original, not even for a moment. (Set afterwards with
// SetSecurityInfo, Wine widens the list: the mode of the Unix file it makes
// grants everyone reading.) Inherited entries come back from the folder,
// which both files share.
struct Security {
  std::unique_ptr<void, LocalFreer> descriptor;
  PSID owner = nullptr;  // inside the descriptor
};

bool ReadSecurity(HANDLE file, SECURITY_INFORMATION what, Security& security) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = ::GetSecurityInfo(file, SE_FILE_OBJECT, what, &security.owner, nullptr, nullptr,
                                      nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    ::SetLastError(got);
    return false;
  }
  security.descriptor.reset(descriptor);
  return true;
}

// "DOMAIN\user" for an account, or its SID as text.
std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  if (sid != nullptr &&
      ::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return Utf8Text(domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  }
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return "?";
  const std::unique_ptr<void, LocalFreer> owner_of_text(text);
  return Utf8Text(text);
}

// Whether a file system answers `error` to a question it has no answer for
// (a stream list on FAT, or under Wine, which has no such streams).
bool Unanswered(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_HANDLE_EOF;
}

// Copies the original's alternate data streams (Zone.Identifier, which
// tells where a download came from, among them) into the new file.
void CopyStreams(const fs::path& path, HANDLE original, const std::wstring& target,
                 const std::wstring& temp) {
  std::vector<std::uint64_t> list(std::size_t{8} * 1024);
  while (!::GetFileInformationByHandleEx(original, FileStreamInfo, list.data(),
                                         static_cast<DWORD>(list.size() * sizeof list[0]))) {
    const DWORD error = ::GetLastError();
    if (Unanswered(error)) return;  // no streams there
    if (error != ERROR_MORE_DATA || list.size() > (std::size_t{1} << 24))
      throw CreateError(path, kStreamsNotKept);
    list.resize(list.size() * 2);
  }
  const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(list.data());
  while (true) {
    const std::wstring name(entry->StreamName, entry->StreamNameLength / sizeof(wchar_t));
    if (name != L"::$DATA") {
      const UniqueHandle from(::CreateFileW((target + name).c_str(), GENERIC_READ, kShareAll,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
      const UniqueHandle to(::CreateFileW((temp + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!from.valid() || !to.valid()) throw CreateError(path, kStreamsNotKept);
      std::vector<char> piece(std::size_t{64} * 1024);
      DWORD got = 0;
      while (
          ::ReadFile(from.get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) &&
          got > 0) {
        DWORD written = 0;
        if (!::WriteFile(to.get(), piece.data(), got, &written, nullptr) || written != got)
          throw CreateError(path, kStreamsNotKept);
      }
      if (got != 0) throw CreateError(path, kStreamsNotKept);
    }
    if (entry->NextEntryOffset == 0) break;
    entry = reinterpret_cast<const FILE_STREAM_INFO*>(reinterpret_cast<const char*>(entry) +
                                                      entry->NextEntryOffset);
  }
}

}  // namespace

TemporaryFile CreateTemporaryLike(const fs::path& path, const std::wstring& target, HANDLE original,
                                  DWORD attributes, NotedTemporaryFile& noted,
                                  std::vector<std::string>& notices) {
  Security security;
  if (original != nullptr &&
      !ReadSecurity(original, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, security))
    throw CreateError(path, LastWindowsErrorText());
  // Encrypted from its creation, with this user's key as the original's
  // contents are, never written in clear first.
  const DWORD create_attributes = (attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0
                                      ? FILE_ATTRIBUTE_ENCRYPTED
                                      : FILE_ATTRIBUTE_NORMAL;
  std::mt19937_64 random = SeededRandom();
  for (int attempt = 0;; ++attempt) {
    std::wstring name = TempName(target, random);
    noted.Set(0, name.c_str());
    SECURITY_ATTRIBUTES security_attributes{sizeof security_attributes, security.descriptor.get(),
                                            FALSE};
    // Shared with no one: while it is open, no other save takes it for stale.
    UniqueHandle created(::CreateFileW(
        name.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | DELETE, 0,
        original != nullptr ? &security_attributes : nullptr, CREATE_NEW, create_attributes,
        nullptr));
    if (created.valid()) {
      DeleteOnClose(created.get(), true);
      return {std::move(created), std::move(name)};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_OWNER && security.owner != nullptr) {
      // Giving a file to another user needs a privilege ordinary users lack:
      // the new file is this user's, and the user is told.
      Security mine;
      if (!ReadSecurity(original, DACL_SECURITY_INFORMATION, mine))
        throw CreateError(path, LastWindowsErrorText());
      const std::string from = AccountName(security.owner);
      security = std::move(mine);
      HANDLE token = nullptr;
      std::string to = "?";
      if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        char buffer[256];
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size))
          to = AccountName(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner);
        ::CloseHandle(token);
      }
      std::string notice = "ファイル ";
      notice.append(ShownPath(path)).append(" の所有者が ").append(from).append(" から ");
      notice.append(to).append(" に変わりました。");
      notices.push_back(std::move(notice));
      continue;
    }
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 99)
      throw CreateError(path, WindowsErrorText(error));
  }
}

void CarryOver(const fs::path& path, HANDLE original, const BY_HANDLE_FILE_INFORMATION& info,
               const std::wstring& target, HANDLE made, const std::wstring& made_name) {
  const DWORD attributes = info.dwFileAttributes;
  BY_HANDLE_FILE_INFORMATION made_info{};
  if ((attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0 &&
      (!::GetFileInformationByHandle(made, &made_info) ||
       (made_info.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) == 0))
    throw CreateError(path, kEncryptionNotKept);
  if ((attributes & FILE_ATTRIBUTE_COMPRESSED) != 0) {
    USHORT format = COMPRESSION_FORMAT_DEFAULT;
    DWORD returned = 0;
    if (!::DeviceIoControl(made, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0,
                           &returned, nullptr))
      throw CreateError(path, kCompressionNotKept);
  }
  FILE_BASIC_INFO basic{};
  basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
  // Attributes that only other calls set (compression, sparse, encryption)
  // are set above or left to the folder's defaults.
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                              FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
  basic.FileAttributes =
      (attributes & kSettable) != 0 ? attributes & kSettable : FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(made, FileBasicInfo, &basic, sizeof basic))
    throw CreateError(path, LastWindowsErrorText());
  CopyStreams(path, original, target, made_name);
}

}  // namespace zorvane
