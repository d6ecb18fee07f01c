#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "codec/code_points.h"
#include "codec/decoder.h"
#include "codec/hex_digits.h"
#include "codec/ref_number.h"
#include "codec/scan_kernels.h"
#include "codec/utf8.h"

namespace zorvane {
namespace {

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    char c = text[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[k]) return false;
  }
  return true;
}

// The characters the number grammar can accept; any other one makes the
// number fail, so the scan for ";" can stop there. That keeps decoding linear
// on texts full of "&#" without ";".
bool MayBeInNumber(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
         c == 'X' || c == '$' || c == '+' || c == '-' || c == ' ';
}

struct NumericRef {
  std::int32_t value;
  std::size_t end;  // index just past the reference
};

// Reads the numeric reference whose "&#" stands at `at`: the digits run to the
// next ";" or the end of the text.
std::optional<NumericRef> ReadNumericRef(std::string_view in, std::size_t at) {
  if (at + 1 >= in.size() || in[at] != '&' || in[at + 1] != '#') return std::nullopt;
  std::size_t j = at + 2;
  while (j < in.size() && in[j] != ';') {
    if (!MayBeInNumber(in[j])) return std::nullopt;
    ++j;
  }
  const auto value = ParseRefNumber(in.substr(at + 2, j - at - 2));
  if (!value) return std::nullopt;
  return NumericRef{*value, j < in.size() ? j + 1 : j};
}

// The forms the encoder writes, and the usual decimal one: "&#x" + 1-6 hex
// digits + ";" or "&#" + 1-7 digits + ";" giving a scalar value other than 0.
// Returns the index past it, having written the character, or 0 when the
// reference is not of that form (the general reading then decides).
std::size_t DecodeCommonNumeric(std::string_view in, std::size_t at, char*& p) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t k = at + 2;
  std::int32_t value = 0;
  if (k < n && (s[k] == 'x' || s[k] == 'X')) {
    const std::size_t first = ++k;
    int digit;
    while (k < n && k - first < 6 && (digit = kHexValues[s[k]]) >= 0) {
      value = value * 16 + digit;
      ++k;
    }
    if (k == first) return 0;
  } else {
    const std::size_t first = k;
    while (k < n && k - first < 7 && s[k] >= '0' && s[k] <= '9') {
      value = value * 10 + (s[k] - '0');
      ++k;
    }
    if (k == first) return 0;
  }
  if (k >= n || s[k] != ';' || value == 0 || !IsScalarValue(value)) return 0;
  p = WriteUtf8(static_cast<char32_t>(value), p);
  return k + 1;
}

// Decodes the reference at `at` (which holds '&'), writing what it gives at
// `p` and returning the index past it, or returns nullopt when it is not one.
std::optional<std::size_t> DecodeReference(std::string_view in, std::size_t at, char*& p) {
  if (at + 1 < in.size() && in[at + 1] == '#') {
    if (const std::size_t end = DecodeCommonNumeric(in, at, p)) return end;
  }
  const std::string_view rest = in.substr(at);
  struct Named {
    std::string_view name;
    char value;
  };
  static constexpr Named kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  for (const auto& [name, value] : kNamed) {
    if (StartsWithIgnoringAsciiCase(rest, name)) {
      *p++ = value;
      return at + name.size();
    }
  }
  const auto ref = ReadNumericRef(in, at);
  if (!ref) return std::nullopt;
  if (IsScalarValue(ref->value)) {
    if (ref->value != 0) p = WriteUtf8(static_cast<char32_t>(ref->value), p);
    return ref->end;
  }
  // A pair of surrogate references stands for the one character of the pair.
  if (IsHighSurrogate(ref->value) && ref->end > at + 2 && in[ref->end - 1] == ';') {
    const auto low = ReadNumericRef(in, ref->end);
    if (low && IsLowSurrogate(low->value)) {
      p = WriteUtf8(0x10000 + ((ref->value - 0xD800) << 10) + (low->value - 0xDC00), p);
      return low->end;
    }
  }
  return std::nullopt;
}

}  // namespace

