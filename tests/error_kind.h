// The kind of RewriteError an action ends with, for tests of refusals.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "errors/errors.h"

namespace zorvane::testing {

/// Runs `action` and returns the kind of the RewriteError it throws, its
/// message in `message` when given; a failure of the test when it throws
/// none.
inline RewriteError::Kind ErrorKindOf(const std::function<void()>& action,
                                      std::string* message = nullptr) {
  try {
    action();
  } catch (const RewriteError& e) {
    if (message != nullptr) *message = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return RewriteError::Kind::kOpen;
}

}  // namespace zorvane::testing
