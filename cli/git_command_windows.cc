// git started with CreateProcessW (git.exe found on the PATH, as Git for
// Windows installs it), its standard output read from a pipe.
#include <windows.h>

#include <stdexcept>

#include "cli/git_command.h"
#include "platform/error_text_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"

namespace zorvane {
namespace {

// `arg` quoted as CommandLineToArgvW and the C run-time read it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // And before the closing quote.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::string GitNotStarted(const std::string& reason) { return "git を起動できません。 " + reason; }

}  // namespace

GitOutput RunGit(const std::vector<std::string>& args, bool quiet) {
  std::wstring command_line = L"git";
  for (const std::string& arg : args) command_line += L" " + Quoted(WideText(arg));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0))
    throw std::runtime_error(GitNotStarted(LastWindowsErrorText()));
  const UniqueHandle read_end(read);
  UniqueHandle write_end(write);
  if (!::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
    throw std::runtime_error(GitNotStarted(LastWindowsErrorText()));
  UniqueHandle nowhere;
  if (quiet) {
    nowhere = UniqueHandle(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.get();
  startup.hStdError = quiet && nowhere.get() != INVALID_HANDLE_VALUE
                          ? nowhere.get()
                          : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    throw std::runtime_error(GitNotStarted(LastWindowsErrorText()));
  }
  const UniqueHandle process_handle(process.hProcess);
  const UniqueHandle thread_handle(process.hThread);
  // Only git holds the write end now, so its end of output ends the reads.
  write_end.Close();
  GitOutput output;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    output.out.append(buffer, got);
  }
  ::WaitForSingleObject(process_handle.get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process_handle.get(), &code);
  output.status = static_cast<int>(code);
  return output;
}

}  // namespace zorvane
