// interrupt_probe FILE SIGNS: a save of FILE in progress when Ctrl-C comes.
// It makes the file SIGNS/ready, waits for an interrupt and makes
// SIGNS/caught-<n> (the first interrupt is only recorded; n is the console
// event plus one), then waits for a second one, which ends the process with
// its temporary file removed. Exits 3 if an interrupt never comes. (Signs are
// files: Wine's console may hold back what is written to it.)
#include <windows.h>

#include <filesystem>
#include <string>

#include "save/file_io.h"
#include "signals/interrupt.h"

namespace {

bool WaitFor(const auto& done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    ::Sleep(50);
  }
  return false;
}

void Sign(const std::filesystem::path& signs, const std::wstring& name) {
  ::CloseHandle(::CreateFileW((signs / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path signs = argv[2];
  zorvane::CatchInterrupts();
  zorvane::InterruptibleRun run;
  zorvane::FileReplacement replacement(argv[1]);
  replacement.Write("new content");
  Sign(signs, L"ready");
  if (!WaitFor([] { return zorvane::CaughtInterrupt() != 0; })) return 3;
  Sign(signs, L"caught-" + std::to_wstring(zorvane::CaughtInterrupt()));
  ::Sleep(30000);  // the second interrupt ends the process meanwhile
  return 3;
}
