// On Windows the arguments come from the wide command line: the narrow argv
// holds them in the ANSI code page, where names outside it arrive as "?".
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>
#include <stdexcept>

#include "cli/arguments.h"
#include "platform/error_text_windows.h"
#include "platform/local_memory_windows.h"
#include "platform/wide_text_windows.h"

namespace zorvane {

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (wide == nullptr) throw std::runtime_error(LastWindowsErrorText());
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8Text(wide.get()[i]));
  return args;
}

}  // namespace zorvane
