// The x86-64 vector forms of the scanning kernels: SSE2, which every x86-64
// processor has, and AVX2, chosen at run time. The kernels are written once
// in scan_kernels_x86.inc over a few vector operations, and compiled twice
// here, once per width, the AVX2 functions with the target attribute so that
// no other code is built for AVX2.
#include "codec/scan_kernels.h"
#include "codec/utf8.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZORVANE_X86_KERNELS 1
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#endif

namespace zorvane {

#if defined(ZORVANE_X86_KERNELS)
namespace {

inline unsigned LowestBit(std::uint32_t mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }

namespace sse2 {

#define ZORVANE_TARGET
using V = __m128i;
constexpr std::size_t kWidth = 16;

inline V Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store(char* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline V Splat(int c) { return _mm_set1_epi8(static_cast<char>(c)); }
inline V Splat32(std::uint32_t c) { return _mm_set1_epi32(static_cast<int>(c)); }
inline V Eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V Eq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
inline V GtSigned(V a, V b) { return _mm_cmpgt_epi8(a, b); }
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
inline V Xor(V a, V b) { return _mm_xor_si128(a, b); }
inline V Add8(V a, V b) { return _mm_add_epi8(a, b); }
inline V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
[[maybe_unused]] inline V GtSigned32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
template <int kBits>
inline V ShiftLeft64(V v) {
  return _mm_slli_epi64(v, kBits);
}
// SSE2 has no byte shuffle: the three UTF-8 bytes of each 64-bit lane are
// written one lane at a time instead, and hex digits are told by comparisons
// (Shuffle, MulAddBytes and MulAddWords are never called).
constexpr bool kPacksLanes = false;
[[maybe_unused]] inline void StoreLaneTriples(char* /*p*/, V /*v*/) {}
constexpr bool kShuffles = false;
[[maybe_unused]] inline V Table(std::uint64_t /*low*/, std::uint64_t /*high*/) { return V{}; }
[[maybe_unused]] inline V Shuffle(V /*table*/, V /*index*/) { return V{}; }
[[maybe_unused]] inline V MulAddBytes(V /*a*/, V /*b*/) { return V{}; }
[[maybe_unused]] inline V MulAddWords(V /*a*/, V /*b*/) { return V{}; }
inline V Splat64(std::uint64_t c) { return _mm_set1_epi64x(static_cast<long long>(c)); }
template <int kBits>
inline V ShiftRight64(V v) {
  return _mm_srli_epi64(v, kBits);
}
inline V SubSatUnsigned(V a, V b) { return _mm_subs_epu8(a, b); }
inline V Zero() { return _mm_setzero_si128(); }
inline std::uint32_t Mask(V v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
template <int kBits>
inline V ShiftLeft32(V v) {
  return _mm_slli_epi32(v, kBits);
}
template <int kBits>
inline V ShiftRight32(V v) {
  return _mm_srli_epi32(v, kBits);
}
template <int kBytes>
inline V ShiftBytesDown(V v) {
  return _mm_srli_si128(v, kBytes);
}
inline V UnpackLow32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
inline V UnpackHigh32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
inline V UnpackLow64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
// Four characters of three bytes, 12 bytes, read as 16.
constexpr std::size_t kWideChars = 4;
constexpr std::size_t kWideReach = 16;
inline V LoadWide(const char* p) { return Load(p); }
// Stores the references of the characters in lane order: `low` holds those
// of characters 0 and 1, `high` of 2 and 3.
inline void StoreWide(char* p, V low, V high) {
  Store(p, low);
  Store(p + 16, high);
}

#include "codec/scan_kernels_x86.inc"
#undef ZORVANE_TARGET

}  // namespace sse2

namespace avx2 {

#define ZORVANE_TARGET __attribute__((target("avx2")))
using V = __m256i;
constexpr std::size_t kWidth = 32;

ZORVANE_TARGET inline V Load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
}
ZORVANE_TARGET inline void Store(char* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
ZORVANE_TARGET inline V Splat(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
ZORVANE_TARGET inline V Splat32(std::uint32_t c) { return _mm256_set1_epi32(static_cast<int>(c)); }
ZORVANE_TARGET inline V Eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
ZORVANE_TARGET inline V Eq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
ZORVANE_TARGET inline V GtSigned(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
ZORVANE_TARGET inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
ZORVANE_TARGET inline V And(V a, V b) { return _mm256_and_si256(a, b); }
ZORVANE_TARGET inline V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
ZORVANE_TARGET inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
ZORVANE_TARGET inline V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
ZORVANE_TARGET inline V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
ZORVANE_TARGET inline V GtSigned32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
template <int kBits>
ZORVANE_TARGET inline V ShiftLeft64(V v) {
  return _mm256_slli_epi64(v, kBits);
}
// Writes bytes 0-2 of each 64-bit lane of `v`, 12 bytes, as 14.
constexpr bool kPacksLanes = true;
ZORVANE_TARGET inline void StoreLaneTriples(char* p, V v) {
  const V packed = _mm256_shuffle_epi8(
      v, _mm256_setr_epi8(0, 1, 2, 8, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 8, 9,
                          10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 6), _mm256_extracti128_si256(packed, 1));
}
ZORVANE_TARGET inline V Splat64(std::uint64_t c) {
  return _mm256_set1_epi64x(static_cast<long long>(c));
}
// Byte shuffles and multiply-adds, within each 128-bit half.
constexpr bool kShuffles = true;
// A table of 16 bytes (bytes 0-7 from `low`, 8-15 from `high`) in each half.
ZORVANE_TARGET inline V Table(std::uint64_t low, std::uint64_t high) {
  return _mm256_broadcastsi128_si256(
      _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)));
}
// Each byte of `table` at the index in the low four bits of `index`'s byte
// (zero where its top bit is set).
ZORVANE_TARGET inline V Shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
// Each 16 bits: the sum of the products of the unsigned bytes of `a` and the
// signed bytes of `b`.
ZORVANE_TARGET inline V MulAddBytes(V a, V b) { return _mm256_maddubs_epi16(a, b); }
// Each 32 bits: the sum of the products of the signed 16-bit halves.
ZORVANE_TARGET inline V MulAddWords(V a, V b) { return _mm256_madd_epi16(a, b); }
template <int kBits>
ZORVANE_TARGET inline V ShiftRight64(V v) {
  return _mm256_srli_epi64(v, kBits);
}
ZORVANE_TARGET inline V SubSatUnsigned(V a, V b) { return _mm256_subs_epu8(a, b); }
ZORVANE_TARGET inline V Zero() { return _mm256_setzero_si256(); }
ZORVANE_TARGET inline std::uint32_t Mask(V v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}
template <int kBits>
ZORVANE_TARGET inline V ShiftLeft32(V v) {
  return _mm256_slli_epi32(v, kBits);
}
template <int kBits>
ZORVANE_TARGET inline V ShiftRight32(V v) {
  return _mm256_srli_epi32(v, kBits);
}
// Within each 128-bit half, as all the shuffles below.
template <int kBytes>
ZORVANE_TARGET inline V ShiftBytesDown(V v) {
  return _mm256_srli_si256(v, kBytes);
}
ZORVANE_TARGET inline V UnpackLow32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
ZORVANE_TARGET inline V UnpackHigh32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
ZORVANE_TARGET inline V UnpackLow64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
// Eight characters, 24 bytes: characters 0-3 in the low half and 4-7 in the
// high one, each half read as 16 bytes.
constexpr std::size_t kWideChars = 8;
constexpr std::size_t kWideReach = 28;
ZORVANE_TARGET inline V LoadWide(const char* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
// `low` holds characters 0, 1 | 4, 5 and `high` 2, 3 | 6, 7.
ZORVANE_TARGET inline void StoreWide(char* p, V low, V high) {
  Store(p, _mm256_permute2x128_si256(low, high, 0x20));
  Store(p + 32, _mm256_permute2x128_si256(low, high, 0x31));
}

#include "codec/scan_kernels_x86.inc"
#undef ZORVANE_TARGET

}  // namespace avx2

const ScanKernels kSse2Kernels{&sse2::FindInvalidUtf8,    &sse2::FindByte,    &sse2::FindCrOrLf,
                               &sse2::FindTerminatorLead, &sse2::CopyKept,    &sse2::EncodeWideRun,
                               &sse2::CopyToAmpersand,    &sse2::DecodeHexRun};
[[maybe_unused]] const ScanKernels kAvx2Kernels{
    &avx2::FindInvalidUtf8, &avx2::FindByte,      &avx2::FindCrOrLf,      &avx2::FindTerminatorLead,
    &avx2::CopyKept,        &avx2::EncodeWideRun, &avx2::CopyToAmpersand, &avx2::DecodeHexRun};

}  // namespace

const ScanKernels* X86ScanKernels(SimdLevel level) {
  if (level == SimdLevel::kSse2) return &kSse2Kernels;
  // On Windows GCC cannot align the stack to the 32 bytes that spilled AVX
  // registers need; this file is assembled there with every aligned vector
  // move made unaligned (codec/CMakeLists.txt), so a spill never faults.
  if (level == SimdLevel::kAvx2 && __builtin_cpu_supports("avx2")) return &kAvx2Kernels;
  return nullptr;
}

#else

const ScanKernels* X86ScanKernels(SimdLevel /*level*/) { return nullptr; }

#endif

}  // namespace zorvane