char* DecodeNumericRefsInto(std::string_view in, char* out, bool& line_end) {
  // Every reference is at least as long as what it gives, so decoding never
  // lengthens the text.
  char* p = out;
  const ScanKernels& scan = Scan();
  std::size_t i = 0;
  while ((i = scan.copy_to_ampersand(in.data(), i, in.size(), p)) < in.size()) {
    // CJK text is runs of the encoder's references, one right after another.
    // (They give characters from U+0800 on: never a line end.)
    i = scan.decode_hex_run(in.data(), i, in.size(), p);
    if (i >= in.size() || in[i] != '&') continue;
    char* const made = p;
    if (const auto next = DecodeReference(in, i, p)) {
      i = *next;
      if (p == made + 1 && (*made == '\r' || *made == '\n')) line_end = true;
    } else {
      *p++ = '&';
      ++i;
    }
  }
  return p;
}

void DecodeNumericRefsUtf8(std::string_view in, std::string& out) {
  bool line_end = false;
  AppendWritten(out, in.size(), [&](char* p) { return DecodeNumericRefsInto(in, p, line_end); });
}

}  // namespace zorvane

namespace zorvane {
namespace {

// Whether a whole reference, or a whole pair of surrogate references, ends
// just before `c`: decoding takes the same bytes for it, up to `c`, with or
// without what follows. Only references of a few bytes are looked for; longer
// ones (leading zeros) are not cut after.
bool ReferenceEndsBefore(std::string_view in, std::size_t c) {
  if (c == 0 || in[c - 1] != ';') return false;
  constexpr std::size_t kReach = 40;
  const std::size_t from = c > kReach ? c - kReach : 0;
  const std::string_view before = in.substr(from, c - from);
  // The last '&' (a reference), then the one before it (a pair). No '&'
  // stands inside a reference but a pair's low half, which makes no
  // character by itself: the decoder reaches the '&' that succeeds here with
  // or without the bytes after `c`.
  std::size_t found = before.size();
  for (int tries = 0; tries < 2 && found > 0; ++tries) {
    found = before.rfind('&', found - 1);
    if (found == std::string_view::npos) return false;
    const std::size_t at = from + found;
    char scratch[8];
    char* p = scratch;
    if (DecodeReference(in, at, p) != c) continue;
    // Not after a CR: the LF that may follow must stay in the same part, so
    // that the two are made one line end.
    if (p == scratch + 1 && scratch[0] == '\r') return false;
    p = scratch;
    return DecodeReference(in.substr(0, c), at, p) == c;
  }
  return false;
}

}  // namespace

std::size_t DecodeCutBefore(std::string_view in, std::size_t limit) {
  // The longest named reference, "&quot;", has six characters; so an '&'
  // within the seven bytes before a cut could start one that the cut parts.
  constexpr std::size_t kNamedReach = 7;
  limit = std::min(limit, in.size() - (in.empty() ? 0 : 1));
  // A cut is looked for only near the limit: far back it would make the
  // parts uneven, and a text with no cut there is decoded whole.
  const std::size_t lowest = limit > 256 ? limit - 256 : 1;
  // Where the run of characters a number may hold that ends at the candidate
  // starts: found once for all the candidates inside one run.
  std::size_t run_from = SIZE_MAX;
  for (std::size_t c = limit; c >= lowest && c > 0; --c) {
    const char next = in[c];
    const char last = in[c - 1];
    // Before an '&' only where a whole reference ends: references one right
    // after another are cut between two of them.
    if (next == '&') {
      if (ReferenceEndsBefore(in, c)) return c;
      continue;
    }
    // Not inside a character.
    if ((static_cast<unsigned char>(next) & 0xC0) == 0x80) continue;
    // Not inside the number of a reference: a run of characters a number may
    // hold is cut only when no "&#" starts it, so that a dump of hex digits
    // and spaces is cut as freely as any text. The scan back stops at the
    // start of `in`, where an earlier cut was made.
    if (MayBeInNumber(last)) {
      if (run_from == SIZE_MAX || run_from >= c) {
        run_from = c - 1;
        while (run_from > 0 && MayBeInNumber(in[run_from - 1])) --run_from;
      }
      if (run_from >= 2 && in[run_from - 2] == '&' && in[run_from - 1] == '#') continue;
    }
    const std::size_t from = c > kNamedReach ? c - kNamedReach : 0;
    if (in.substr(from, c - from).find('&') == std::string_view::npos) return c;
  }
  return 0;
}

}  // namespace zorvane

