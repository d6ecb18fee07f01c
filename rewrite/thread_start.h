// Starting helper threads where the system may refuse some.
#pragma once

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvane {

/// Adds up to `count` threads running `body` to `threads`: as many as the
/// system gives, for a process or address-space limit may refuse the rest.
/// Returns how many `threads` holds then; the callers do their work with
/// those, or on their own thread when there are none.
template <typename Body>
std::size_t StartThreads(std::vector<std::jthread>& threads, std::size_t count, const Body& body) {
  try {
    threads.reserve(threads.size() + count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(body);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return threads.size();
}

}  // namespace zorvane
