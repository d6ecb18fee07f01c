// Which form of the byte-scanning kernels runs: the portable scalar one, or a
// vector form the processor supports.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zorvane {

enum class SimdLevel { kScalar, kSse2, kAvx2 };

/// "scalar", "sse2" or "avx2".
std::string_view SimdLevelName(SimdLevel level);

/// The level a name given by SimdLevelName stands for, or nullopt.
std::optional<SimdLevel> ParseSimdLevel(std::string_view name);

/// The levels this build and this processor can run, scalar first.
std::vector<SimdLevel> SupportedSimdLevels();

/// The level in use. Chosen once, at first use: the highest supported one, or
/// the one the environment variable ZORVANE_SIMD names (scalar, sse2, avx2),
/// lowered to the highest supported one below it. A value that names no level
/// is ignored.
SimdLevel ActiveSimdLevel();

/// Makes `level` the one in use, for tests and benchmarks that compare the
/// forms. Returns false, changing nothing, when it is not supported. Not to be
/// called while another thread scans.
bool ForceSimdLevel(SimdLevel level);

}  // namespace zorvane
