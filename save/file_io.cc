// What the platforms share of file access: the byte buffer, whole-file reads and the
// save step hook.
#include "save/file_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "errors/errors.h"

namespace zorvane {

// Owns the memory a file is read into and fills it in one pass, each piece going to the UTF-8
// check before progress is reported. Moving a buffer leaves its source empty, so one object
// releases the block. Separately, a process-wide hook hears of save steps.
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

void ByteBuffer::Grow(std::size_t used) {
  if (size_ > SIZE_MAX / 2) throw std::bad_alloc();
  // Allocated before anything changes, so a throw leaves this buffer as it was. An empty buffer
  // grows to 65536 bytes, one of 40000 to 80000.
  ByteBuffer grown(std::max<std::size_t>(2 * size_, std::size_t{1} << 16));
  std::memcpy(grown.data(), data_, std::min(used, size_));
  *this = std::move(grown);
}

FileContents::FileContents(const std::filesystem::path& path, const ReadProgress& progress,
                           Hold hold)
    : reader_(path, hold) {
  // Also keeps the cast below lossless where size_t is narrower than 64 bits.
  if (reader_.size() > SIZE_MAX / 2) throw CannotRewriteError(path, kOutOfMemory);
  const auto size = static_cast<std::size_t>(reader_.size());
  try {
    data_ = ByteBuffer(size);
  } catch (const std::bad_alloc&) {
    throw CannotRewriteError(path, kOutOfMemory);
  }
  if (progress) progress(0, size);
  Utf8Check check;
  for (std::size_t filled = 0; filled < size;) {
    const std::size_t got =
        reader_.Read({data_.data() + filled, std::min(size - filled, kReadPiece)});
    if (got == 0) break;  // cut short: Finish says so
    filled += got;
    // Passes all bytes from the start, since a character may straddle two pieces.
    check.Arrived(data_.data(), filled);
    if (progress) progress(filled, size);
  }
  // Comes before the final check: it throws for a file cut short, whose buffer tail was never
  // filled.
  reader_.Finish();
  first_invalid_ = check.Finish(data_.data(), size);
}

namespace {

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
