// Ownership of memory the system hands out with LocalAlloc.
#pragma once

#include <windows.h>

namespace zorvane {

/// A deleter for std::unique_ptr over memory the caller must LocalFree
/// (FormatMessageW's buffer, CommandLineToArgvW's array, security
/// descriptors).
struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

}  // namespace zorvane
