// The UTF-8 load on arbitrary bytes: validation agrees with the table of
// well-formed sequences; invalid UTF-8 is refused with its offset and leaves
// both the list and the file as they were; valid UTF-8 gives the lines the
// literal model cuts.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "codec/converter.h"
#include "codec/utf8.h"
#include "document/document_text.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/line_list.h"
#include "tests/reference_rewrite.h"

namespace zorvane::fuzz {
namespace {
namespace fs = std::filesystem;

// A new folder for each input, on a memory file system where there is one,
// removed again before the next: libFuzzer ends a run without running atexit
// handlers, so nothing may outlive an input.
class Folder {
 public:
  Folder() {
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zorvane-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() { fs::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t EntryCount(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// What Utf16ToUtf8 must make of any UTF-16: unpaired surrogates as U+FFFD.
std::u16string ReplaceUnpaired(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(c);
      out.push_back(text[++i]);
    } else {
      out.push_back(c >= 0xD800 && c <= 0xDFFF ? u'\uFFFD' : c);
    }
  }
  return out;
}

void CheckFile(std::string_view bytes, bool valid) {
  const Folder folder;
  const fs::path path = folder.path() / "doc.xml.php";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path paths[] = {path};
  try {
    RewriteFiles(paths, kEncodeNumericRefs);
    FUZZ_CHECK_BYTES(valid, bytes);
    FUZZ_CHECK_BYTES(ReadAll(path) == RewriteDocument(bytes, kEncodeNumericRefs, "x"), bytes);
  } catch (const RewriteError& e) {
    FUZZ_CHECK_BYTES(!valid, bytes, e.what());
    FUZZ_CHECK_BYTES(e.kind() == RewriteError::Kind::kOpen, bytes, e.what());
    FUZZ_CHECK_BYTES(ReadAll(path) == bytes, bytes, ReadAll(path));
  }
  FUZZ_CHECK_BYTES(EntryCount(folder.path()) == 1, bytes);
}

void Check(std::string_view bytes) {
  const auto model_bad = ModelFindInvalidUtf8(bytes);
  FUZZ_CHECK_BYTES(FindInvalidUtf8(bytes) == model_bad, bytes);
  FUZZ_CHECK_BYTES(WithScalarLevel([&] { return FindInvalidUtf8(bytes); }) == model_bad, bytes);
  ForEachVectorLevel(
      [&](SimdLevel) { FUZZ_CHECK_BYTES(FindInvalidUtf8(bytes) == model_bad, bytes); });

  std::string_view body = bytes;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  const auto bad = ModelFindInvalidUtf8(body);

  LineList list;
  list.SetUtf8Text("kept");
  try {
    list.SetBytes(bytes, "<fuzz>");
    FUZZ_CHECK_BYTES(!bad, bytes);
  } catch (const RewriteError& e) {
    FUZZ_CHECK_BYTES(bad.has_value(), bytes, e.what());
    const std::string message = e.what();
    const std::string offset = "バイト位置 " + std::to_string(*bad + (bytes.size() - body.size())) +
                               " から先は正しい UTF-8 ではありません。";
    FUZZ_CHECK_BYTES(e.kind() == RewriteError::Kind::kOpen, bytes, message);
    FUZZ_CHECK_BYTES(message.starts_with("ファイル <fuzz> は書き換えられません。"), bytes, message);
    // UTF-16's byte-order mark, never UTF-8, is named instead of its offset.
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    FUZZ_CHECK_BYTES(utf16 ? message.find("UTF-16 で保存されたファイルです") != std::string::npos
                           : message.ends_with(offset),
                     offset, message);
    FUZZ_CHECK_BYTES(list.Utf8Text() == "kept\r\n", list.Utf8Text());
  }

  if (!bad) {
    const std::u16string text = ModelUtf8ToUtf16(body);
    const std::vector<std::u16string> lines = testing::ReferenceLines(text);
    const std::u16string joined = testing::ReferenceJoin(lines);
    FUZZ_CHECK(list.Text() == joined, joined, list.Text());
    FUZZ_CHECK(list.Lines() == lines, joined);
    FUZZ_CHECK(list.Count() == lines.size(), joined);
    FUZZ_CHECK_BYTES(list.Bytes() == std::string(kByteOrderMark) + ModelUtf16ToUtf8(joined), bytes,
                     list.Bytes());
    FUZZ_CHECK(Utf8ToUtf16(body) == text, text, Utf8ToUtf16(body));
    FUZZ_CHECK_BYTES(Utf16ToUtf8(text) == body, body, Utf16ToUtf8(text));
  }

  // The bytes as UTF-16 units, unpaired surrogates included.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  const std::string utf8 = Utf16ToUtf8(units);
  FUZZ_CHECK_BYTES(!FindInvalidUtf8(utf8), utf8);
  FUZZ_CHECK(Utf8ToUtf16(utf8) == ReplaceUnpaired(units), units, Utf8ToUtf16(utf8));

  CheckFile(bytes, !bad);
}

}  // namespace
}  // namespace zorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvane::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
