// --check: telling whether documents are already in the form a command produces.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "cli/command.h"
#include "rewrite/rewrite.h"

namespace zorvane {

/// Whether `bytes` are already the document `command` produces. Decoded form:
/// decoding gives the bytes back. Encoded form: encoding the decoded document
/// gives the bytes back; encoding alone cannot tell, as a second encode
/// escapes the ampersands of the first. Either form has a byte-order mark and
/// CR LF line ends. The rewrite is compared piece by piece as it is made:
/// besides `bytes`, the decoded form holds pieces only, the encoded form the
/// decoded document once. Throws RewriteError (kOpen) naming `name` when
/// `bytes` are not valid UTF-8.
bool IsInForm(std::string_view bytes, Command command, std::string_view name);

/// Checks the files in order, calling `report` for each one not in the form
/// `command` produces, and returns how many were reported. Writes nothing.
/// The first file that cannot be read, is not valid UTF-8 or does not fit in
/// memory ends the check with its RewriteError (kOpen).
std::size_t CheckFiles(std::span<const std::filesystem::path> paths, Command command,
                       const std::function<void(const std::filesystem::path&)>& report,
                       const RewriteProgress& progress = {});

}  // namespace zorvane
