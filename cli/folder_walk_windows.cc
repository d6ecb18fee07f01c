// The walk on Windows lists folders through their \\?\ paths, so that depth
// and the 260-character limit of older calls stop nothing, and follows no
// link to a folder: neither a junction or folder link (a reparse point) nor,
// under Wine, a Unix link, which shows as a plain folder and is told by the
// path the system finally reaches through it.
#include <windows.h>

#include <string>

#include "cli/folder_walk.h"
#include "platform/error_text_windows.h"
#include "platform/final_path_windows.h"
#include "platform/system_path_windows.h"
#include "errors/errors.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

// `name` in `folder`, a path in the system's form.
std::wstring Child(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  path += L'\\';
  path += name;
  return path;
}

class Search {
 public:
  explicit Search(HANDLE h) : h_(h) {}
  ~Search() {
    if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

 private:
  HANDLE h_;
};

bool SameText(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void Walk(const std::wstring& system, const std::wstring& final, const fs::path& shown,
          std::vector<fs::path>& files, std::vector<std::string>& passed_over) {
  WIN32_FIND_DATAW data{};
  const HANDLE h = ::FindFirstFileExW((system + L"\\*").c_str(), FindExInfoBasic, &data,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;  // nothing in it
    throw OpenError(shown, WindowsErrorText(error));
  }
  const Search search(h);
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const fs::path path = shown / name;
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!link) folders.push_back(name);
    } else if (HasDocumentName(path)) {
      // A link to a file counts when it leads to one.
      if (link) {
        const DWORD target = ::GetFileAttributesW(Child(system, name).c_str());
        if (target == INVALID_FILE_ATTRIBUTES) {
          passed_over.push_back(PassedOverMessage(path, kLinkToNothing));
          continue;
        }
        if ((target & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      }
      files.push_back(path);
    }
  } while (::FindNextFileW(h, &data));
  if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
    throw OpenError(shown, WindowsErrorText(error));
  for (const std::wstring& name : folders) {
    const std::wstring sub = Child(system, name);
    std::wstring sub_final = FinalPathOf(sub);
    // A folder reached elsewhere than where it is listed is a link to it.
    if (!final.empty() && !sub_final.empty() && !SameText(sub_final, Child(final, name))) continue;
    Walk(sub, sub_final, shown / name, files, passed_over);
  }
}

}  // namespace

bool HasDocumentName(const fs::path& path) {
  constexpr std::wstring_view kSuffix = L".xml.php";
  const std::wstring& name = path.native();
  if (name.size() < kSuffix.size()) return false;
  return ::CompareStringOrdinal(name.c_str() + name.size() - kSuffix.size(),
                                static_cast<int>(kSuffix.size()), kSuffix.data(),
                                static_cast<int>(kSuffix.size()), TRUE) == CSTR_EQUAL;
}

void WalkFolder(const fs::path& folder, std::vector<fs::path>& files,
                std::vector<std::string>& passed_over) {
  std::wstring system = SystemPath(folder);
  while (system.size() > 7 && (system.ends_with(L'\\') || system.ends_with(L'/')))
    system.pop_back();
  Walk(system, FinalPathOf(system), folder, files, passed_over);
}

}  // namespace zorvane
