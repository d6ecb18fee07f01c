// file_appender PATH WAIT_MS TEXT: another program that edits a file as
// soon as it may: opens PATH for writing (sharing reading and writing),
// trying again every millisecond for up to a minute while refused, then
// waits WAIT_MS, appends TEXT (ASCII) and closes it. Exit status 0 when
// appended.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 60000 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) ::Sleep(1);
  }
  if (file == INVALID_HANDLE_VALUE) return 1;
  ::Sleep(std::wcstoul(argv[2], nullptr, 10));
  const std::string text(argv[3], argv[3] + std::wcslen(argv[3]));
  DWORD written = 0;
  const bool appended =
      ::SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
      ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  ::CloseHandle(file);
  return appended ? 0 : 1;
}
