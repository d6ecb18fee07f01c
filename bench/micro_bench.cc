// Micro-benchmarks of the rewrite's stages, each reporting bytes per second
// of its input. Inputs are generated here with a fixed seed, so runs compare.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "codec/converter.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/scan_kernels.h"
#include "codec/simd_level.h"
#include "codec/utf8.h"
#include "document/document_text.h"
#include "document/section_search.h"
#include "rewrite/rewrite.h"
#include "save/file_io.h"

namespace {

using zorvane::AppendUtf8;

// MakeContents seeds its generator with this value and MakeDocument with the next one, so the two
// inputs draw different text. Changing it changes both, and results from before and after no
// longer compare.
constexpr std::uint32_t kSeed = 20261215;
// A lower bound, as the generators test the size before each content or line they add: the text
// passes 4,194,304 bytes by less than one content.
constexpr std::size_t kContentBytes = 4 << 20;
constexpr std::size_t kDocumentBytes = 8 << 20;

// One CDATA content in the mix of a language file: mostly Japanese, the rest
// ASCII or ASCII mixed with emoji, accented letters and the four specials.
void AppendContent(std::mt19937& rng, std::string& out) {
  std::uniform_int_distribution<int> length(4, 60);
  std::uniform_int_distribution<int> percent(0, 99);
  // Drawn once, so it fixes the mix of the whole content: 0 to 59 Japanese, 60 to 79 ASCII, 80 to
  // 99 mixed. `pick` is drawn afresh for each character. The length counts characters, not bytes:
  // 60 kanji take 180 bytes.
  const int kind = percent(rng);
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    const int pick = percent(rng);
    if (kind < 60) {
      if (pick < 45) {
        // The remainder is at most 0x55, so this gives U+3041 to U+3096, each three bytes in
        // UTF-8.
        AppendUtf8(0x3041 + rng() % 0x56, out);  // hiragana
      } else if (pick < 85) {
        AppendUtf8(0x4E00 + rng() % 0x5000, out);  // kanji
      } else if (pick < 92) {
        AppendUtf8(0x30A1 + rng() % 0x5A, out);  // katakana
      } else {
        out += static_cast<char>('a' + rng() % 26);
      }
    } else if (kind < 80) {
      out += pick < 15 ? ' ' : static_cast<char>('a' + rng() % 26);
    } else if (pick < 5) {
      // U+1F600 to U+1F64F, the only characters made here that take four bytes in UTF-8.
      AppendUtf8(0x1F600 + rng() % 0x50, out);  // emoji
    } else if (pick < 15) {
      AppendUtf8(0xC0 + rng() % 0x40, out);  // accented Latin
    } else if (pick < 20) {
      // The index is 0 to 3, so the literal's closing NUL is never picked. No branch makes a
      // square bracket, so a content cannot end the CDATA section that MakeDocument puts around
      // it.
      out += "\"&<>"[rng() % 4];
    } else {
      out += pick < 30 ? ' ' : static_cast<char>('a' + rng() % 26);
    }
  }
}

std::string MakeContents(std::size_t size) {
  std::mt19937 rng(kSeed);
  std::string out;
  while (out.size() < size) AppendContent(rng, out);
  return out;
}

std::string MakeDocument(std::size_t size) {
  std::mt19937 rng(kSeed + 1);
  // The byte-order mark and CR LF line ends are the form the rewrite produces, so NormalizeCrLf
  // measures text whose line ends are already right.
  std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<resources>\r\n";
  for (std::size_t line = 0; out.size() < size; ++line) {
    out += "  <string name=\"key_" + std::to_string(line) + "\"><![CDATA[";
    AppendContent(rng, out);
    out += "]]></string>\r\n";
  }
  out += "</resources>\r\n";
  return out;
}

const std::string& Contents() {
  // Built on the first call and shared by every later one. The benchmarks take the reference
  // before their timed loop starts, so generating the text is not measured.
  static const std::string contents = MakeContents(kContentBytes);
  return contents;
}

const std::string& EncodedContents() {
  static const std::string encoded = [] {
    std::string out;
    zorvane::EncodeNumericRefsUtf8(Contents(), out);
    return out;
  }();
  return encoded;
}

const std::string& Document() {
  static const std::string document = MakeDocument(kDocumentBytes);
  return document;
}

const std::string& EncodedDocument() {
  // Made by the rewrite itself, so the decode benchmarks read exactly what encoding Document()
  // gives.
  static const std::string encoded =
      zorvane::RewriteDocument(Document(), zorvane::kEncodeNumericRefs, "bench");
  return encoded;
}

