// The rewrite command: convert every CDATA content of each file in place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "codec/converter.h"
#include "rewrite/line_list.h"

namespace zorvane {

/// Replaces the content of every section of the list's text (found once, in
/// the text as it stands) with what `converter` makes of it, each at its own
/// place. Line ends that the converter puts into a content become line ends
/// of the list. Linear in the size of the text plus the output.
void RewriteText(LineList& list, const Converter& converter);

/// Rewrites a document held in memory: SetBytes, RewriteText, Bytes.
/// Throws RewriteError (kOpen) naming `name` when `bytes` is not valid UTF-8.
std::string RewriteDocument(std::string_view bytes, const Converter& converter,
                            std::string_view name);

/// Receives a rewritten document's bytes piece by piece, in order.
using ByteSink = std::function<void(std::string_view)>;

/// RewriteDocument handing its bytes to `sink` in pieces as they are made,
/// instead of returning them, so a large document never has to be held
/// twice. The bytes are checked whole first: a document that is not valid
/// UTF-8 throws before any piece reaches the sink. Exceptions from the sink
/// propagate.
void RewriteDocumentTo(std::string_view bytes, const Converter& converter, std::string_view name,
                       const ByteSink& sink);

/// Called before each file with its index in the list (from 0), the number of
/// files and its path.
using RewriteProgress =
    std::function<void(std::size_t index, std::size_t count, const std::filesystem::path&)>;

/// Rewrites the files in list order, each loaded, rewritten and saved in
/// place, even when it holds no section. The first RewriteError ends the
/// command and propagates: files before it stay rewritten, it and the files
/// after it are untouched.
void RewriteFiles(std::span<const std::filesystem::path> paths, const Converter& converter,
                  const RewriteProgress& progress = {});

}  // namespace zorvane
