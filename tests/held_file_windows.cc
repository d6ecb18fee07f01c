/*
 * Runs a child process that opens a file and reports through a pipe whether it could. The
 * constructor makes two pipes, hands one end of each to the child as standard input and output,
 * and blocks until one line has come back. The other end of the input pipe stays open as long as
 * the object lives. Closing it in the destructor is the signal to finish, so it must come before
 * the wait for the process.
 */
#include "tests/held_file_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvane::testing {
namespace fs = std::filesystem;
namespace {

fs::path HolderProgram() {
  std::wstring self(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the full buffer size when the path is cut short, so only a smaller
  // length means a whole path; otherwise the buffer doubles, 260 to 520 and so on.
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return fs::path(self).parent_path() / L"file_holder.exe";
}

}  // namespace

HeldFile::HeldFile(const fs::path& path, DWORD access, DWORD share, std::string_view append,
                   bool may_be_refused) {
  // Makes all four pipe ends inheritable at first. The two ends kept here are then excluded, since
  // a child holding a copy of its own input's write end would never see that input end.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  HANDLE output = nullptr;
  if (!::CreatePipe(&child_in, &input_, &inherit, 0) ||
      !::CreatePipe(&output, &child_out, &inherit, 0)) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + HolderProgram().wstring() + L"\" \"" +
                         fs::absolute(path).wstring() + L"\" " + std::to_wstring(access) + L" " +
                         std::to_wstring(share);
  if (!append.empty()) command += L" " + std::wstring(append.begin(), append.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // Wine now and then refuses a start with ERROR_INTERNAL_ERROR when the
  // machine is loaded; the holder is only the test's means, so it is tried
  // again.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // CreateProcessW may write into the command line, hence the mutable buffer; handle inheritance
    // must be on for the pipe ends to reach the child.
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &info)) {
      error = ERROR_SUCCESS;
      break;
    }
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
    ::Sleep(100);
  }
  ::CloseHandle(child_in);
  ::CloseHandle(child_out);
  if (error != ERROR_SUCCESS) {
    ::CloseHandle(output);
    ADD_FAILURE() << "cannot start file_holder: " << error;
    return;
  }
  ::CloseHandle(info.hThread);
  process_ = info.hProcess;
  std::string line;
  char c = 0;
  DWORD got = 0;
  // Also ends if the child exits without a newline: our copy of the write end is closed by now, so
  // the read fails instead of blocking.
  while (::ReadFile(output, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    if (c != '\r') line += c;
  }
  ::CloseHandle(output);
  holding_ = line == "held";
  if (!may_be_refused) {
    EXPECT_TRUE(holding_) << "file_holder could not open " << path << ": " << line;
  }
}

HeldFile::~HeldFile() {
  if (input_ != nullptr) ::CloseHandle(input_);
  if (process_ != nullptr) {
    ::WaitForSingleObject(process_, 30000);
    ::CloseHandle(process_);
  }
}

}  // namespace zorvane::testing
