// Where an open file or folder finally is, links resolved.
#pragma once

#include <windows.h>

#include <string>

namespace zorvane {

/// The normalized path of what `handle` is open on, in the \\?\ form:
/// through symbolic links and junctions (and Unix links under Wine) to their
/// target. Empty when the system cannot tell.
std::wstring FinalPathOf(HANDLE handle);

/// FinalPathOf what `system` (a \\?\ path) names, opened for no access and
/// shared with everyone, so that it disturbs no other program's use. Empty
/// when it cannot be opened or told.
std::wstring FinalPathOf(const std::wstring& system);

}  // namespace zorvane
