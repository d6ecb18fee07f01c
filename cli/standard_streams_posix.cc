// The standard streams on POSIX: plain read() and write() on descriptors 0-2.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "cli/input_limit.h"
#include "cli/standard_streams.h"
#include "errors/errors.h"
#include "platform/posix_io.h"

namespace zorvane {
namespace {

constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;

// Room for what is left of a regular file and the read that finds its end,
// so that such input is read into one block without regrowing; anything else
// starts small and grows.
std::size_t FirstCapacity() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return kFirstCapacity;
  const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0 || st.st_size <= at) return kFirstCapacity;
  return static_cast<std::size_t>(st.st_size - at) + 1;
}

}  // namespace

StandardInputBytes::StandardInputBytes() {
  try {
    const std::size_t limit = StandardInputLimit();
    std::size_t capacity = std::min(limit + 1, FirstCapacity());
    // Not zero-filled: no page is touched before read() fills it.
    data_ = ByteBuffer(capacity);
    Utf8Check check;
    for (;;) {
      if (size_ == capacity) {
        // Input that fills `limit` bytes makes the buffer grow no more: one
        // byte read past them shows whether it goes beyond.
        if (size_ >= limit) {
          char more = 0;
          if (ReadStandardInput(&more, 1) == 0) break;
          throw NamedCannotRewriteError(kStandardInputName, TooLargeForStandardInput(limit));
        }
        data_.Grow(size_);
        capacity = data_.size();
      }
      // One byte past the limit shows that the input goes beyond it.
      const ssize_t got = Retried([&] {
        return ::read(STDIN_FILENO, data_.data() + size_,
                      std::min<std::size_t>({capacity - size_, limit + 1 - size_, kReadPiece}));
      });
      if (got == 0) break;
      if (got < 0) throw NamedOpenError(kStandardInputName, SystemErrorText(errno));
      size_ += static_cast<std::size_t>(got);
      if (size_ > limit)
        throw NamedCannotRewriteError(kStandardInputName, TooLargeForStandardInput(limit));
      check.Arrived(data_.data(), size_);
    }
    first_invalid_ = check.Finish(data_.data(), size_);
  } catch (const std::bad_alloc&) {
    throw NamedCannotRewriteError(kStandardInputName, kOutOfMemory);
  }
}

namespace {

// Standard input's regular file, read at offsets from where it stood.
class InputFile final : public PositionalSource {
 public:
  explicit InputFile(off_t start) : start_(start) {}
  // The stream's position moves past what was read, as a read would move it.
  ~InputFile() override { ::lseek(STDIN_FILENO, start_ + static_cast<off_t>(read()), SEEK_SET); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    std::size_t filled = 0;
    while (filled < into.size()) {
      const ssize_t got = Retried([&] {
        return ::pread(STDIN_FILENO, into.data() + filled, into.size() - filled,
                       start_ + static_cast<off_t>(offset + filled));
      });
      if (got == 0) break;
      if (got < 0) throw NamedOpenError(kStandardInputName, SystemErrorText(errno));
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  }

 private:
  off_t start_;
};

}  // namespace

std::unique_ptr<DocumentSource> StandardInputFile() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0) return nullptr;
  return std::make_unique<InputFile>(at);
}

std::size_t ReadStandardInput(char* data, std::size_t size) {
  const ssize_t got =
      Retried([&] { return ::read(STDIN_FILENO, data, std::min(size, kReadPiece)); });
  if (got < 0) throw NamedOpenError(kStandardInputName, SystemErrorText(errno));
  return static_cast<std::size_t>(got);
}

void WriteStandardOutput(std::string_view bytes) {
  if (const int error = WriteAll(STDOUT_FILENO, bytes); error != 0) {
    throw WriteError(std::string(kStandardOutputName), SystemErrorText(error));
  }
}

bool WriteStandardError(std::string_view text) { return WriteAll(STDERR_FILENO, text) == 0; }

}  // namespace zorvane
