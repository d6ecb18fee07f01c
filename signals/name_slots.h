// A fixed table of names that an interrupt handler may read while other
// threads change them: storage owned by the table, atomics only, no locks and
// no allocation, so that reading is async-signal-safe.
#pragma once

#include <atomic>
#include <cstddef>

namespace zorvane {

template <typename Char, std::size_t kSlots, std::size_t kLength>
class NameSlots {
 public:
  /// A free slot, taken for the caller, or -1 when all are taken.
  int Take() {
    for (std::size_t i = 0; i < kSlots; ++i) {
      bool free = false;
      if (slots_[i].taken.compare_exchange_strong(free, true)) return static_cast<int>(i);
    }
    return -1;
  }

  /// Sets the slot's folder and name; a name that does not fit is not kept.
  void Set(int slot, int folder, const Char* name) {
    Slot& s = slots_[slot];
    s.version.fetch_add(1, std::memory_order_acq_rel);  // odd: being changed
    std::size_t length = 0;
    while (name[length] != 0) ++length;
    if (length >= kLength) length = 0;
    for (std::size_t i = 0; i < length; ++i) s.name[i].store(name[i], std::memory_order_relaxed);
    s.name[length].store(0, std::memory_order_relaxed);
    s.folder.store(folder, std::memory_order_relaxed);
    s.version.fetch_add(1, std::memory_order_release);
  }

  void Release(int slot) {
    Slot& s = slots_[slot];
    s.version.fetch_add(1, std::memory_order_acq_rel);
    s.name[0].store(0, std::memory_order_relaxed);
    s.version.fetch_add(1, std::memory_order_release);
    s.taken.store(false, std::memory_order_release);
  }

  /// Calls `remove(folder, name)` for every name that is set and was read
  /// whole (not in the middle of a change). Async-signal-safe if `remove` is.
  template <typename Remove>
  void ForEach(const Remove& remove) const {
    Char copy[kLength];
    for (const Slot& s : slots_) {
      if (!s.taken.load(std::memory_order_acquire)) continue;
      const unsigned before = s.version.load(std::memory_order_acquire);
      if (before % 2 != 0) continue;  // a save changes its name only before its file exists
      std::size_t i = 0;
      for (; i + 1 < kLength; ++i) {
        copy[i] = s.name[i].load(std::memory_order_relaxed);
        if (copy[i] == 0) break;
      }
      copy[i] = 0;
      const int folder = s.folder.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (s.version.load(std::memory_order_relaxed) != before || copy[0] == 0) continue;
      remove(folder, copy);
    }
  }

 private:
  struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<unsigned> version{0};
    std::atomic<int> folder{0};
    std::atomic<Char> name[kLength] = {};
  };
  Slot slots_[kSlots];
};

}  // namespace zorvane
