/*
 * Runs ConvertBlocksInOrder on texts cut into blocks and checks what reaches the calling thread.
 * The random tests reverse each block in convert and reverse it back in deliver, so the delivered
 * text must equal the input, or a prefix of it after a failure. Counters shared by the two
 * callbacks measure how many blocks are in hand. The last test uses a lock and a condition
 * variable to force a later block to fail before an earlier one.
 */
#include "rewrite/ordered_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zorvane {
namespace {

using namespace std::chrono_literals;

// Blocks of random length up to 700 bytes, over `size` bytes.
std::vector<std::size_t> RandomEnds(unsigned seed, std::size_t size) {
  std::mt19937 cuts(seed);
  std::vector<std::size_t> ends;
  // Each step adds 1 to 700, so no block is empty and block.front() is valid in RandomWork. The
  // last end is clipped to `size`; a size of 0 gives no ends.
  for (std::size_t end = 0; end < size;)
    ends.push_back(end = std::min(size, end + 1 + cuts() % 700));
  return ends;
}

// Each block converted to its bytes reversed after a random wait, so that
// later blocks often finish first.
struct RandomWork {
  // The callbacks capture `this`, so the RandomWork must outlive the call that uses them.
  BlockWork Work() {
    return {
        .convert =
            [this](std::string_view block, std::string& out) {
              // Counts blocks begun but not yet fully delivered, this one included.
              const std::size_t in_hand = ++converting - delivered;
              peak = std::max<std::size_t>(peak, in_hand);
              if (block.front() % 5 == 0) std::this_thread::sleep_for(200us);
              out.assign(block.rbegin(), block.rend());
              // Thrown with `out` already filled, so a conversion that failed late must still not
              // be delivered.
              if (block.find('!') != std::string_view::npos) throw std::runtime_error("convert");
            },
        .deliver =
            [this](std::string_view converted, std::size_t consumed) {
              // Checked before the append, so delivered_text ends where the failing block starts.
              if (converted.find('?') != std::string_view::npos)
                throw std::runtime_error("deliver");
              delivered_text.append(converted.rbegin(), converted.rend());
              EXPECT_EQ(consumed, delivered_text.size());
              ++delivered;
            },
    };
  }

  std::atomic<std::size_t> converting = 0;
  std::atomic<std::size_t> delivered = 0;
  std::atomic<std::size_t> peak = 0;
  std::string delivered_text;
};

std::string RandomText(std::mt19937& random, std::size_t size) {
  std::string text(size, ' ');
  // Only letters, so the failure marks '!' and '?' occur just where a test puts them.
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

TEST(ConvertBlocksInOrderTest, DeliversEveryBlockInOrderWithFewInHand) {
  std::mt19937 random(20261216);
  for (const std::size_t threads : {0, 1, 2, 5}) {
    for (const std::size_t size : {0, 1, 699, 200000}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << size << " bytes");
      const std::string text = RandomText(random, size);
      RandomWork work;
      ConvertBlocksInOrder(text, RandomEnds(static_cast<unsigned>(size + threads), size), threads,
                           work.Work());
      EXPECT_TRUE(work.delivered_text == text);
      // With 0 threads the bound is 3, as for one thread; with 5 it is 7.
      EXPECT_LE(work.peak, std::max<std::size_t>(threads, 1) + 2);
    }
  }
}

// The first failure, in a block's conversion or its delivery, ends the work:
// nothing from that block on is delivered, and the failure comes back.
TEST(ConvertBlocksInOrderTest, FirstFailureEndsTheWork) {
  std::mt19937 random(20261217);
  for (const char mark : {'!', '?'}) {
    for (const std::size_t threads : {1, 3}) {
      for (const std::size_t at : {0, 5000, 199999}) {
        SCOPED_TRACE(::testing::Message() << mark << " at " << at << ", " << threads << " threads");
        std::string text = RandomText(random, 200000);
        text[at] = mark;
        RandomWork work;
        EXPECT_THROW(ConvertBlocksInOrder(text, RandomEnds(static_cast<unsigned>(at), text.size()),
                                          threads, work.Work()),
                     std::runtime_error);
        // The failing block starts at or before `at`, so the blocks ahead of it hold at most `at`
        // bytes; for 0 nothing may be delivered.
        EXPECT_LE(work.delivered_text.size(), at);
        EXPECT_TRUE(work.delivered_text == text.substr(0, work.delivered_text.size()));
      }
    }
  }
}

// The failure told is the earliest failing block's, as one thread would
// tell it, even when a later block fails first.
TEST(ConvertBlocksInOrderTest, EarliestFailingBlockIsTheOneTold) {
  const std::string text(40, 'x');
  const std::vector<std::size_t> ends = {10, 20, 30, 40};
  std::mutex mutex;
  std::condition_variable later_failed;
  bool block3_failed = false;
  std::string delivered;
  const BlockWork work{
      .convert =
          [&](std::string_view block, std::string& out) {
            // Blocks are views into `text`, so the offset tells them apart: 30 / 10 gives block 3.
            const std::size_t index = static_cast<std::size_t>(block.data() - text.data()) / 10;
            if (index == 3) {
              const std::lock_guard lock(mutex);
              block3_failed = true;
              later_failed.notify_all();
              throw std::runtime_error("block 3");
            }
            if (index == 1) {
              // Fails only once block 3 has (a guard: at most a few seconds).
              std::unique_lock lock(mutex);
              // The predicate covers block 3 failing before this wait begins. Of the three threads
              // one waits here, leaving two to reach block 3.
              later_failed.wait_for(lock, std::chrono::seconds(5), [&] { return block3_failed; });
              throw std::runtime_error("block 1");
            }
            out.assign(block);
          },
      .deliver = [&](std::string_view converted, std::size_t) { delivered += converted; },
  };
  try {
    ConvertBlocksInOrder(text, ends, 3, work);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "block 1");
  }
  // Only block 0 precedes the failure, so its 10 bytes are delivered and block 2 is not, even if
  // converted.
  EXPECT_EQ(delivered, text.substr(0, 10));
}

}  // namespace
}  // namespace zorvane
