#include "cli/check.h"

#include <cerrno>
#include <new>
#include <string>

#include "rewrite/errors.h"
#include "rewrite/file_io.h"

namespace zorvane {

namespace {

struct Differs {};

// Whether rewriting `bytes` gives `expected`, compared piece by piece as the
// rewrite makes them, so that the rewrite is never held whole and the first
// difference ends the comparison.
bool RewritesTo(std::string_view bytes, const Converter& converter, std::string_view name,
                std::string_view expected) {
  std::size_t at = 0;
  try {
    RewriteDocumentTo(bytes, converter, name, [&](std::string_view piece) {
      if (expected.substr(at, piece.size()) != piece) throw Differs{};
      at += piece.size();
    });
  } catch (const Differs&) {
    return false;
  }
  return at == expected.size();
}

}  // namespace

bool IsInForm(std::string_view bytes, Command command, std::string_view name) {
  if (command == Command::kDecode) return RewritesTo(bytes, kDecodeNumericRefs, name, bytes);
  // The decoded document is held whole: its sections can differ from those
  // of `bytes` (a decoded "]" ends one), so it is searched as a whole.
  const std::string decoded = RewriteDocument(bytes, kDecodeNumericRefs, name);
  return RewritesTo(decoded, kEncodeNumericRefs, name, bytes);
}

std::size_t CheckFiles(std::span<const std::filesystem::path> paths, Command command,
                       const std::function<void(const std::filesystem::path&)>& report,
                       const RewriteProgress& progress) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (progress) progress(RewriteStatus{i, paths.size(), &paths[i], 0, 0});
    bool in_form = true;
    try {
      const FileContents contents(paths[i]);
      // Named as the rewrite names files in its messages.
      in_form = IsInForm(contents.bytes(), command, ShownPath(paths[i]));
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
