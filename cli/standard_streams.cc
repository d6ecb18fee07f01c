#include "cli/standard_streams.h"

#include <cerrno>
#include <cstdio>

#include "rewrite/errors.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace zorvane {

void SetBinaryStandardStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::string ReadStandardInput() {
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, got);
  if (std::ferror(stdin)) throw NamedOpenError(kStandardInputName, SystemErrorText(errno));
  return bytes;
}

void WriteStandardOutput(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    throw WriteError();
  }
}

}  // namespace zorvane
