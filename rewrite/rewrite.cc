#include "rewrite/rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "rewrite/document_text.h"
#include "rewrite/errors.h"
#include "rewrite/file_io.h"
#include "rewrite/file_pipeline.h"
#include "rewrite/file_rewrite.h"
#include "rewrite/ordered_blocks.h"
#include "rewrite/section_search.h"
#include "rewrite/write_behind.h"

namespace zorvane {
namespace {

// Pieces handed to a sink are about this size: large enough that writing
// them costs few system calls, small enough to stay in cache. Text outside
// the sections is cut anywhere; a content only where its converter allows
// (Converter::cut_before), so one that it cannot cut is converted whole and
// the memory of a streamed rewrite grows with the longest such content.
constexpr std::size_t kPieceSize = 256 << 10;

// Space for the whole output at once, so it is never copied while it grows:
// the converter says how much a content can grow, and CR LF at most doubles
// a line end. Untouched capacity costs address space, not memory. Only a
// hint: the output grows as usual when the space cannot be had.
void ReserveOutput(std::string& out, std::size_t size, const Converter& converter) {
  const std::size_t growth = std::max<std::size_t>(converter.max_growth, 2);
  try {
    out.reserve(out.size() + growth * size + 2);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

// Called after each piece handed to the sink with how many bytes of the
// input text have been rewritten.
using InputProgress = std::function<void(std::size_t consumed)>;

// Writes the rewrite of `text` (valid UTF-8 with any line ends) to `out`,
// with its line ends made CR LF and its last line ended. With a sink, `out`
// is handed over and emptied whenever it has grown past kPieceSize.
//
// The sections are found in `text` as it stands, before its line ends are
// made CR LF: every kind of line end is a terminator to the search and no
// content holds one, so the sections are the same, and the text is read once.
// Line ends are made CR LF over the output as one stream: a CR that ends one
// piece waits for the next, so no cut, wherever it falls, parts a CR from
// its LF or turns them into two line ends.
class Rewriter {
 public:
  Rewriter(const Converter& converter, std::string& out, const ByteSink* sink,
           const InputProgress* progress = nullptr)
      : converter_(converter), out_(out), sink_(sink), progress_(progress) {}

  void Rewrite(std::string_view text) {
    SectionScanner scanner(text);
    while (const auto section = scanner.Next()) {
      CopyOutside(text.substr(consumed_, section->begin - consumed_));
      Convert(text.substr(section->begin, section->end - section->begin));
    }
    CopyOutside(text.substr(consumed_));
    if (pending_cr_) {
      out_ += "\r\n";
      pending_cr_ = false;
    } else if (!text.empty() && LastByte() != '\n') {
      out_ += "\r\n";
    }
    if (sink_ != nullptr) Flush();
  }

 private:
  // Text outside the contents, copied with its line ends made CR LF, in
  // pieces when streamed.
  void CopyOutside(std::string_view text) {
    while (!text.empty()) {
      const std::size_t take = sink_ != nullptr ? std::min(text.size(), kPieceSize) : text.size();
      AppendNormalized(text.substr(0, take));
      text.remove_prefix(take);
      consumed_ += take;
      MaybeFlush();
    }
  }

  void Convert(std::string_view content) {
    // A long content goes to the converter in slices, each handed on when
    // made, where the converter can be cut without changing what it makes.
    if (sink_ != nullptr && converter_.cut_before != nullptr) {
      while (content.size() > kPieceSize) {
        const std::size_t take = converter_.cut_before(content, kPieceSize);
        if (take == 0 || take >= content.size()) break;
        ConvertPiece(content.substr(0, take));
        content.remove_prefix(take);
      }
    }
    ConvertPiece(content);
  }

  void ConvertPiece(std::string_view piece) {
    const std::size_t mark = out_.size();
    converter_.Convert(piece, out_);
    consumed_ += piece.size();
    // Line ends that the converter makes become line ends of the list.
    if (pending_cr_ || (converter_.may_make_line_ends &&
                        FindLineEnd(std::string_view(out_).substr(mark), 0) < out_.size() - mark)) {
      scratch_.assign(out_, mark);
      out_.resize(mark);
      AppendNormalized(scratch_);
    }
    MaybeFlush();
  }

  // Appends `text` with its line ends made CR LF, keeping back a CR at its
  // end until the next text shows whether an LF follows.
  void AppendNormalized(std::string_view text) {
    if (text.empty()) return;
    if (pending_cr_) {
      out_ += "\r\n";
      pending_cr_ = false;
      if (text.front() == '\n') text.remove_prefix(1);
    }
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
      pending_cr_ = true;
    }
    AppendWithCrLf(text, out_);
  }

  char LastByte() const { return out_.empty() ? last_ : out_.back(); }

  void MaybeFlush() {
    if (sink_ != nullptr && out_.size() >= kPieceSize) Flush();
  }

  void Flush() {
    if (out_.empty()) return;
    last_ = out_.back();
    (*sink_)(out_);
    out_.clear();
    if (progress_ != nullptr) (*progress_)(consumed_);
  }

  const Converter& converter_;
  std::string& out_;
  const ByteSink* sink_;
  const InputProgress* progress_;
  std::string scratch_;
  std::size_t consumed_ = 0;  // bytes of the input text rewritten so far
  bool pending_cr_ = false;
  char last_ = '\n';
};

// Text from this size on is written beside its conversion (WriteBehind):
// below it, a thread costs more than the overlap gives.
constexpr std::size_t kWriteBehindFrom = 4 * kPieceSize;

// Rewrites `text` to `sink` in pieces on the calling thread, beginning with
// what `out` holds, with a thread that writes beside it when `threads` allows.
void RewriteStreamed(std::string_view text, const Converter& converter, std::string& out,
                     const ByteSink& sink, const InputProgress* progress, std::size_t threads) {
  std::optional<WriteBehind> behind;
  if (threads >= 2 && text.size() >= kWriteBehindFrom) {
    try {
      behind.emplace(sink);
    } catch (const std::system_error&) {
      // No thread to be had (a process or memory limit): written in turn.
    }
  }
  if (!behind) {
    Rewriter(converter, out, &sink, progress).Rewrite(text);
    return;
  }
  const ByteSink queued = [&](std::string_view piece) { behind->Write(piece); };
  Rewriter(converter, out, &queued, progress).Rewrite(text);
  behind->Finish();
}

// Blocks converted on several threads end just after an LF: no section
// spans a line end and no CR waits there for its LF, so a block rewrites on
// its own to the bytes it has within the whole text.
// About the size of a piece, so that a block's conversion is still in the
// cache when the calling thread writes it.
constexpr std::size_t kBlockSize = kPieceSize;
// A block finds its LF within this many bytes or the blocks end there, so
// that a long line never makes a block, and memory, grow with it.
constexpr std::size_t kLongestBlock = 4 * kBlockSize;
// Text from this size on is converted in blocks when threads allow: a few
// blocks per converting thread, each worth more than starting the thread.
constexpr std::size_t kBlocksFrom = 4 * kBlockSize;

// Where the blocks of `text` end, in order; the last is where the blocks
// stop: the end of the text, or the start of a line too long for a block.
std::vector<std::size_t> BlockEnds(std::string_view text) {
  std::vector<std::size_t> ends;
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (text.size() - begin <= kBlockSize) {
      ends.push_back(text.size());
      break;
    }
    const std::size_t longest = std::min(text.size(), begin + kLongestBlock);
    const std::size_t line_end = text.substr(0, longest).find('\n', begin + kBlockSize - 1);
    if (line_end != std::string_view::npos) {
      begin = line_end + 1;
    } else if (longest == text.size()) {
      begin = text.size();
    } else {
      break;
    }
    ends.push_back(begin);
  }
  return ends;
}

// Rewrites `text` to `sink`, beginning with what `out` holds, on as many
// threads as `threads` allows (as RewriteDocumentTo takes it): from three, blocks of lines are
// converted on threads - 1 threads while the calling thread writes them in order; a rest that
// cannot be cut into blocks is streamed.
void RewriteOnThreads(std::string_view text, const Converter& converter, std::string& out,
                      const ByteSink& sink, const InputProgress* progress, std::size_t threads) {
  threads = threads == 0 ? DefaultDocumentThreads() : std::min(threads, kMaxDocumentThreads);
  const std::vector<std::size_t> ends =
      threads >= 3 && text.size() >= kBlocksFrom ? BlockEnds(text) : std::vector<std::size_t>{};
  const std::size_t blocked = ends.empty() ? 0 : ends.back();
  if (blocked > 0) {
    sink(out);  // the byte-order mark
    out.clear();
    const BlockWork work{
        .convert =
            [&](std::string_view block, std::string& converted) {
              Rewriter(converter, converted, nullptr).Rewrite(block);
            },
        .deliver =
            [&](std::string_view converted, std::size_t consumed) {
              sink(converted);
              if (progress != nullptr) (*progress)(consumed);
            },
    };
    ConvertBlocksInOrder(text, ends, threads - 1, work);
    if (blocked == text.size()) return;
  }
  const InputProgress after_blocks = [&](std::size_t consumed) {
    if (progress != nullptr) (*progress)(blocked + consumed);
  };
  RewriteStreamed(text.substr(blocked), converter, out, sink, &after_blocks, threads);
}

}  // namespace

std::string RewriteDocument(std::string_view bytes, const Converter& converter,
                            std::string_view name) {
  const std::string_view text = DocumentText(bytes, name);
  std::string out;
  ReserveOutput(out, text.size() + kByteOrderMark.size(), converter);
  out = kByteOrderMark;
  Rewriter(converter, out, nullptr).Rewrite(text);
  return out;
}

std::size_t DefaultDocumentThreads() {
  // Blocks pay where each of the two converting threads and the writing one
  // has a processor: on two, the writing thread already keeps the second one
  // busy, and a second converting thread only takes turns with it (measured:
  // slower for encode, the same for decode). On one, a writing thread only
  // takes turns with the conversion.
  const std::size_t processors = std::thread::hardware_concurrency();
  if (processors >= 4) return 3;
  return processors >= 2 ? 2 : 1;
}

void RewriteDocumentTo(std::string_view bytes, const Converter& converter, std::string_view name,
                       const ByteSink& sink, std::size_t threads) {
  RewriteDocumentTo({bytes, FindInvalidUtf8(bytes)}, converter, name, sink, threads);
}

void RewriteDocumentTo(const CheckedBytes& input, const Converter& converter, std::string_view name,
                       const ByteSink& sink, std::size_t threads) {
  const std::string_view text = DocumentText(input, name);
  std::string out;
  out.reserve(2 * kPieceSize);
  out = kByteOrderMark;
  RewriteOnThreads(text, converter, out, sink, nullptr, threads);
}

PreparedFile PrepareFile(const std::filesystem::path& path, const Converter& converter,
                         const PrepareProgress& progress, std::size_t threads) {
  try {
    PreparedFile prepared;
    std::unique_ptr<FileReplacement> replacement;
    {
      const ReadProgress on_read = [&](std::uint64_t read, std::uint64_t size) {
        if (progress) progress(0, size, read);
      };
      // Held from the first read to the rename: see FileReplacement::Commit.
      FileContents input(path, on_read, Hold::kUntilReplaced);
      const std::string_view bytes = input.bytes();
      if (progress) progress(0, bytes.size(), bytes.size());
      const std::string_view text = DocumentText(input.checked(), ShownPath(path));

      replacement = std::make_unique<FileReplacement>(path, input);
      const ByteSink sink = [&](std::string_view piece) { replacement->Write(piece); };
      const std::size_t skipped = bytes.size() - text.size();  // the byte-order mark
      const InputProgress on_piece = [&](std::size_t consumed) {
        if (progress) progress(skipped + consumed, bytes.size(), bytes.size());
      };
      // Small files, the common case when many are in flight, take little.
      std::string out;
      out.reserve(std::min(2 * kPieceSize, converter.max_growth * bytes.size() + 64));
      out = kByteOrderMark;
      RewriteOnThreads(text, converter, out, sink, &on_piece, threads);
    }
    replacement->Flush();
    prepared.replacement = std::move(replacement);
    return prepared;
  } catch (const std::bad_alloc&) {
    // Said for the file rather than as a bare bad_alloc; the replacement is
    // dropped, so the file is untouched.
    throw CannotRewriteError(path, kOutOfMemory);
  }
}

std::vector<std::string> CommitFile(PreparedFile& file, const std::filesystem::path& path,
                                    FolderFlushes& folders) {
  try {
    std::filesystem::path folder;
    file.replacement->Commit(&folder);
    std::vector<std::string> notices = file.replacement->Notices();
    file.replacement.reset();
    folders.Add(std::move(folder));
    return notices;
  } catch (const std::bad_alloc&) {
    throw CannotRewriteError(path, kOutOfMemory);
  }
}

FolderFlushes::~FolderFlushes() {
  for (const std::filesystem::path& folder : folders_) FlushFolder(folder);
}

void RewriteFiles(std::span<const std::filesystem::path> paths, const Converter& converter,
                  const RewriteProgress& progress, std::stop_token stop,
                  const RewriteOptions& options) {
  FolderFlushes folders;
  const std::size_t jobs = std::min(options.jobs == 0 ? kDefaultJobs : options.jobs, kMaxJobs);
  const std::size_t threads = options.jobs;  // for a file alone
  // Without a thread to be had, one file after the other on this one.
  if (jobs > 1 && paths.size() > 1 &&
      RewriteFilesInParallel(paths, converter, progress, stop, jobs, folders)) {
    return;
  }
  const std::size_t count = paths.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::filesystem::path& path = paths[i];
    RewriteStatus status{i, count, &path, 0, 0};
    std::vector<std::string> notices;
    const auto report = [&](std::uint64_t done) {
      status.done = done;
      if (progress) progress(status);
      if (stop.stop_requested()) throw RewriteCancelled(i);
    };
    report(0);
    PreparedFile prepared = PrepareFile(
        path, converter,
        [&](std::uint64_t done, std::uint64_t size, std::uint64_t read) {
          status.size = size;
          status.read = read;
          report(done);
        },
        threads);
    notices = CommitFile(prepared, path, folders);
    status.done = status.size;
    status.notices = &notices;
    if (progress) progress(status);
  }
}

}  // namespace zorvane
