/*
 * Asks the system for the path behind a handle; given a path instead, opens a handle just for that
 * question.
 */
#include "platform/final_path_windows.h"

#include "platform/unique_handle_windows.h"

namespace zorvane {

std::wstring FinalPathOf(HANDLE handle) {
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED);
  // Too small a buffer returns the size needed, null included; success returns the length without
  // it.
  if (length >= final.size()) {
    final.resize(length);
    length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                         FILE_NAME_NORMALIZED);
  }
  // Still too long here means the path grew between the calls.
  if (length == 0 || length >= final.size()) return {};
  final.resize(length);
  return final;
}

std::wstring FinalPathOf(const std::wstring& system) {
  // Backup semantics let CreateFileW open folders too.
  const UniqueHandle h(::CreateFileW(system.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.valid() ? FinalPathOf(h.get()) : std::wstring();
}

}  // namespace zorvane
