#include "save/temporary_files_windows.h"

#include <cstdint>
#include <optional>

#include "platform/unique_handle_windows.h"
#include "save/clean_folders.h"

namespace zorvane {
namespace {

// Whether a second name of an original has been left alone for a minute:
// a live save lets its original go for a moment before its rename, and
// looks at it through that name afterwards.
bool LeftAlone(const std::wstring& path) {
  const UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FILE_BASIC_INFO basic{};
  if (!file.valid() ||
      !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
    return false;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::int64_t ticks = (std::int64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return ticks - basic.ChangeTime.QuadPart > std::int64_t{60} * 10'000'000;
}

// A folder's last write time, for CleanFolders.
std::optional<std::int64_t> LastWriteTime(const std::wstring& folder) {
  // A drive's root keeps its separator: without it the name is the volume's.
  std::wstring name = folder;
  if (name.size() > 1 && name.back() == L'\\' && name[name.size() - 2] != L':') name.pop_back();
  const UniqueHandle handle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_BASIC_INFO basic{};
  if (!handle.valid() ||
      !::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  return basic.LastWriteTime.QuadPart;
}

CleanFolders<std::wstring>& Cleaned() {
  static CleanFolders<std::wstring> folders;
  return folders;
}

// Notes `folder` as looked through as it is now: after a listing, or after
// this process made its own temporary file in a folder it had looked
// through, which is no other process's change.
void NoteFolder(const std::wstring& folder) {
  if (const std::optional<std::int64_t> time = LastWriteTime(folder)) {
    Cleaned().Note(folder, *time);
  } else {
    Cleaned().Forget(folder);
  }
}

}  // namespace

std::mt19937_64 SeededRandom() {
  std::random_device device;
  std::seed_seq seed{device(),
                     device(),
                     device(),
                     device(),
                     static_cast<unsigned>(::GetCurrentProcessId()),
                     static_cast<unsigned>(::GetTickCount64())};
  return std::mt19937_64(seed);
}

std::wstring TempName(const std::wstring& target, std::mt19937_64& random) {
  constexpr std::size_t kKept = 200;
  const std::size_t slash = target.find_last_of(L'\\');
  std::wstring name = target.substr(slash + 1);
  if (name.size() > kKept) {
    std::size_t cut = kKept;
    if (name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
    name.resize(cut);
  }
  wchar_t suffix[17];
  const std::uint64_t value = random();
  for (int i = 0; i < 16; ++i) suffix[i] = L"0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
  suffix[16] = L'\0';
  return target.substr(0, slash + 1) + L"." + name + L".zorvane-" + suffix;
}

std::wstring FolderOf(const std::wstring& target) {
  return target.substr(0, target.find_last_of(L'\\') + 1);
}

bool DeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

void RemoveStaleTemporaryFiles(const std::wstring& target) {
  const std::wstring folder = FolderOf(target);
  if (const std::optional<std::int64_t> time = LastWriteTime(folder);
      time && Cleaned().Clean(folder, *time))
    return;
  WIN32_FIND_DATAW data{};
  const HANDLE h = ::FindFirstFileExW((folder + L".*.zorvane-*").c_str(), FindExInfoBasic, &data,
                                      FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) NoteFolder(folder);
    return;
  }
  constexpr std::wstring_view kMark = L".zorvane-";
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring name = data.cFileName;
    const std::size_t mark = name.rfind(kMark);
    if (mark == std::wstring::npos) continue;
    std::wstring_view digits = std::wstring_view(name).substr(mark + kMark.size());
    const bool second_name = digits.ends_with(kSecondNameEnd);
    if (second_name) digits.remove_suffix(kSecondNameEnd.size());
    if (digits.size() != 16 || digits.find_first_not_of(L"0123456789abcdef") != digits.npos)
      continue;
    const std::wstring path = folder + name;
    if (!second_name || LeftAlone(path)) ::DeleteFileW(path.c_str());
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  NoteFolder(folder);
}

void NoteOwnTemporaryFile(const std::wstring& target) {
  if (const std::wstring folder = FolderOf(target); Cleaned().Known(folder)) NoteFolder(folder);
}

}  // namespace zorvane
