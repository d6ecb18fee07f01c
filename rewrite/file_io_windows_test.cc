// Files on Windows: what only Windows has (attributes, sharing, UTF-16 names,
// drive-relative paths), and the promises of the save that the POSIX tests
// prove there.
#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <stop_token>
#include <string>

#include "platform/error_text_windows.h"
#include "platform/wide_text_windows.h"
#include "rewrite/errors.h"
#include "rewrite/file_io.h"
#include "rewrite/rewrite.h"
#include "tests/held_file_windows.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using testing::FolderNames;
using testing::HeldFile;
using testing::ReadBytes;
using testing::TempDir;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
const std::string kOriginal = "CDATA[\xE3\x81\x82]\n";
const std::string kEncoded = std::string(kBom) + "CDATA[&#x3042;]\r\n";

fs::path Utf8Path(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

struct Failure {
  bool failed = false;
  RewriteError::Kind kind = RewriteError::Kind::kOpen;
  std::string message;
};

Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RewriteError& e) {
    return {true, e.kind(), e.what()};
  }
  return {};
}

std::string OpenMessage(const fs::path& path, std::string_view reason) {
  return "ファイル " + ShownPath(path) + " は開けません。 " + std::string(reason) + " ";
}

std::string CreateMessage(const fs::path& path, std::string_view reason) {
  return "ファイル \"" + ShownPath(path) + "\" を作成できません。" + std::string(reason);
}

// The owner and access list of a file as text (SDDL), or the error.
std::wstring SecurityText(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (const DWORD error = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, nullptr,
                                                  nullptr, nullptr, nullptr, &descriptor))
    return L"error " + std::to_wstring(error);
  wchar_t* text = nullptr;
  ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text,
                                                         nullptr);
  std::wstring result = text != nullptr ? text : L"?";
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return result;
}

// A file only its owner may read stays exactly as private: the new file has
// the original's owner and access list, protection from inheritance included.
TEST(WindowsReplaceTest, PrivateFileKeepsItsOwnerAndAccessList) {
  TempDir dir;
  const fs::path file = dir.path() / "private.xml.php";
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  char buffer[256];
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  ::CloseHandle(token);
  wchar_t* user = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
  const std::wstring owner_only = L"D:P(A;;FA;;;" + std::wstring(user) + L")";
  ::LocalFree(user);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      owner_only.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  // Made private from the start: Wine keeps an access list given at creation
  // (as the Unix file's mode) but not one set later.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ::LocalFree(descriptor);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(h, kOriginal.data(), static_cast<DWORD>(kOriginal.size()), &written, nullptr);
  ::CloseHandle(h);
  const std::wstring before = SecurityText(file);
  ASSERT_EQ(before.find(L";;;WD)"), std::wstring::npos) << Utf8Text(before);

  ReplaceFileContents(file, kBom, "new");

  EXPECT_EQ(ReadBytes(file), std::string(kBom) + "new");
  EXPECT_EQ(Utf8Text(SecurityText(file)), Utf8Text(before));
}

