// file_holder PATH ACCESS SHARE: holds PATH open the way another program
// would, with the given CreateFileW access and share masks (numbers), until
// its standard input ends. Writes "held" or "error <code>" on a line first.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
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
  ::CloseHandle(file);
  return 0;
}