// A converter's UTF-8 form written into one buffer, as the rewrite does:
// the conversion alone, with no zero-filled space.
void Convert(benchmark::State& state, const zorvane::Converter& converter, const std::string& in) {
  // Sized for the worst case, `max_growth` output bytes for each input byte, and allocated once
  // before the loop so that iterations do not pay for it.
  const auto out = std::make_unique_for_overwrite<char[]>(converter.max_growth * in.size());
  for (auto _ : state) {
    // Declared inside the loop so that each iteration starts from the same state, whatever the one
    // before ended with.
    bool line_end = false;
    benchmark::DoNotOptimize(converter.utf8(in, out.get(), line_end));
  }
  // Counts input bytes, not output: Decode's rate is over the encoded text and Encode's over the
  // plain text, so the two rates do not share a base.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void Encode(benchmark::State& state) { Convert(state, zorvane::kEncodeNumericRefs, Contents()); }
BENCHMARK(Encode)->Name("EncodeNumericRefsInto")->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state) {
  Convert(state, zorvane::kDecodeNumericRefs, EncodedContents());
}
BENCHMARK(Decode)->Name("DecodeNumericRefsInto")->Unit(benchmark::kMillisecond);

void Search(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto sections = zorvane::FindSections(text);
    benchmark::DoNotOptimize(sections.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Appends whole units only, then the tail: "CDATA[" fits 1,398,101 times into 8,388,608 bytes,
// giving 8,388,606. `unit` must not be empty, or the loop would never reach its end.
std::string Repeated(std::string_view unit, std::size_t size, std::string_view tail) {
  std::string out;
  out.reserve(size + tail.size());
  while (out.size() + unit.size() <= size) out += unit;
  out += tail;
  return out;
}

void SearchDocument(benchmark::State& state) { Search(state, Document()); }
BENCHMARK(SearchDocument)->Name("FindSections/document")->Unit(benchmark::kMillisecond);

void SearchOpeningsUnclosed(benchmark::State& state) {
  // Over a million openings and no closing bracket: a search that scanned to the end of the text
  // from each opening would take quadratic time here.
  static const std::string text = Repeated("CDATA[", kDocumentBytes, "");
  Search(state, text);
}
BENCHMARK(SearchOpeningsUnclosed)
    ->Name("FindSections/CDATA[-unclosed")
    ->Unit(benchmark::kMillisecond);

void SearchOpeningsClosedOnce(benchmark::State& state) {
  // The single "]" is the last byte, so a closing bracket does exist, but far from nearly every
  // opening. Looking for it afresh from each one would again be quadratic.
  static const std::string text = Repeated("CDATA[x", kDocumentBytes, "]");
  Search(state, text);
}
BENCHMARK(SearchOpeningsClosedOnce)
    ->Name("FindSections/CDATA[x-closed-once")
    ->Unit(benchmark::kMillisecond);

// Checking a document's bytes and making its line ends CR LF, as the rewrite
// does outside the sections.
void Normalize(benchmark::State& state, const std::string& bytes) {
  std::string out;
  // Leaves room for one added CR per 16 bytes, enough for the LF text, whose lines are longer than
  // that on average. Clearing the string keeps its space, so iterations do not allocate again.
  out.reserve(bytes.size() + bytes.size() / 16);
  for (auto _ : state) {
    out.clear();
    zorvane::AppendWithCrLf(zorvane::DocumentText(bytes, "bench"), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void NormalizeCrLf(benchmark::State& state) { Normalize(state, Document()); }
BENCHMARK(NormalizeCrLf)->Name("DocumentText+AppendWithCrLf")->Unit(benchmark::kMillisecond);

// LF-ended text, whose every line end has to be rewritten.
void NormalizeLf(benchmark::State& state) {
  static const std::string bytes = [] {
    std::string out;
    // The generated contents hold no CR, so dropping them all changes line ends only.
    for (char c : Document())
      if (c != '\r') out += c;
    return out;
  }();
  Normalize(state, bytes);
}
BENCHMARK(NormalizeLf)->Name("DocumentText+AppendWithCrLf/LF")->Unit(benchmark::kMillisecond);

void Save(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The random suffix keeps benchmark runs going on at the same time out of each other's folder.
  const fs::path folder =
      fs::temp_directory_path() / ("zorvane-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const fs::path path = folder / "save.xml.php";
  const std::string& body = Document();
  for (auto _ : state) {
    // A new replacement for each iteration, so the measured time covers its whole life, from
    // opening to commit.
    zorvane::FileReplacement replacement(path);
    replacement.Write("\xEF\xBB\xBF");
    replacement.Write(body);
    replacement.Commit();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  fs::remove_all(folder);
}
// Wall-clock time, because waiting for the disk uses no CPU time and would be missing from the
// rate.
BENCHMARK(Save)->Name("FileReplacement")->Unit(benchmark::kMillisecond)->UseRealTime();

void Rewrite(benchmark::State& state, const zorvane::Converter& converter,
             const std::string& document) {
  for (auto _ : state) {
    // The string is made and destroyed inside the loop, so its allocation is part of the result;
    // Stream measures the rewrite without it.
    std::string out = zorvane::RewriteDocument(document, converter, "bench");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void RewriteEncode(benchmark::State& state) {
  Rewrite(state, zorvane::kEncodeNumericRefs, Document());
}
BENCHMARK(RewriteEncode)->Name("RewriteDocument/encode")->Unit(benchmark::kMillisecond);

void RewriteDecode(benchmark::State& state) {
  Rewrite(state, zorvane::kDecodeNumericRefs, EncodedDocument());
}
BENCHMARK(RewriteDecode)->Name("RewriteDocument/decode")->Unit(benchmark::kMillisecond);

// The same, streamed to a sink that drops the pieces: the rewrite's own cost,
// without the page faults of a fresh output string every iteration.
void Stream(benchmark::State& state, const zorvane::Converter& converter,
            const std::string& document) {
  std::size_t written = 0;
  const zorvane::ByteSink sink = [&](std::string_view piece) { written += piece.size(); };
  for (auto _ : state) zorvane::RewriteDocumentTo(document, converter, "bench", sink);
  // The sum runs over all iterations; using it here keeps the compiler from dropping the sink's
  // work.
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}

void StreamEncode(benchmark::State& state) {
  Stream(state, zorvane::kEncodeNumericRefs, Document());
}
BENCHMARK(StreamEncode)->Name("RewriteDocumentTo/encode")->Unit(benchmark::kMillisecond);

void StreamDecode(benchmark::State& state) {
  Stream(state, zorvane::kDecodeNumericRefs, EncodedDocument());
}
BENCHMARK(StreamDecode)->Name("RewriteDocumentTo/decode")->Unit(benchmark::kMillisecond);

// The stages that use the scanning kernels, once per form of the kernels
// this machine runs, registered in main as "<stage>/<form>".
void Validate(benchmark::State& state) {
  const std::string& in = Document();
  // The document is valid UTF-8, so no early find cuts the scan short.
  for (auto _ : state) benchmark::DoNotOptimize(zorvane::FindInvalidUtf8(in));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void LineEnds(benchmark::State& state) {
  const std::string& in = Document();
  // Fetched when the benchmark runs, after RegisterPerForm's wrapper has forced a level; fetched
  // earlier, it could be the kernels of another form.
  const zorvane::ScanKernels& scan = zorvane::Scan();
  for (auto _ : state) {
    std::size_t count = 0;
    // Each search resumes one byte past the last find, so a CR LF counts as two. A result of
    // `in.size()` means none is left.
    for (std::size_t k = 0; (k = scan.find_cr_or_lf(in.data(), k, in.size())) < in.size(); ++k)
      ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void RegisterPerForm() {
  struct Stage {
    const char* name;
    std::function<void(benchmark::State&)> run;
  };
  const Stage stages[] = {
      {"FindInvalidUtf8", Validate},
      {"FindCrOrLf", LineEnds},
      {"FindSections", [](benchmark::State& state) { Search(state, Document()); }},
      {"EncodeNumericRefsInto", Encode},
      {"DecodeNumericRefsInto", Decode},
      {"RewriteDocumentTo/encode", StreamEncode},
      {"RewriteDocumentTo/decode", StreamDecode},
  };
  for (const zorvane::SimdLevel level : zorvane::SupportedSimdLevels()) {
    for (const Stage& stage : stages) {
      const std::string name =
          std::string("PerForm/") + stage.name + "/" + std::string(zorvane::SimdLevelName(level));
      // Captures copies of the level and the function, since `stages` is gone by the time the
      // benchmark runs.
      benchmark::RegisterBenchmark(name.c_str(), [level, run = stage.run](benchmark::State& state) {
        // Put back after the run, so that benchmarks outside this group keep the level they would
        // have had.
        const zorvane::SimdLevel initial = zorvane::ActiveSimdLevel();
        zorvane::ForceSimdLevel(level);
        run(state);
        zorvane::ForceSimdLevel(initial);
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of `argv`, so whatever is left counts as unrecognized. The
  // per-form benchmarks must be registered before the run starts; the BENCHMARK ones register
  // before main.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterPerForm();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
