#include "cli/check.h"

#include <cerrno>
#include <new>
#include <string>

#include "rewrite/errors.h"
#include "rewrite/file_io.h"

namespace zorvane {

bool IsInForm(std::string_view bytes, Command command, std::string_view name) {
  const std::string decoded = RewriteDocument(bytes, kDecodeNumericRefs, name);
  if (command == Command::kDecode) return decoded == bytes;
  return RewriteDocument(decoded, kEncodeNumericRefs, name) == bytes;
}

std::size_t CheckFiles(std::span<const std::filesystem::path> paths, Command command,
                       const std::function<void(const std::filesystem::path&)>& report,
                       const RewriteProgress& progress) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (progress) progress(RewriteStatus{i, paths.size(), &paths[i], 0, 0});
    bool in_form = true;
    try {
      const std::string bytes = ReadFileBytes(paths[i]);
      // Named as the rewrite names files in its messages.
      in_form = IsInForm(bytes, command, ShownPath(paths[i]));
    } catch (const std::bad_alloc&) {
      // As the rewrite says it of a file too large for memory.
      throw OpenError(paths[i], SystemErrorText(ENOMEM));
    }
    if (!in_form) {
      ++found;
      report(paths[i]);
    }
  }
  return found;
}

}  // namespace zorvane
