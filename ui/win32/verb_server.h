// Explorer's verbs as COM objects: a verb with a DropTarget class gets the
// whole selection, of any size, in one call, where a command verb is started
// once per selected file (and is hidden for more than 15 of them).
#pragma once

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
// clang-format on

#include <filesystem>
#include <vector>

namespace zorvane {

/// The classes the MSI registers as the encode and decode verbs' DropTarget
/// (LocalServer32: zorvane.exe, which COM starts with -Embedding).
inline constexpr CLSID kEncodeVerbClass = {
    0x4082d4d0, 0x03bc, 0x4b3f, {0xaf, 0x95, 0x8a, 0xe8, 0xf1, 0x88, 0xbd, 0xe2}};
inline constexpr CLSID kDecodeVerbClass = {
    0xa50646ab, 0x7b38, 0x4f15, {0xb4, 0x86, 0x5c, 0xf1, 0x23, 0xc4, 0x0a, 0x98}};

/// True for the arguments (past the program's name) COM starts a local server
/// with.
bool IsComServerStart(const std::vector<std::filesystem::path>& arguments);

/// Serves one activation of either verb: registers both classes for a single
/// use, waits for Explorer's Drop (at most a minute), revokes them, then runs
/// that verb's command on the dropped files as `--encode`/`--decode` would,
/// with one progress window and one closing box (and so for any later Drop on
/// an object made before the revoke). Returns the worst exit code (0 done, 1
/// cancelled, 2 an error or nothing dropped).
int RunVerbServer();

}  // namespace zorvane
