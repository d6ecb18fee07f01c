#include "save/content_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zorvane {
namespace {

std::uint64_t DigestInPieces(std::string_view bytes, std::size_t first, std::size_t rest) {
  ContentDigest digest;
  digest.Add(bytes.substr(0, first));
  for (std::size_t at = first; at < bytes.size(); at += rest) digest.Add(bytes.substr(at, rest));
  return digest.value();
}

// However the bytes are cut, the digest is the same; a change of one byte,
// an added zero byte or a swap of two words changes it.
TEST(ContentDigestTest, SameBytesSameDigestAnyChangeAnother) {
  std::mt19937 random(7);
  std::string bytes(1000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::uint64_t whole = DigestInPieces(bytes, bytes.size(), 1);
  for (std::size_t first : {0u, 1u, 7u, 8u, 9u, 500u})
    for (std::size_t rest : {1u, 3u, 8u, 13u, 64u})
      EXPECT_EQ(DigestInPieces(bytes, first, rest), whole);

  std::string flipped = bytes;
  flipped[517] ^= 1;
  std::string longer = bytes + '\0';
  std::string swapped = bytes.substr(8, 8) + bytes.substr(0, 8) + bytes.substr(16);
  for (const std::string* other : {&flipped, &longer, &swapped})
    EXPECT_NE(DigestInPieces(*other, other->size(), 1), whole);
  EXPECT_NE(DigestInPieces("", 0, 1), DigestInPieces(std::string(1, '\0'), 1, 1));
}

}  // namespace
}  // namespace zorvane