// Read-only, hidden and system files are refused as creating over them
// would be, and stay as they were.
TEST(WindowsReplaceTest, RefusesReadOnlyHiddenAndSystemFiles) {
  const DWORD cases[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
  for (const DWORD attributes : cases) {
    SCOPED_TRACE(attributes);
    TempDir dir;
    const fs::path file = dir.Write("a.xml.php", "old");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), attributes));
    const Failure failure = FailureOf([&] { ReplaceFileContents(file, kBom, "new"); });
    EXPECT_TRUE(failure.failed);
    EXPECT_EQ(failure.kind, RewriteError::Kind::kCreate);
    EXPECT_EQ(failure.message, CreateMessage(file, WindowsErrorText(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_EQ(::GetFileAttributesW(file.c_str()) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}, attributes);
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.xml.php"});
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The first failing file ends the command: earlier files stay rewritten, it
// and later ones are untouched.
TEST(WindowsReplaceTest, ReadOnlyFileStopsTheCommandThere) {
  TempDir dir;
  std::vector<fs::path> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(dir.Write(std::to_string(i) + ".xml.php", kOriginal));
  ASSERT_TRUE(::SetFileAttributesW(paths[2].c_str(), FILE_ATTRIBUTE_READONLY));
  const Failure failure = FailureOf([&] { RewriteFiles(paths, kEncodeNumericRefs); });
  EXPECT_EQ(failure.kind, RewriteError::Kind::kCreate);
  EXPECT_EQ(failure.message, CreateMessage(paths[2], WindowsErrorText(ERROR_ACCESS_DENIED)));
  const std::string expected[] = {kEncoded, kEncoded, kOriginal, kOriginal, kOriginal};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadBytes(paths[i]), expected[i]) << i;
  EXPECT_EQ(FolderNames(dir.path()).size(), 5u);
  ::SetFileAttributesW(paths[2].c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program holding the file: reading needs others not to be writing
// it; replacing needs no one else to have it open at all.
TEST(WindowsReplaceTest, FileHeldByAnotherProgram) {
  struct Case {
    const char* name;
    DWORD access, share;
    bool readable;
  };
  const Case cases[] = {
      {"reading, sharing nothing", GENERIC_READ, 0, false},
      {"reading, sharing reads", GENERIC_READ, FILE_SHARE_READ, true},
      {"writing, sharing reads", GENERIC_WRITE, FILE_SHARE_READ, false},
      {"reading, sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
  };
  const std::string sharing = WindowsErrorText(ERROR_SHARING_VIOLATION);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.Write("held.xml.php", kOriginal);
    {
      HeldFile held(file, c.access, c.share);
      const Failure read = FailureOf([&] { EXPECT_EQ(ReadFileBytes(file), kOriginal); });
      EXPECT_EQ(read.failed, !c.readable);
      if (read.failed) {
        EXPECT_EQ(read.message, OpenMessage(file, sharing));
      }
      const Failure replace = FailureOf([&] { ReplaceFileContents(file, kBom, "new"); });
      EXPECT_EQ(replace.kind, RewriteError::Kind::kCreate);
      EXPECT_EQ(replace.message, CreateMessage(file, sharing));
    }
    EXPECT_EQ(ReadBytes(file), kOriginal);
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"held.xml.php"});
  }
}

// A program that opens the file while the new content is being written:
// the rename is refused, and the original and nothing else is left.
TEST(WindowsReplaceTest, FileOpenedDuringTheSaveKeepsTheOriginal) {
  TempDir dir;
  const fs::path file = dir.Write("a.xml.php", "old");
  const Failure failure = FailureOf([&] {
    FileReplacement replacement(file);
    replacement.Write("new");
    HeldFile held(file, GENERIC_READ, FILE_SHARE_READ);
    replacement.Commit();
  });
  EXPECT_EQ(failure.kind, RewriteError::Kind::kCreate);
  EXPECT_TRUE(failure.message.starts_with(CreateMessage(file, ""))) << failure.message;
  EXPECT_EQ(ReadBytes(file), "old");
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.xml.php"});
}

// A replacement dropped before its commit (an error, a cancel) removes its
// temporary file, which it still has open.
TEST(WindowsReplaceTest, DroppedReplacementLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path file = dir.Write("a.xml.php", "old");
  {
    FileReplacement replacement(file);
    replacement.Write(std::string(100000, 'x'));
    EXPECT_EQ(FolderNames(dir.path()).size(), 2u);
  }
  EXPECT_EQ(ReadBytes(file), "old");
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.xml.php"});
}

// A stop asked for while a file is being written (a cancel in the window, a
// Ctrl-C) leaves that file untouched and its open temporary file removed.
TEST(WindowsReplaceTest, StopInsideAFileLeavesItAndNoTemporaryFile) {
  TempDir dir;
  std::string document;
  while (document.size() < (1 << 20)) document += "<s><![CDATA[\xE3\x81\x82 & b]]></s>\n";
  const std::vector<fs::path> paths = {dir.Write("a.xml.php", document),
                                       dir.Write("b.xml.php", document)};
  std::stop_source stop;
  std::set<std::string> names_while_writing;
  const RewriteProgress progress = [&](const RewriteStatus& status) {
    if (status.index == 1 && status.done > 0 && !stop.stop_requested()) {
      names_while_writing = FolderNames(dir.path());
      stop.request_stop();
    }
  };
  EXPECT_THROW(RewriteFiles(paths, kEncodeNumericRefs, progress, stop.get_token()),
               RewriteCancelled);
  EXPECT_EQ(names_while_writing.size(), 3u);  // the temporary file was there
  EXPECT_NE(ReadBytes(paths[0]), document);
  EXPECT_EQ(ReadBytes(paths[1]), document);
  EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.xml.php", "b.xml.php"}));
}

// Two saves of one file at once get temporary files of their own; the last
// commit wins and nothing is left behind.
TEST(WindowsReplaceTest, TemporaryNamesDoNotCollide) {
  TempDir dir;
  const fs::path file = dir.Write("a.xml.php", "old");
  {
    FileReplacement first(file);
    FileReplacement second(file);
    first.Write("first");
    second.Write("second");
    EXPECT_EQ(FolderNames(dir.path()).size(), 3u);
    second.Commit();
    first.Commit();
  }
  EXPECT_EQ(ReadBytes(file), "first");
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.xml.php"});
}

// Run by ctest under a file-size limit (prlimit, which Wine's writes obey):
// the write fails, and the original stays with no temporary file beside it.
TEST(FileSizeLimitTest, WriteFailureLeavesTheOriginalAndNoTemporaryFile) {
  if (std::getenv("ZORVANE_FILE_SIZE_LIMIT") == nullptr) GTEST_SKIP() << "needs a file-size limit";
  TempDir dir;
  const fs::path file = dir.Write("big.xml.php", "original");
  const Failure failure =
      FailureOf([&] { ReplaceFileContents(file, kBom, std::string(1 << 20, 'x')); });
  EXPECT_EQ(failure.kind, RewriteError::Kind::kWrite);
  EXPECT_EQ(failure.message, "ストリームへの書き込みエラー");
  EXPECT_EQ(ReadBytes(file), "original");
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"big.xml.php"});
}

