// A slow, literal model of the rewrite, for checking the fast one against.
// It works on UTF-16 text and code points, as the rewrite is defined, and
// makes no attempt at speed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvane::testing {

/// Cuts text into lines at CR, LF and CR LF; a final line end adds no line.
std::vector<std::u16string> ReferenceLines(std::u16string_view text);

/// Every line followed by CR LF.
std::u16string ReferenceJoin(const std::vector<std::u16string>& lines);

/// The contents of the sections of `text`, as [begin, end) code-unit ranges,
/// found by trying every position in turn.
std::vector<std::pair<std::size_t, std::size_t>> ReferenceSections(std::u16string_view text);

/// The bytes a rewrite writes for a document whose bytes are `document`
/// (valid UTF-8, with or without a byte-order mark).
std::string ReferenceRewrite(std::string_view document,
                             std::u16string (*converter)(std::u16string_view));

}  // namespace zorvane::testing
