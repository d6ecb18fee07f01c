// The libFuzzer entry point of the targets that check text.
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::u16string& text : zorvane::fuzz::TextsFromBytes(data, size))
    zorvane::fuzz::CheckText(text);
  return 0;
}
