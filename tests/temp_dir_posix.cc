// Making a private temporary folder on POSIX.
#include <stdlib.h>

#include <stdexcept>

#include "tests/temp_dir.h"

namespace zorvane::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zorvane-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

}  // namespace zorvane::testing
