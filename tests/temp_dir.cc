#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <system_error>

namespace zorvane::testing {
namespace fs = std::filesystem;

fs::path TempDir::Write(const fs::path& name, std::string_view bytes) const {
  fs::path full = path_ / name;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  // In blocks: a character at a time costs seconds on the files of many
  // megabytes that the tests read, in the sanitizer and Windows builds.
  std::string bytes;
  // Grown by doubling, the string of a file of many megabytes is copied and
  // its new pages touched again at each step: several times the read.
  std::error_code size_error;
  const std::uintmax_t size = fs::file_size(path, size_error);
  if (!size_error) bytes.reserve(static_cast<std::size_t>(size));
  std::array<char, 1 << 16> block;
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

std::set<std::string> FolderNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // UTF-8 on every platform: a narrow string is in the ANSI code page on Windows.
    const std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

fs::path RealDataDir() { return fs::path(ZORVANE_SOURCE_DIR) / ".." / "shared" / "realdata"; }

}  // namespace zorvane::testing
