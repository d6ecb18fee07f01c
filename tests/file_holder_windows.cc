// file_holder PATH ACCESS SHARE [APPEND]: holds PATH open the way another
// program would, with the given CreateFileW access and share masks
// (numbers), until its standard input ends; then appends APPEND (ASCII), if
// given, and closes it. Writes "held" or "error <code>" on a line first.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) return 2;
  const DWORD access = std::wcstoul(argv[2], nullptr, 0);
  const DWORD share = std::wcstoul(argv[3], nullptr, 0);
  const HANDLE file =
      ::CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[64];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  int status = 0;
  if (argc == 5) {
    const std::string text(argv[4], argv[4] + std::wcslen(argv[4]));
    DWORD written = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER ||
        !::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
      status = 1;
  }
  ::CloseHandle(file);
  return status;
}
