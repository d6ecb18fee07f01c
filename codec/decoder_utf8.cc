#include <cstring>
#include <optional>

#include "codec/decoder.h"
#include "codec/ref_number.h"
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

bool IsHighSurrogate(std::int32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(std::int32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }
bool IsScalarValue(std::int32_t v) {
  return v >= 0 && v <= 0x10FFFF && !IsHighSurrogate(v) && !IsLowSurrogate(v);
}

// Decodes the reference at `at` (which holds '&'), appending what it gives and
// returning the index past it, or returns nullopt when it is not one.
std::optional<std::size_t> DecodeReference(std::string_view in, std::size_t at, std::string& out) {
  const std::string_view rest = in.substr(at);
  struct Named {
    std::string_view name;
    char value;
  };
  static constexpr Named kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  for (const auto& [name, value] : kNamed) {
    if (StartsWithIgnoringAsciiCase(rest, name)) {
      out.push_back(value);
      return at + name.size();
    }
  }
  const auto ref = ReadNumericRef(in, at);
  if (!ref) return std::nullopt;
  if (IsScalarValue(ref->value)) {
    if (ref->value != 0) AppendUtf8(static_cast<char32_t>(ref->value), out);
    return ref->end;
  }
  // A pair of surrogate references stands for the one character of the pair.
  if (IsHighSurrogate(ref->value) && ref->end > at + 2 && in[ref->end - 1] == ';') {
    const auto low = ReadNumericRef(in, ref->end);
    if (low && IsLowSurrogate(low->value)) {
      AppendUtf8(0x10000 + ((ref->value - 0xD800) << 10) + (low->value - 0xDC00), out);
      return low->end;
    }
  }
  return std::nullopt;
}

}  // namespace

void DecodeNumericRefsUtf8(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    const void* amp = std::memchr(in.data() + i, '&', in.size() - i);
    if (amp == nullptr) {
      out.append(in.data() + i, in.size() - i);
      return;
    }
    const std::size_t at = static_cast<const char*>(amp) - in.data();
    out.append(in.data() + i, at - i);
    if (const auto next = DecodeReference(in, at, out)) {
      i = *next;
    } else {
      out.push_back('&');
      i = at + 1;
    }
  }
}

}  // namespace zorvane
