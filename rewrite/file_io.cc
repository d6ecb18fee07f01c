// Whole-file helpers over the platform's FileContents and FileReplacement.
#include "rewrite/file_io.h"

#include <utility>

namespace zorvane {

ByteBuffer::~ByteBuffer() { Release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

FileContents::~FileContents() = default;
FileContents::FileContents(FileContents&&) noexcept = default;
FileContents& FileContents::operator=(FileContents&&) noexcept = default;

std::string ReadFileBytes(const std::filesystem::path& path) {
  const FileContents contents(path);
  return std::string(contents.bytes());
}

void ReplaceFileContents(const std::filesystem::path& path, std::string_view head,
                         std::string_view body) {
  FileReplacement replacement(path);
  replacement.Write(head);
  replacement.Write(body);
  replacement.Commit(nullptr);
}

}  // namespace zorvane
