// The temporary files of the Windows save: their names beside the file
// saved, and the clean-up of those that runs ended hard left.
#pragma once

#include <windows.h>

#include <random>
#include <string>
#include <string_view>

namespace zorvane {

/// How a file is opened to look at it without keeping any program out.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// How a second name of a held original ends, after a temporary file's name.
inline constexpr std::wstring_view kSecondNameEnd = L".old";

/// A generator for TempName, seeded anew for each process.
std::mt19937_64 SeededRandom();

/// A name beside `target` (a \\?\ path) for the new content, unpredictable
/// so that a stale one (left by a killed run) or one made by someone else is
/// never taken for ours. Long names are cut, so that the temporary name stays
/// within the 255 units a name may have even when the target's name is that
/// long; the cut never parts a surrogate pair.
std::wstring TempName(const std::wstring& target, std::mt19937_64& random);

/// The folder of `target`, with its final separator.
std::wstring FolderOf(const std::wstring& target);

/// Asks the system to delete the file when its last handle closes, so that a
/// process ended hard (Task Manager, a console closed past its grace time)
/// leaves no temporary file; cleared just before the rename. False where the
/// file system cannot.
bool DeleteOnClose(HANDLE file, bool on);

/// Removes the temporary files that runs ended hard left in the folder of
/// `target`, whichever file they were written for: those that no process
/// holds open (a live writer's handle shares no deletion), and second names
/// of originals left alone for a minute. A folder is looked through again
/// only when another process has changed it since (CleanFolders). Best
/// effort: what cannot be listed or removed stays.
void RemoveStaleTemporaryFiles(const std::wstring& target);

/// Tells the clean-up that this process made a temporary file beside
/// `target`: no other process's change of a folder already looked through.
void NoteOwnTemporaryFile(const std::wstring& target);

}  // namespace zorvane
