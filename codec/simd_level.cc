#include "codec/simd_level.h"

#include <atomic>
#include <cstdlib>

#include "codec/scan_kernels.h"

namespace zorvane {
namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2};

struct Choice {
  SimdLevel level;
  const ScanKernels* kernels;
};

Choice Choose() {
  const char* wanted_name = std::getenv("ZORVANE_SIMD");  // NOLINT(concurrency-mt-unsafe)
  const auto wanted = ParseSimdLevel(wanted_name == nullptr ? "" : wanted_name);
  Choice choice{SimdLevel::kScalar, &kScalarScanKernels};
  for (const SimdLevel level : kLevels) {
    if (wanted && static_cast<int>(level) > static_cast<int>(*wanted)) break;
    if (const ScanKernels* kernels = ScanKernelsFor(level)) choice = {level, kernels};
  }
  return choice;
}

// Read on every scan: relaxed loads are enough, since a choice, once made,
// changes only when a test forces another one between scans.
struct Active {
  std::atomic<SimdLevel> level;
  std::atomic<const ScanKernels*> kernels;
};

Active& TheActive() {
  static Active active = [] {
    const Choice choice = Choose();
    return Active{choice.level, choice.kernels};
  }();
  return active;
}

}  // namespace

std::string_view SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return "scalar";
    case SimdLevel::kSse2:
      return "sse2";
    case SimdLevel::kAvx2:
      return "avx2";
  }
  return "scalar";
}

std::optional<SimdLevel> ParseSimdLevel(std::string_view name) {
  for (const SimdLevel level : kLevels)
    if (name == SimdLevelName(level)) return level;
  return std::nullopt;
}

std::vector<SimdLevel> SupportedSimdLevels() {
  std::vector<SimdLevel> levels;
  for (const SimdLevel level : kLevels)
    if (ScanKernelsFor(level) != nullptr) levels.push_back(level);
  return levels;
}

SimdLevel ActiveSimdLevel() { return TheActive().level.load(std::memory_order_relaxed); }

bool ForceSimdLevel(SimdLevel level) {
  const ScanKernels* kernels = ScanKernelsFor(level);
  if (kernels == nullptr) return false;
  TheActive().level.store(level, std::memory_order_relaxed);
  TheActive().kernels.store(kernels, std::memory_order_relaxed);
  return true;
}

const ScanKernels* ScanKernelsFor(SimdLevel level) {
  if (level == SimdLevel::kScalar) return &kScalarScanKernels;
  return X86ScanKernels(level);
}

const ScanKernels& Scan() { return *TheActive().kernels.load(std::memory_order_relaxed); }

}  // namespace zorvane