TEST(WindowsReplaceTest, CommitChecksTheStamp) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meddle;  // what another program does meanwhile
    std::string left;                             // the file it leaves
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, "new"},
      {"rewrote it",
       [](const fs::path& p) {
         std::FILE* f = _wfopen(p.c_str(), L"ab");
         std::fputs("more", f);
         std::fclose(f);
       },
       "oldmore"},
      {"put another file in its place",
       [](const fs::path& p) {
         const fs::path other = p.parent_path() / L"other";
         std::FILE* f = _wfopen(other.c_str(), L"wb");
         std::fputs("old", f);
         std::fclose(f);
         ::MoveFileExW(other.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING);
       },
       "old"},
      {"removed it", [](const fs::path& p) { fs::remove(p); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.Write("a.xml.php", "old");
    const FileContents contents(file);
    const Failure failure = FailureOf([&] {
      FileReplacement replacement(file);
      replacement.Write("new");
      c.meddle(file);
      replacement.Commit(&contents.stamp());
    });
    if (c.left == "new") {
      EXPECT_FALSE(failure.failed) << failure.message;
    } else {
      EXPECT_EQ(failure.kind, RewriteError::Kind::kOpen);
      EXPECT_EQ(failure.message, OpenMessage(file, kChangedWhileRewritten));
    }
    EXPECT_EQ(fs::exists(file) ? ReadBytes(file) : "", c.left);
    EXPECT_EQ(FolderNames(dir.path()).size(), c.left.empty() ? 0u : 1u);
  }
}

// A second name of the file keeps the old contents: the file is replaced as a
// whole rather than overwritten in place.
TEST(WindowsReplaceTest, HardLinkKeepsTheOldContents) {
  TempDir dir;
  const fs::path file = dir.Write("a.xml.php", "old");
  const fs::path link = dir.path() / "b.xml.php";
  ASSERT_TRUE(::CreateHardLinkW(link.c_str(), file.c_str(), nullptr));
  ReplaceFileContents(file, kBom, "new");
  EXPECT_EQ(ReadBytes(file), std::string(kBom) + "new");
  EXPECT_EQ(ReadBytes(link), "old");
}

