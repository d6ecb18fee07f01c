// Which dropped files a button takes.
#pragma once

#include <filesystem>
#include <vector>

namespace zorvane {

/// Whether `path` names an existing regular file (or a link to one) whose
/// name ends in ".xml.php", in any letter case, as the file dialog offers.
bool IsDocumentFile(const std::filesystem::path& path);

/// A drop is taken whole or not at all: all of `paths`, in their order, when
/// there is at least one and every one is a document file; otherwise none, so
/// that a drop mixing in anything else rewrites nothing.
std::vector<std::filesystem::path> AcceptedDrop(const std::vector<std::filesystem::path>& paths);

}  // namespace zorvane
