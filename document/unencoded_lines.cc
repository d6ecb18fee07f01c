#include "document/unencoded_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvane {
namespace {

bool StopsInside(char c, bool high) {
  return c == '>' || c == ']' || c == '\n' || (high && static_cast<unsigned char>(c) >= 0x80);
}

// The bytes are looked at sixteen at a time (eight without SSE2): a
// section's content is long and the bytes that matter in it few, and every
// line end is counted.
#if defined(__SSE2__)

__m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

std::uint64_t CountLineFeeds(const char* s, std::size_t n) {
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t count = 0;
  std::size_t k = 0;
  while (k + 16 <= n) {
    // Counted in bytes for up to 255 blocks, then summed.
    __m128i counts = _mm_setzero_si128();
    const std::size_t end = k + 16 * std::min<std::size_t>((n - k) / 16, 255);
    for (; k < end; k += 16) counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(Load(s + k), lf));
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_extract_epi16(sums, 0) + _mm_extract_epi16(sums, 4));
  }
  for (; k < n; ++k) count += s[k] == '\n' ? 1 : 0;
  return count;
}

// Within a section: the first byte in [k, n) that may close it (">"), a "]",
// a LF, or, when `high`, a byte above 0x7F; n when there is none.
std::size_t FindInside(const char* s, std::size_t k, std::size_t n, bool high) {
  const __m128i close = _mm_set1_epi8('>');
  const __m128i bracket = _mm_set1_epi8(']');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; k + 16 <= n; k += 16) {
    const __m128i x = Load(s + k);
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, close), _mm_cmpeq_epi8(x, bracket)), _mm_cmpeq_epi8(x, lf));
    // The top bit of a byte is the byte's place in the mask.
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(stops) | (high ? _mm_movemask_epi8(x) : 0));
    if (mask != 0) return k + static_cast<std::size_t>(std::countr_zero(mask));
  }
  for (; k < n; ++k) {
    if (StopsInside(s[k], high)) return k;
  }
  return n;
}

#else

using Word = std::uint64_t;
constexpr bool kWordScan = std::endian::native == std::endian::little;
constexpr Word kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr Word kOnes = 0x0101010101010101ULL;

constexpr Word Repeated(char c) { return kOnes * static_cast<unsigned char>(c); }

// The top bit of each byte of `x` that is 0, and no other bit.
constexpr Word ZeroBytes(Word x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

Word Load(const char* p) {
  Word x = 0;
  std::memcpy(&x, p, sizeof x);
  return x;
}

std::uint64_t CountLineFeeds(const char* s, std::size_t n) {
  std::uint64_t count = 0;
  std::size_t k = 0;
  if constexpr (kWordScan) {
    for (; k + sizeof(Word) <= n; k += sizeof(Word)) {
      // One bit per LF, at the top of its byte: summed by a multiplication.
      count += (((ZeroBytes(Load(s + k) ^ Repeated('\n')) >> 7) * kOnes) >> 56);
    }
  }
  for (; k < n; ++k) count += s[k] == '\n' ? 1 : 0;
  return count;
}

// As the SSE2 form above.
std::size_t FindInside(const char* s, std::size_t k, std::size_t n, bool high) {
  if constexpr (kWordScan) {
    const Word high_bits = high ? ~kLow7 : 0;
    for (; k + sizeof(Word) <= n; k += sizeof(Word)) {
      const Word x = Load(s + k);
      const Word stops = ZeroBytes(x ^ Repeated('>')) | ZeroBytes(x ^ Repeated(']')) |
                         ZeroBytes(x ^ Repeated('\n')) | (x & high_bits);
      if (stops != 0) return k + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    }
  }
  for (; k < n; ++k) {
    if (StopsInside(s[k], high)) return k;
  }
  return n;
}

#endif

constexpr std::string_view kOpeningHead = "<![CDATA";  // before the opening's last "["

}  // namespace

char UnencodedLines::ByteAt(std::string_view piece, std::ptrdiff_t k) const {
  if (k >= 0) return piece[static_cast<std::size_t>(k)];
  return tail_[tail_.size() - static_cast<std::size_t>(-k)];
}

void UnencodedLines::CountLinesTo(std::string_view piece, std::size_t to) {
  line_ += CountLineFeeds(piece.data() + counted_, to - counted_);
  counted_ = to;
}

void UnencodedLines::Note(std::uint64_t line, UnencodedReason reason) {
  ++count_;
  if (lines_.size() < kNamedLines) lines_.push_back({line, reason});
  done_line_ = line;
}

