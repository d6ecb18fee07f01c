// On Windows the arguments come from the wide command line: the narrow argv
// holds them in the ANSI code page, where names outside it arrive as "?".
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>
#include <stdexcept>

#include "cli/arguments.h"
#include "rewrite/system_error_windows.h"

namespace zorvane {
namespace {

struct LocalFreer {
  void operator()(wchar_t** p) const { ::LocalFree(p); }
};

std::string ToUtf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (wide == nullptr) throw std::runtime_error(LastWindowsErrorText());
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(ToUtf8(wide.get()[i]));
  return args;
}

}  // namespace zorvane
