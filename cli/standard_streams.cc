#include "cli/standard_streams.h"

#include <cerrno>
#include <cstdio>

#include "rewrite/errors.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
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
  // From a file, its size is known: room for it all avoids regrowing (and
  // copying) the text as it is read. A pipe has no size and grows as usual.
  const long at = std::ftell(stdin);
  if (at >= 0 && std::fseek(stdin, 0, SEEK_END) == 0) {
    const long end = std::ftell(stdin);
    if (std::fseek(stdin, at, SEEK_SET) != 0)
      throw NamedOpenError(kStandardInputName, SystemErrorText(errno));
    if (end > at) bytes.reserve(static_cast<std::size_t>(end - at));
  }
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, got);
  if (std::ferror(stdin)) throw NamedOpenError(kStandardInputName, SystemErrorText(errno));
  return bytes;
}

StandardInputBytes::StandardInputBytes() {
#ifndef _WIN32
  // A regular file is mapped from where standard input stands. (Another
  // program cutting the file short meanwhile would end this process with
  // SIGBUS: the price of not copying, as for any tool that maps its input.)
  struct stat st {};
  const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at >= 0 && ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > at) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
#ifdef MAP_POPULATE
    // Mapping every page up front costs far less than one fault per page.
    constexpr int kFlags = MAP_PRIVATE | MAP_POPULATE;
#else
    constexpr int kFlags = MAP_PRIVATE;
#endif
    void* map = ::mmap(nullptr, size, PROT_READ, kFlags, STDIN_FILENO, 0);
    if (map != MAP_FAILED) {
      map_ = map;
      map_size_ = size;
      view_ = std::string_view(static_cast<const char*>(map) + at, size - at);
      return;
    }
  }
#endif
  copy_ = ReadStandardInput();
  view_ = copy_;
}

StandardInputBytes::~StandardInputBytes() {
#ifndef _WIN32
  if (map_ != nullptr) ::munmap(map_, map_size_);
#endif
}

void WriteStandardOutput(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    throw WriteError();
  }
}

}  // namespace zorvane
