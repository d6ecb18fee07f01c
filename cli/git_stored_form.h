// The form in which git stores a *.xml.php file: encoded, but never twice.
// git's clean filter and the pre-commit hook that encodes both rewrite with
// it, so that a file that is already encoded (pasted from the server, from
// an old branch, from a teammate without the filter) is stored as it is.
#pragma once

#include <string_view>

#include "codec/converter.h"

namespace zorvane {

/// Whether the CDATA content `content` (valid UTF-8) reads as already
/// encoded: nothing but ASCII, no '<', '>' or '"', and at least one '&',
/// every one of which starts a reference ("&...;", at most 12 bytes) that
/// decoding turns into a character ("&amp;", "&#x30AD;", "&#12461;").
/// Decoded text can read so only when it is ASCII and holds such references
/// as text, as "AT&amp;T" written out: it is then taken as encoded.
bool ReadsAsEncoded(std::string_view content);

/// Encodes each content, but keeps a content that ReadsAsEncoded as it
/// is. A content streamed in slices (longer than the rewrite's buffer) is
/// judged slice by slice, cut only outside references.
extern const Converter kStoredForm;

}  // namespace zorvane
