// A digest of a file's bytes, for file systems whose times cannot show a change.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zorvane {

/// A 64-bit digest of bytes fed in pieces of any size: the same bytes give
/// the same value however they are cut. It tells whether a file's contents
/// changed where its stamps are too coarse to; not for adversaries, as
/// another program's edit differs from the bytes read by chance alone.
class ContentDigest {
 public:
  void Add(std::string_view bytes) {
    length_ += bytes.size();
    std::size_t at = 0;
    while (filled_ != 0 && at < bytes.size()) Take(bytes[at++]);
    for (; at + 8 <= bytes.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      Mix(word);
    }
    while (at < bytes.size()) Take(bytes[at++]);
  }

  std::uint64_t value() const {
    ContentDigest end = *this;
    if (end.filled_ != 0) end.Mix(end.word_);
    end.Mix(length_);
    return end.state_;
  }

 private:
  // Byte by byte, in the order a word takes them above (little-endian).
  void Take(char c) {
    word_ |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * filled_);
    if (++filled_ == 8) Mix(word_);
  }
  void Mix(std::uint64_t word) {
    state_ = (std::rotl(state_ ^ word, 29) + word) * 0x9E3779B97F4A7C15ULL;
    word_ = 0;
    filled_ = 0;
  }

  std::uint64_t state_ = 0x6A09E667F3BCC909ULL;
  std::uint64_t word_ = 0;
  std::uint64_t length_ = 0;
  int filled_ = 0;
};

}  // namespace zorvane
