// A document through standard input and output, for the PATH "-".
#pragma once

#include <string>
#include <string_view>

namespace zorvane {

/// How standard input is named in messages.
inline constexpr std::string_view kStandardInputName = "<standard input>";

/// Makes standard input and output carry bytes unchanged (no newline
/// translation). Call before any other use of them.
void SetBinaryStandardStreams();

/// All of standard input. Throws RewriteError (kOpen) when reading fails.
std::string ReadStandardInput();

/// All of standard input, held while the object lives. A regular file is
/// mapped rather than copied where the platform allows, which spares a large
/// document a copy and the page faults of filling fresh memory; anything else
/// is read with ReadStandardInput. Throws RewriteError (kOpen) when reading
/// fails.
class StandardInputBytes {
 public:
  StandardInputBytes();
  ~StandardInputBytes();
  StandardInputBytes(const StandardInputBytes&) = delete;
  StandardInputBytes& operator=(const StandardInputBytes&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string copy_;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::string_view view_;
};

/// Writes `bytes` to standard output and flushes it. Throws RewriteError
/// (kWrite) when writing fails.
void WriteStandardOutput(std::string_view bytes);

}  // namespace zorvane