void UnencodedLines::Feed(std::string_view piece) {
  const std::size_t n = piece.size();
  counted_ = 0;
  std::size_t k = 0;
  while (k < n) {
    if (!inside_) {
      // An opening is found by its last "[", which is rare outside it, and
      // the eight bytes before it, which may lie in the pieces before.
      const std::size_t bracket = piece.find('[', k);
      if (bracket == std::string_view::npos) break;
      k = bracket + 1;
      bool opening = true;
      for (std::size_t j = 0; j < kOpeningHead.size() && opening; ++j) {
        const auto at = static_cast<std::ptrdiff_t>(bracket - kOpeningHead.size() + j);
        opening = ByteAt(piece, at) == kOpeningHead[j];
      }
      if (!opening) continue;
      // Outside sections lines are counted a stretch at a time; inside, the
      // scan stops at each LF anyway and counts it.
      CountLinesTo(piece, bracket);
      inside_ = true;
      section_line_ = line_;
      bracket_ = false;
      continue;
    }
    // Bytes above 0x7F matter until the line is noted (or its note waits for
    // the line's end).
    const bool line_settled = pending_ || done_line_ == line_;
    const std::size_t at = FindInside(piece.data(), k, n, !line_settled);
    if (at >= n) break;
    k = at + 1;
    const char c = piece[at];
    if (c == ']') {
      bracket_ = true;
    } else if (c == '>') {
      const auto before = static_cast<std::ptrdiff_t>(at);
      if (ByteAt(piece, before - 1) != ']' || ByteAt(piece, before - 2) != ']') continue;
      // The opening ends in "[", so these two "]" lie inside the section.
      inside_ = false;
      counted_ = k;
      if (pending_) {
        pending_ = false;
        Note(line_, pending_reason_);
      }
    } else if (c == '\n') {
      if (pending_) {
        pending_ = false;
        Note(line_, UnencodedReason::kSpansLines);
      }
      bracket_ = false;
      ++line_;
      counted_ = k;
    } else {
      if (section_line_ < line_) {
        Note(line_, UnencodedReason::kSpansLines);
      } else {
        // Whether the section ends on this line is not known yet.
        pending_ = true;
        done_line_ = line_;
        pending_reason_ =
            bracket_ ? UnencodedReason::kAfterBracket : UnencodedReason::kLineSeparator;
      }
    }
  }
  if (inside_) {
    counted_ = n;  // no LF since counted_: the scan would have stopped there
  } else {
    CountLinesTo(piece, n);
  }
  // The last bytes, for an opening or closing that this piece cuts.
  if (n >= tail_.size()) {
    std::memcpy(tail_.data(), piece.data() + n - tail_.size(), tail_.size());
  } else {
    std::memmove(tail_.data(), tail_.data() + n, tail_.size() - n);
    std::memcpy(tail_.data() + tail_.size() - n, piece.data(), n);
  }
}

void UnencodedLines::Finish() {
  if (pending_) {
    pending_ = false;
    Note(line_, UnencodedReason::kSpansLines);
  }
  inside_ = false;
}

std::vector<std::string> UnencodedLines::Notices(std::string_view name) const {
  std::vector<std::string> notices;
  for (const UnencodedLine& line : lines_) {
    std::string notice(name);
    notice.append(":").append(std::to_string(line.number)).append(": ");
    notice.append(UnencodedReasonText(line.reason));
    notices.push_back(std::move(notice));
  }
  if (count_ > lines_.size()) {
    std::string notice(name);
    notice.append(": ほかに ").append(std::to_string(count_ - lines_.size()));
    notice.append(" 行で、CDATA セクションの中に ASCII でない文字が変換されずに残っています。");
    notices.push_back(std::move(notice));
  }
  return notices;
}

std::string_view UnencodedReasonText(UnencodedReason reason) {
  switch (reason) {
    case UnencodedReason::kAfterBracket:
      return "CDATA セクションの途中の「]」で変換が終わり、その後の ASCII "
             "でない文字が残っています。";
    case UnencodedReason::kSpansLines:
      return "CDATA セクションが複数の行にわたるため、ASCII でない文字が変換されずに残っています。";
    case UnencodedReason::kLineSeparator:
      return "CDATA セクションに行区切りとみなす文字 (VT、FF、U+0085、U+2028、U+2029) "
             "があるため、ASCII でない文字が変換されずに残っています。";
  }
  return {};
}

}  // namespace zorvane
