// The scanning kernels on arbitrary bytes: every vector form gives the scalar
// form's result, for each kernel, over ranges that start and end anywhere in
// the input, and so do the section search and validation built on them.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/scan_kernels.h"
#include "codec/simd_level.h"
#include "document/section_search.h"
#include "tests/fuzz/fuzz_support.h"

namespace zorvane::fuzz {
namespace {

struct Copied {
  std::size_t stop;
  std::string bytes;
  bool within_bound;
  friend bool operator==(const Copied&, const Copied&) = default;
};

// Runs a copying kernel into a buffer with sentinels past the bound the
// kernel promises to stay within.
template <class Kernel>
Copied Copy(Kernel kernel, std::string_view s, std::size_t from, std::size_t to,
            std::size_t per_byte) {
  const std::size_t bound = per_byte * (to - from);
  std::string out(bound + 80, '\x7F');
  char* p = out.data();
  const std::size_t stop = kernel(s.data(), from, to, p);
  const auto length = static_cast<std::size_t>(p - out.data());
  return {stop, out.substr(0, length),
          length <= bound && out.find_first_not_of('\x7F', bound) == std::string::npos};
}

void CheckKernels(const ScanKernels& got, const ScanKernels& want, std::string_view s,
                  std::size_t from, std::size_t to) {
  const char* d = s.data();
  for (const char c : {'[', ']', '&'})
    FUZZ_CHECK_BYTES(got.find_byte(d, from, to, c) == want.find_byte(d, from, to, c), s);
  FUZZ_CHECK_BYTES(got.find_cr_or_lf(d, from, to) == want.find_cr_or_lf(d, from, to), s);
  FUZZ_CHECK_BYTES(got.find_terminator_lead(d, from, to) == want.find_terminator_lead(d, from, to),
                   s);
  const Copied kept = Copy(got.copy_kept, s, from, to, 6);
  FUZZ_CHECK_BYTES(kept == Copy(want.copy_kept, s, from, to, 6) && kept.within_bound, s);
  const Copied wide = Copy(got.encode_wide_run, s, from, to, 6);
  FUZZ_CHECK_BYTES(wide == Copy(want.encode_wide_run, s, from, to, 6) && wide.within_bound, s);
  const Copied plain = Copy(got.copy_to_ampersand, s, from, to, 1);
  FUZZ_CHECK_BYTES(plain == Copy(want.copy_to_ampersand, s, from, to, 1) && plain.within_bound, s);
  const Copied refs = Copy(got.decode_hex_run, s, from, to, 1);
  FUZZ_CHECK_BYTES(refs == Copy(want.decode_hex_run, s, from, to, 1) && refs.within_bound, s);
}

void Check(std::string_view s) {
  const ScanKernels& scalar = kScalarScanKernels;
  const std::size_t n = s.size();
  const std::vector<Section> sections = WithScalarLevel([&] { return FindSections(s); });
  ForEachVectorLevel([&](SimdLevel level) {
    const ScanKernels& vector = *ScanKernelsFor(level);
    FUZZ_CHECK_BYTES(vector.find_invalid_utf8(s.data(), n) == scalar.find_invalid_utf8(s.data(), n),
                     s);
    // Every start within the first block and one past it (every alignment),
    // and ends short of the input's.
    for (std::size_t from = 0; from <= n && from <= 33; ++from) {
      CheckKernels(vector, scalar, s, from, n);
      if (from < 4 && from + 5 <= n) CheckKernels(vector, scalar, s, from, n - 5);
    }
    CheckKernels(vector, scalar, s, n / 2, n);
    FUZZ_CHECK_BYTES(FindSections(s) == sections, s);
  });
}

}  // namespace
}  // namespace zorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zorvane::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
