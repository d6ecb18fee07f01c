// Converting one text on several threads: blocks converted at once, handed
// on strictly in order.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zorvane {

/// What ConvertBlocksInOrder does with each block.
struct BlockWork {
  /// Appends the conversion of `block` to `out`, which is empty. Called on
  /// the converting threads, for several blocks at once.
  std::function<void(std::string_view block, std::string& out)> convert;
  /// Takes each block's conversion in the order of the blocks, with where
  /// the block ends in the text. Called on the calling
  /// thread, beside the conversion of the blocks after it.
  std::function<void(std::string_view converted, std::size_t consumed)> deliver;
};

/// Converts the blocks of `text` that end at `ends` (increasing, the first
/// block starting at 0) on `threads` threads of their own and delivers them
/// in order on the calling thread. At most threads + 2
/// blocks are converted or waiting at any time, so memory stays at a few
/// blocks' conversions. An exception of `convert` or `deliver` ends the
/// work: no block after the failing one is delivered, the threads are
/// stopped and joined, and the exception of the earliest failing block
/// propagates (the blocks before it are delivered first), whatever order
/// the threads failed in. When no thread can be
/// started, the blocks are converted on the calling thread, one by one.
void ConvertBlocksInOrder(std::string_view text, std::span<const std::size_t> ends,
                          std::size_t threads, const BlockWork& work);

}  // namespace zorvane
