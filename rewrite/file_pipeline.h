// RewriteFiles with several files in flight: prepared at once on a pool of
// threads, put in place one after the other in list order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <stop_token>

#include "codec/converter.h"
#include "rewrite/file_rewrite.h"
#include "rewrite/rewrite.h"

namespace zorvane {

/// RewriteFiles (see there for the promises kept) on `jobs` threads (more
/// than 1), or on as many as can be started. Folders of renamed files are
/// added to `folders`. Returns false, having touched nothing, when no thread
/// can be started at all.
bool RewriteFilesInParallel(std::span<const std::filesystem::path> paths,
                            const Converter& converter, const RewriteProgress& progress,
                            std::stop_token stop, std::size_t jobs, FolderFlushes& folders);

}  // namespace zorvane
