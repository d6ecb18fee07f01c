#include "rewrite/write_behind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace zorvane {
namespace {

using namespace std::chrono_literals;

TEST(WriteBehindTest, PiecesReachTheSinkWholeAndInOrder) {
  std::mt19937 random(20261215);
  for (const std::size_t depth : {1, 2, 3}) {
    SCOPED_TRACE(depth);
    std::string given;
    std::string written;
    std::mt19937 disk(depth);  // the sink's own: it runs on the writer's thread
    {
      WriteBehind behind(
          [&](std::string_view piece) {
            if (disk() % 8 == 0) std::this_thread::sleep_for(1ms);  // a slow disk now and then
            written.append(piece);
          },
          depth);
      for (int k = 0; k < 300; ++k) {
        std::string piece(random() % 5000, static_cast<char>('a' + k % 26));
        given += piece;
        behind.Write(piece);
      }
      behind.Finish();
      EXPECT_EQ(written.size(), given.size());  // all written once Finish returns
    }
    EXPECT_TRUE(written == given);
  }
}

// At most `depth` pieces wait while the sink is busy: the next Write waits.
TEST(WriteBehindTest, WriteWaitsWhileDepthPiecesWait) {
  std::latch release(1);
  std::atomic<int> queued = 0;
  WriteBehind behind([&](std::string_view) { release.wait(); }, 2);
  std::jthread producer([&] {
    for (int k = 0; k < 5; ++k) {
      behind.Write("piece");
      ++queued;
    }
  });
  // One in the sink, two waiting; then time for a wrong Write to run ahead.
  for (int wait = 0; queued < 3 && wait < 1000; ++wait) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(queued, 3);
  release.count_down();
  producer.join();
  behind.Finish();
  EXPECT_EQ(queued, 5);
}

TEST(WriteBehindTest, SinkErrorEndsTheWritingAndIsRethrown) {
  int calls = 0;
  WriteBehind behind([&](std::string_view) {
    if (++calls == 3) throw std::runtime_error("disk full");
  });
  std::string error;
  try {
    for (int k = 0; k < 100; ++k) behind.Write("piece");
    behind.Finish();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "disk full");
  EXPECT_THROW(behind.Finish(), std::runtime_error);
  EXPECT_EQ(calls, 3);  // nothing after the failed piece
}

TEST(WriteBehindTest, DestroyedUnfinishedDropsWhatWaits) {
  std::latch entered(1);
  std::latch release(1);
  std::atomic<int> calls = 0;
  // Lets the first piece end only once the WriteBehind is being destroyed.
  std::jthread releaser([&] {
    entered.wait();
    std::this_thread::sleep_for(200ms);
    release.count_down();
  });
  {
    WriteBehind behind(
        [&](std::string_view) {
          if (++calls == 1) {
            entered.count_down();
            release.wait();
          }
        },
        3);
    for (int k = 0; k < 4; ++k) behind.Write("piece");  // one in the sink, three waiting
    entered.wait();
  }  // the rewrite failed: not finished
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zorvane