TEST(WindowsReadTest, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {dir.path() / "missing.xml.php", WindowsErrorText(ERROR_FILE_NOT_FOUND)},
      {dir.path() / "no folder" / "a.xml.php", WindowsErrorText(ERROR_PATH_NOT_FOUND)},
      {dir.path(), WindowsErrorText(ERROR_ACCESS_DENIED)},
      {"NUL", std::string(kNotRegularFile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    const Failure failure = FailureOf([&] { ReadFileBytes(c.path); });
    EXPECT_EQ(failure.kind, RewriteError::Kind::kOpen);
    EXPECT_EQ(failure.message, OpenMessage(c.path, c.reason));
  }
  const Failure folder = FailureOf([&] { ReplaceFileContents(dir.path(), kBom, ""); });
  EXPECT_EQ(folder.kind, RewriteError::Kind::kCreate);
  EXPECT_EQ(folder.message, CreateMessage(dir.path(), WindowsErrorText(ERROR_ACCESS_DENIED)));
}

// Names beyond the ANSI code page, and names at the length limit, whose
// temporary names are cut (never inside a surrogate pair). Linux under Wine
// limits names to 255 UTF-8 bytes, so long names here are mostly ASCII.
TEST(WindowsNamesTest, RewritesFilesWithUnicodeAndLongNames) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string names[] = {
      "日本語.xml.php",
      emoji + " 絵文字 " + emoji + ".xml.php",
      "Ελληνικά한국어.xml.php",
      std::string(247, 'a') + ".xml.php",
      std::string(199, 'b') + emoji + std::string(30, 'c') + ".xml.php",
  };
  TempDir dir;
  std::vector<fs::path> paths;
  std::set<std::string> expected_names;
  for (const std::string& name : names) {
    paths.push_back(dir.Write(Utf8Path(name), kOriginal));
    expected_names.insert(name);
  }
  RewriteFiles(paths, kEncodeNumericRefs);
  for (const fs::path& path : paths) EXPECT_EQ(ReadBytes(path), kEncoded) << Utf8(path);
  EXPECT_EQ(FolderNames(dir.path()), expected_names);

  // Messages name the file in UTF-8.
  ASSERT_TRUE(::SetFileAttributesW(paths[0].c_str(), FILE_ATTRIBUTE_READONLY));
  const Failure failure = FailureOf([&] { ReplaceFileContents(paths[0], kBom, ""); });
  EXPECT_EQ(failure.message, "ファイル \"" + Utf8(dir.path()) +
                                 "\\日本語.xml.php\" を作成できません。" +
                                 WindowsErrorText(ERROR_ACCESS_DENIED));
  ::SetFileAttributesW(paths[0].c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Past MAX_PATH (260 units) a path works only in its \\?\ form.
TEST(WindowsNamesTest, RewritesFilesInDeepFolders) {
  TempDir dir;
  fs::path folder = dir.path();
  for (int i = 0; i < 4; ++i) {
    folder /= std::string(60, static_cast<char>('p' + i));
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + folder.wstring()).c_str(), nullptr));
  }
  const fs::path file = folder / (std::string(200, 'z') + ".xml.php");
  ASSERT_GT(file.native().size(), 400u);
  {
    FileReplacement create(file);
    create.Write(kOriginal);
    create.Commit();
  }
  RewriteFiles(std::vector<fs::path>{file}, kEncodeNumericRefs);
  EXPECT_EQ(ReadFileBytes(file), kEncoded);
}

// Paths as typed: relative to the current folder, with "/" or "\", with "."
// and "..", and absolute with "/"; messages show them absolute with "\" only.
TEST(WindowsNamesTest, RelativePathsAndEitherSeparator) {
  TempDir dir;
  struct CurrentFolder {
    fs::path saved = fs::current_path();
    ~CurrentFolder() { fs::current_path(saved); }
  } restore;
  fs::current_path(dir.path());
  const std::vector<fs::path> paths = {
      "a.xml.php",          "sub/b.xml.php",    "sub\\c.xml.php",
      ".\\sub/./d.xml.php", "sub/../e.xml.php", dir.path().generic_wstring() + L"/sub/f.xml.php",
  };
  for (const fs::path& path : paths) dir.Write(path, kOriginal);
  RewriteFiles(paths, kEncodeNumericRefs);
  for (const fs::path& path : paths) EXPECT_EQ(ReadBytes(path), kEncoded) << Utf8(path);
  EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.xml.php", "e.xml.php", "sub"}));
  EXPECT_EQ(FolderNames(dir.path() / "sub"),
            (std::set<std::string>{"b.xml.php", "c.xml.php", "d.xml.php", "f.xml.php"}));

  ASSERT_TRUE(::SetFileAttributesW(L"sub\\b.xml.php", FILE_ATTRIBUTE_READONLY));
  const Failure failure = FailureOf([&] { ReplaceFileContents("./sub/b.xml.php", kBom, ""); });
  const std::string shown = Utf8(dir.path()) + "\\sub\\b.xml.php";
  EXPECT_EQ(shown.find('/'), std::string::npos);
  EXPECT_EQ(failure.message, "ファイル \"" + shown + "\" を作成できません。" +
                                 WindowsErrorText(ERROR_ACCESS_DENIED));
  ::SetFileAttributesW(L"sub\\b.xml.php", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace zorvane
