/*
 * Copies one file's bytes unchanged to standard output in pieces of at most 64 KiB.
 */
#include "cli/git_textconv.h"

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cli/path_text.h"
#include "cli/run.h"
#include "cli/standard_streams.h"
#include "errors/errors.h"

namespace zorvane {

int RunGitTextconv(const std::string& path) {
  const std::filesystem::path file = PathFromText(path);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(std::size_t{1} << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) WriteStandardOutput(std::string_view(buffer.data(), got));
  }
  // A file that did not open skips the loop and has no end-of-file bit, so it throws here, as a
  // failed read does.
  if (!in.eof()) throw std::runtime_error("ファイル " + ShownPath(file) + " を読めません");
  return kExitSuccess;
}

}  // namespace zorvane
