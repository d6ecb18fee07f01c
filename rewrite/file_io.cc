// What the platforms share of file access: the byte buffer and the save step hook.
#include "rewrite/file_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace zorvane {

ByteBuffer::~ByteBuffer() { Release(); }

// The source is left null and empty, so its destructor frees nothing.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    // Must come before the fields are overwritten: how the old block is freed depends on its own
    // mapped_ and size_.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void ByteBuffer::Grow(std::size_t used) {
  // Keeps the doubling below from wrapping round to a smaller size.
  if (size_ > SIZE_MAX / 2) throw std::bad_alloc();
  // An empty buffer grows to 65536 bytes, one of 100000 to 200000. If this allocation throws, the
  // old buffer is still intact.
  ByteBuffer grown(std::max<std::size_t>(2 * size_, std::size_t{1} << 16));
  std::memcpy(grown.data(), data_, std::min(used, size_));
  *this = std::move(grown);
}

namespace {

// A local static is built on first use, so the hook can be set even during static initialization.
std::function<void(SaveStep, const std::filesystem::path&)>& SaveStepHook() {
  static std::function<void(SaveStep, const std::filesystem::path&)> hook;
  return hook;
}

}  // namespace

void SetSaveStepHook(std::function<void(SaveStep, const std::filesystem::path&)> hook) {
  SaveStepHook() = std::move(hook);
}

void TellSaveStep(SaveStep step, const std::filesystem::path& path) {
  if (SaveStepHook()) SaveStepHook()(step, path);
}

}  // namespace zorvane