namespace zorvane {
namespace {

// A run of one byte longer than this is held as this many bytes and a count.
// In text that may still become a reference only leading blanks and zeros
// run so long (twelve significant digits are past any number's range), and
// how many of those there are changes neither whether the number reads nor
// its value.
constexpr std::size_t kRunKept = 12;

bool AllMayBeInNumber(std::string_view text) {
  return std::all_of(text.begin(), text.end(), MayBeInNumber);
}

// Whether `digits`, all of them characters a number may hold, are the start
// of some number: '0' fits wherever any digit does, and no later character
// mends text that neither reads as it stands nor with one more digit.
bool MayBecomeNumber(std::string_view digits) {
  if (ParseRefNumber(digits)) return true;
  std::string more(digits);
  more += '0';
  return ParseRefNumber(more).has_value();
}

// Whether the reference that starts `text` (with its '&'), the end of
// `text` being as far as the content is known, may still decode otherwise
// once more of the content follows: a name cut short, "&#" and the start of
// a number, or a whole reference to a high surrogate and what may begin the
// low one after it.
bool Undecided(std::string_view text) {
  for (const std::string_view name : {"&amp;", "&lt;", "&gt;", "&quot;"}) {
    if (text.size() < name.size() && StartsWithIgnoringAsciiCase(text, name.substr(0, text.size())))
      return true;
  }
  if (text.size() < 2 || text[1] != '#') return false;
  const std::size_t semicolon = text.find(';', 2);
  const std::string_view digits = text.substr(2, semicolon - std::min(semicolon, std::size_t{2}));
  if (!AllMayBeInNumber(digits)) return false;
  if (semicolon == std::string_view::npos) return MayBecomeNumber(digits);
  const auto value = ParseRefNumber(digits);
  if (!value || !IsHighSurrogate(*value)) return false;
  const std::string_view low = text.substr(semicolon + 1);
  if (low.empty() || low == "&") return true;
  return low.starts_with("&#") && low.find(';') == std::string_view::npos &&
         AllMayBeInNumber(low.substr(2)) && MayBecomeNumber(low.substr(2));
}

// Where the undecided text at the end of `in` starts (an '&'), or in.size().
// Only the last two references can be undecided: the last one, and the one
// before it when it is a high surrogate's that the last one may pair with.
std::size_t UndecidedTail(std::string_view in) {
  const std::size_t last = in.rfind('&');
  if (last == std::string_view::npos || !Undecided(in.substr(last))) return in.size();
  if (last > 0) {
    const std::size_t before = in.rfind('&', last - 1);
    if (before != std::string_view::npos && Undecided(in.substr(before))) return before;
  }
  return last;
}

}  // namespace

std::size_t DecodeCarry::Feed(std::string_view in, bool last, std::string& out) {
  const std::size_t until = out.size() + kOutputStep;
  std::size_t taken = 0;
  while (true) {
    Give(out, until);
    if (given_ < decided_.size()) return taken;
    std::string_view rest = in.substr(taken);
    if (!last) rest = rest.substr(0, WholeUtf8Prefix(rest));
    const bool long_run = std::any_of(held_.begin(), held_.end(),
                                      [](const Run& run) { return run.count > kRunKept; });
    if (!rest.empty() && !long_run) {
      // Held text as it stands goes before the new bytes, and all is read
      // at once, up to what the end leaves undecided.
      std::string joined;
      std::string_view text = rest;
      if (!held_.empty()) {
        joined = Held();
        joined += rest;
        text = joined;
        held_.clear();
      }
      const std::size_t tail = last ? text.size() : UndecidedTail(text);
      if (tail == text.size()) {
        DecodeNumericRefsUtf8(text, out);
      } else {
        // Decoded with the '&' that starts the tail, so that a number just
        // before it ends there as it does in the whole; that '&' gives '&',
        // which is taken back.
        DecodeNumericRefsUtf8(text.substr(0, tail + 1), out);
        out.pop_back();
        Hold(text.substr(tail));
      }
      taken += rest.size();
    } else if (!rest.empty()) {
      // A reference with a long run of blanks or zeros: held a character
      // (or a run) at a time until it is decided.
      taken += TakeOne(rest);
      Decide(/*at_end=*/false);
    } else if (last && !held_.empty()) {
      Decide(/*at_end=*/true);
    } else {
      return taken;
    }
  }
}

// Adds `text` to the held text.
void DecodeCarry::Hold(std::string_view text) {
  for (const char c : text) {
    if (!held_.empty() && held_.back().c == c) {
      ++held_.back().count;
    } else {
      held_.push_back({c, 1});
    }
  }
}

// Holds the first character of `in` (whole characters), or all of the run
// that continues a long run the held text ends with, which decides nothing;
// returns the bytes taken.
std::size_t DecodeCarry::TakeOne(std::string_view in) {
  if (held_.back().count >= kRunKept && in.front() == held_.back().c) {
    const std::size_t run = std::min(in.find_first_not_of(in.front()), in.size());
    held_.back().count += run;
    return run;
  }
  const auto lead = static_cast<unsigned char>(in.front());
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  Hold(in.substr(0, length));
  return length;
}

// The held text with each long run kept short.
std::string DecodeCarry::Held() const {
  std::string text;
  for (const Run& run : held_) text.append(std::min<std::uint64_t>(run.count, kRunKept), run.c);
  return text;
}

// Decides the references the held text starts with, as far as it can
// (at the content's end, all of them).
void DecodeCarry::Decide(bool at_end) {
  while (!held_.empty()) {
    const std::string text = Held();
    if (!at_end && Undecided(text)) return;
    char made[8];
    char* p = made;
    if (const auto end = DecodeReference(text, 0, p)) {
      for (const char* q = made; q < p; ++q) decided_.push_back({*q, 1});
      MoveOut(*end, /*as_text=*/false);
    } else {
      // Not a reference: the '&' and the text up to the next one stay.
      MoveOut(std::min(text.find('&', 1), text.size()), /*as_text=*/true);
    }
  }
}

// Removes the first `kept` bytes of the held text as Held gives it, moving
// the bytes they stand for to the decided ones `as_text`, or dropping them.
void DecodeCarry::MoveOut(std::size_t kept, bool as_text) {
  std::size_t runs = 0;
  for (; runs < held_.size() && kept > 0; ++runs) {
    Run& run = held_[runs];
    const std::size_t shown = std::min<std::uint64_t>(run.count, kRunKept);
    if (kept < shown) {
      // Part of a short run: the rest stays held.
      if (as_text) decided_.push_back({run.c, kept});
      run.count -= kept;
      break;
    }
    if (as_text) decided_.push_back(run);
    kept -= shown;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(runs));
}

// Appends decided bytes to `out` until it is `until` bytes long.
void DecodeCarry::Give(std::string& out, std::size_t until) {
  for (; given_ < decided_.size(); ++given_) {
    Run& run = decided_[given_];
    const std::size_t room = until > out.size() ? until - out.size() : 0;
    const std::size_t now = std::min<std::uint64_t>(run.count, room);
    out.append(now, run.c);
    run.count -= now;
    if (run.count > 0) return;
  }
  decided_.clear();
  given_ = 0;
}

}  // namespace zorvane
