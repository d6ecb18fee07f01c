/*
 * Decides how many bytes standard input may hold and words the refusal.
 */
#include "cli/input_limit.h"

#include <cstdlib>

namespace zorvane {

std::size_t StandardInputLimit() {
  constexpr std::size_t kLimit = std::size_t{2} << 30;
  if (const char* text = std::getenv("ZORVANE_STDIN_LIMIT")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // The variable can lower the limit but not raise it: "1000" counts, while "", "10k" and
    // anything from 2147483648 up leave 2 GiB.
    if (end != text && *end == '\0' && value < kLimit) return static_cast<std::size_t>(value);
  }
  return kLimit;
}

std::string TooLargeForStandardInput(std::size_t limit) {
  // 2147483648 reads "2 GiB", 1000 reads "1000バイト".
  const std::string size = limit % (std::size_t{1} << 30) == 0
                               ? std::to_string(limit >> 30) + " GiB "
                               : std::to_string(limit) + "バイト";
  return "入力が標準入力で扱える上限の " + size +
         "を超えています。ファイルのパスを指定してください";
}

}  // namespace zorvane
