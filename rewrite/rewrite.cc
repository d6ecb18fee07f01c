#include "rewrite/rewrite.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "rewrite/errors.h"
#include "rewrite/section_search.h"

namespace zorvane {
namespace {

bool HasLineEnd(std::string_view text) {
  return std::memchr(text.data(), '\n', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

}  // namespace

void RewriteText(LineList& list, const Converter& converter) {
  const std::string_view text = list.Utf8Text();
  const std::vector<Section> sections = FindSections(text);
  std::string out;
  // Encoding typically doubles non-ASCII contents; one reservation avoids
  // most regrowth without overcommitting much on ASCII files.
  out.reserve(text.size() + text.size() / 2);
  std::string scratch;
  std::size_t copied = 0;
  for (const Section& section : sections) {
    out.append(text.data() + copied, section.begin - copied);
    const std::size_t mark = out.size();
    converter.Convert(text.substr(section.begin, section.end - section.begin), out);
    // Line ends that the converter makes become line ends of the list.
    if (HasLineEnd(std::string_view(out).substr(mark))) {
      scratch.assign(out, mark);
      out.resize(mark);
      AppendWithCrLf(scratch, out);
    }
    copied = section.end;
  }
  out.append(text.data() + copied, text.size() - copied);
  list.AdoptNormalizedUtf8(std::move(out));
}

std::string RewriteDocument(std::string_view bytes, const Converter& converter,
                            std::string_view name) {
  LineList list;
  list.SetBytes(bytes, name);
  RewriteText(list, converter);
  return list.Bytes();
}

void RewriteFiles(std::span<const std::filesystem::path> paths, const Converter& converter,
                  const RewriteProgress& progress) {
  LineList list;
  const std::size_t count = paths.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (progress) progress(i, count, paths[i]);
    try {
      list.Load(paths[i]);
      RewriteText(list, converter);
    } catch (const std::bad_alloc&) {
      // A file too large for memory cannot be read as a whole: say so, like
      // any file that cannot be read, rather than end with a bare bad_alloc.
      throw OpenError(paths[i], SystemErrorText(ENOMEM));
    }
    list.Save(paths[i]);
  }
}

}  // namespace zorvane
