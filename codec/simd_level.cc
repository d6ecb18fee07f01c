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

Choice Choose() noexcept {
  const char* wanted_name = std::getenv("ZORVANE_SIMD");  // NOLINT(concurrency-mt-unsafe)
  const auto wanted = ParseSimdLevel(wanted_name == nullptr ? "" : wanted_name);
  Choice choice{SimdLevel::kScalar, &kScalarScanKernels};
  for (const SimdLevel level : kLevels) {
    if (wanted && static_cast<int>(level) > static_cast<int>(*wanted)) break;
    if (const ScanKernels* kernels = ScanKernelsFor(level)) choice = {level, kernels};
  }
  return choice;
}

std::atomic<SimdLevel> active_level{SimdLevel::kScalar};

// Makes the choice once; until then, detail::active_scan_kernels points at
// kChoosingKernels. Relaxed stores are enough: a thread that still sees the
// choosing kernels comes here and waits for the choice.
void EnsureChosen() noexcept {
  static const bool chosen = [] {
    const Choice choice = Choose();
    active_level.store(choice.level, std::memory_order_relaxed);
    detail::active_scan_kernels.store(choice.kernels, std::memory_order_relaxed);
    return true;
  }();
  static_cast<void>(chosen);
}

// The kernels in place until the choice is made: each entry makes it, then
// runs the chosen kernel of the same slot.
template <auto Slot, typename Result, typename... Args>
Result ChooseThen(Args... args) {
  EnsureChosen();
  return (Scan().*Slot)(args...);
}

// ChooseThen for `Slot`, its types read off the slot's own.
template <auto Slot, typename Result, typename... Args>
constexpr auto ChooserOf(Result (*ScanKernels::*)(Args...)) {
  return &ChooseThen<Slot, Result, Args...>;
}

template <auto Slot>
constexpr auto kChooser = ChooserOf<Slot>(Slot);

const ScanKernels kChoosingKernels{
    kChooser<&ScanKernels::find_invalid_utf8>, kChooser<&ScanKernels::find_byte>,
    kChooser<&ScanKernels::find_cr_or_lf>,     kChooser<&ScanKernels::find_terminator_lead>,
    kChooser<&ScanKernels::copy_kept>,         kChooser<&ScanKernels::encode_wide_run>,
    kChooser<&ScanKernels::copy_to_ampersand>, kChooser<&ScanKernels::decode_hex_run>};

}  // namespace

std::atomic<const ScanKernels*> detail::active_scan_kernels{&kChoosingKernels};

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

SimdLevel ActiveSimdLevel() {
  EnsureChosen();
  return active_level.load(std::memory_order_relaxed);
}

bool ForceSimdLevel(SimdLevel level) {
  const ScanKernels* kernels = ScanKernelsFor(level);
  if (kernels == nullptr) return false;
  EnsureChosen();
  active_level.store(level, std::memory_order_relaxed);
  detail::active_scan_kernels.store(kernels, std::memory_order_relaxed);
  return true;
}

const ScanKernels* ScanKernelsFor(SimdLevel level) {
  if (level == SimdLevel::kScalar) return &kScalarScanKernels;
  return X86ScanKernels(level);
}

}  // namespace zorvane
