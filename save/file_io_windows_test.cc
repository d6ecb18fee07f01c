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
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "errors/errors.h"
#include "platform/error_text_windows.h"
#include "platform/wide_text_windows.h"
#include "rewrite/rewrite.h"
#include "save/file_io.h"
#include "tests/held_file_windows.h"
#include "tests/temp_dir.h"
#include "tests/whole_file.h"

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

std::string CannotRewriteMessage(const fs::path& path, std::string_view reason) {
  return "ファイル " + ShownPath(path) + " は書き換えられません。" + std::string(reason) + "。";
}

// The reason for a file that another program has open (not for writing).
constexpr std::string_view kOpenInAnotherProgram = "ほかのプログラムがファイルを開いています";

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void Rewrite(const fs::path& file) {
  RewriteFiles(std::vector<fs::path>{file}, kEncodeNumericRefs);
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

// Read-only, hidden and system files are refused, even where this process
// could write them (an administrator's), by a plain replacement and by a
// rewrite alike, and stay as they were.
TEST(WindowsReplaceTest, RefusesReadOnlyHiddenAndSystemFiles) {
  struct Case {
    DWORD attributes;
    std::string_view reason;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_READONLY, kReadOnly},
      {FILE_ATTRIBUTE_HIDDEN, kHiddenOrSystem},
      {FILE_ATTRIBUTE_SYSTEM, kHiddenOrSystem},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, kHiddenOrSystem},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, kReadOnly},
  };
  const std::function<void(const fs::path&)> ways[] = {
      [](const fs::path& file) { ReplaceFileContents(file, kBom, "new"); },
      [](const fs::path& file) { Rewrite(file); },
  };
  for (const Case& c : cases) {
    for (const auto& way : ways) {
      SCOPED_TRACE(c.attributes);
      TempDir dir;
      const fs::path file = dir.Write("a.xml.php", kOriginal);
      ASSERT_TRUE(::SetFileAttributesW(file.c_str(), c.attributes));
      const Failure failure = FailureOf([&] { way(file); });
      EXPECT_TRUE(failure.failed);
      EXPECT_EQ(failure.kind, RewriteError::Kind::kCreate);
      EXPECT_EQ(failure.message, CreateMessage(file, c.reason));
      EXPECT_EQ(ReadFileBytes(file), kOriginal);
      EXPECT_EQ(::GetFileAttributesW(file.c_str()) & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}, c.attributes);
      EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.xml.php"});
      ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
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
  EXPECT_EQ(failure.message, CreateMessage(paths[2], kReadOnly));
  const std::string expected[] = {kEncoded, kEncoded, kOriginal, kOriginal, kOriginal};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadBytes(paths[i]), expected[i]) << i;
  EXPECT_EQ(FolderNames(dir.path()).size(), 5u);
  ::SetFileAttributesW(paths[2].c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program holding the file: reading needs others not to be writing
// it; replacing needs no one else to have it open at all (a rewrite waits
// a moment for a reader); a rewrite, which holds the file from its read to
// its replacement, says which it was.
TEST(WindowsReplaceTest, FileHeldByAnotherProgram) {
  struct Case {
    const char* name;
    DWORD access, share;
    bool readable;
    std::string_view rewrite;  // why a rewrite is refused
  };
  const Case cases[] = {
      {"reading, sharing nothing", GENERIC_READ, 0, false, kOpenInAnotherProgram},
      {"reading, sharing reads", GENERIC_READ, FILE_SHARE_READ, true, kOpenInAnotherProgram},
      {"writing, sharing reads", GENERIC_WRITE, FILE_SHARE_READ, false, kOpenForWriting},
      {"reading, sharing everything", GENERIC_READ, kShareAll, true, kOpenInAnotherProgram},
  };
  const std::string sharing = WindowsErrorText(ERROR_SHARING_VIOLATION);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.Write("held.xml.php", kOriginal);
    Failure rewrite;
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
      rewrite = FailureOf([&] { Rewrite(file); });
    }
    EXPECT_EQ(rewrite.kind, RewriteError::Kind::kCreate);
    EXPECT_EQ(rewrite.message, CreateMessage(file, c.rewrite));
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
  EXPECT_EQ(failure.message, CreateMessage(file, kOpenInAnotherProgram));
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
  // The temporary files of both: the first waits in its batch to be put in
  // place, which the stop does not prevent.
  EXPECT_EQ(names_while_writing.size(), 4u);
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

// What another program does to the file while a rewrite writes the new
// content (the original held: no one can write, rename or remove it), or
// just as the rewrite is about to put it in place (SaveStep::kChecked: let
// go, as Windows replaces no file that is open), in this process or in a
// program of its own. Whatever it managed to do is what the file holds
// afterwards, and the rewrite says that the file changed; whatever it was
// refused, the rewrite is done.
TEST(WindowsRaceTest, AnotherProgramsChangeIsNeverLost) {
  // Another program; one it started lets the file go 50 ms after the
  // rewrite resumes, on a thread of the test.
  struct Other {
    std::unique_ptr<HeldFile> holder;
    std::jthread releaser;
    bool Keep(const fs::path& file, DWORD access, std::string_view append) {
      holder = std::make_unique<HeldFile>(file, access, FILE_SHARE_READ | FILE_SHARE_WRITE, append,
                                          true);
      if (!holder->holding()) return false;
      releaser = std::jthread([this] {
        ::Sleep(50);
        holder.reset();
      });
      return true;
    }
  };
  struct Case {
    const char* name;
    // True when the other program got to change the file.
    std::function<bool(const fs::path&, Other&)> act;
    std::string left;  // the file it leaves (none when empty)
    // Also at SaveStep::kChecked: a rename over the path or a removal in the
    // moment between letting go and the rename is not seen.
    bool when_let_go = true;
  };
  const Case cases[] = {
      {"does nothing", [](const fs::path&, Other&) { return false; }, ""},
      {"appends and closes",
       [](const fs::path& file, Other&) {
         const HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         if (h == INVALID_HANDLE_VALUE) return false;
         DWORD written = 0;
         ::WriteFile(h, "more", 4, &written, nullptr);
         ::CloseHandle(h);
         return true;
       },
       kOriginal + "more"},
      {"opens it to write, appends 50 ms later and closes",
       [](const fs::path& file, Other& other) { return other.Keep(file, GENERIC_WRITE, "more"); },
       kOriginal + "more"},
      {"writes as many bytes and puts the write time back",
       [](const fs::path& file, Other&) {
         // As a write within one tick of a coarse clock, or one whose time
         // the file system has not yet stored, leaves the stamp as it was.
         const HANDLE h = ::CreateFileW(
             file.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         if (h == INVALID_HANDLE_VALUE) return false;
         FILE_BASIC_INFO basic{};
         const std::string same_size(kOriginal.size() - 1, 'X');
         DWORD written = 0;
         const bool done = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                           ::WriteFile(h, same_size.data(), static_cast<DWORD>(same_size.size()),
                                       &written, nullptr) &&
                           ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
         ::CloseHandle(h);
         return done;
       },
       std::string(kOriginal.size() - 1, 'X') + "\n"},
      {"reads it for 50 ms",
       [](const fs::path& file, Other& other) {
         other.Keep(file, GENERIC_READ, "");
         return false;
       },
       ""},
      {"puts another file in its place",
       [](const fs::path& file, Other&) {
         const fs::path other = file.parent_path() / L"other";
         std::FILE* f = _wfopen(other.c_str(), L"wb");
         std::fputs("other", f);
         std::fclose(f);
         if (::MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
         ::DeleteFileW(other.c_str());
         return false;
       },
       "other", false},
      {"removes it", [](const fs::path& file, Other&) { return ::DeleteFileW(file.c_str()) != 0; },
       "", false},
  };
  for (const bool let_go : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (let_go ? ", let go" : ", held"));
      if (let_go && !c.when_let_go) continue;
      TempDir dir;
      const fs::path file = dir.Write("a.xml.php", kOriginal);
      Other other;
      bool acted = false, changed = false;
      const auto act = [&] {
        if (!acted) changed = c.act(file, other);
        acted = true;
      };
      SetSaveStepHook([&](SaveStep step, const fs::path&) {
        if (let_go && step == SaveStep::kChecked) act();
      });
      const RewriteProgress progress = [&](const RewriteStatus& status) {
        if (!let_go && status.done > 0) act();
      };
      const Failure failure = FailureOf(
          [&] { RewriteFiles(std::vector<fs::path>{file}, kEncodeNumericRefs, progress); });
      SetSaveStepHook({});
      other.releaser = {};
      other.holder.reset();
      EXPECT_TRUE(acted);
      EXPECT_TRUE(let_go || !changed) << "changed while held";
      if (changed) {
        EXPECT_EQ(failure.kind, RewriteError::Kind::kOpen);
        EXPECT_EQ(failure.message, CannotRewriteMessage(file, kChangedWhileRewritten));
        EXPECT_EQ(fs::exists(file) ? ReadBytes(file) : "", c.left);
        EXPECT_EQ(FolderNames(dir.path()).size(), c.left.empty() ? 0u : 1u);
      } else {
        EXPECT_FALSE(failure.failed) << failure.message;
        EXPECT_EQ(ReadBytes(file), kEncoded);
        EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.xml.php"});
      }
    }
  }
}

// Another save in the folder removes what runs ended hard left there, for
// whichever file, but never the temporary file of a save in progress, not
// even at the moment it is put in place, nor a second name that a save
// let go of a moment ago.
TEST(WindowsRaceTest, CleanUpTakesOnlyWhatNoSaveHolds) {
  TempDir dir;
  const fs::path a = dir.Write("a.xml.php", kOriginal);
  const fs::path b = dir.Write("b.xml.php", kOriginal);
  struct Leftover {
    std::string name;
    bool removed;
  };
  const Leftover leftovers[] = {
      {".x.xml.php.zorvane-0123456789abcdef", true},
      {".b.xml.php.zorvane-fedcba9876543210", true},
      {".x.xml.php.zorvane-0123456789abcdef.old", false},  // let go of a moment ago
      {".x.xml.php.zorvane-0123", false},
      {"x.xml.php.zorvane-0123456789abcdef", false},
  };
  for (const Leftover& leftover : leftovers) dir.Write(leftover.name, "left");
  SetSaveStepHook([&](SaveStep step, const fs::path& saved) {
    if (step == SaveStep::kChecked && saved == a) Rewrite(b);
  });
  const Failure failure = FailureOf([&] { Rewrite(a); });
  SetSaveStepHook({});
  EXPECT_FALSE(failure.failed) << failure.message;
  EXPECT_EQ(ReadBytes(a), kEncoded);
  EXPECT_EQ(ReadBytes(b), kEncoded);
  std::set<std::string> expected = {"a.xml.php", "b.xml.php"};
  for (const Leftover& leftover : leftovers)
    if (!leftover.removed) expected.insert(leftover.name);
  EXPECT_EQ(FolderNames(dir.path()), expected);
}

// A folder is looked through once and then again only once it has changed:
// what a run ended hard leaves there after this process's first save is
// still removed by its next one.
TEST(WindowsRaceTest, CleanUpSeesWhatWasLeftAfterAnEarlierSave) {
  TempDir dir;
  const fs::path a = dir.Write("a.xml.php", kOriginal);
  const fs::path b = dir.Write("b.xml.php", kOriginal);
  Rewrite(a);
  const std::string leftover = ".x.xml.php.zorvane-0123456789abcdef";
  dir.Write(leftover, "left");
  Rewrite(b);
  EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.xml.php", "b.xml.php"}));
}

// A second name of the file keeps the old contents: the file is replaced as a
// whole rather than overwritten in place, and the user is told.
TEST(WindowsReplaceTest, HardLinkKeepsTheOldContents) {
  TempDir dir;
  const fs::path file = dir.Write("a.xml.php", "old");
  const fs::path link = dir.path() / "b.xml.php";
  ASSERT_TRUE(::CreateHardLinkW(link.c_str(), file.c_str(), nullptr));
  FileContents original(file, {}, Hold::kUntilReplaced);
  FileReplacement replacement(file, original);
  replacement.Write("new");
  EXPECT_EQ(replacement.Notices(),
            std::vector<std::string>{"ファイル " + ShownPath(file) +
                                     " にはほかの名前 (ハード リンク) が 1 個あります。"
                                     "それらの名前では元の内容のままです。"});
  replacement.Commit();
  EXPECT_EQ(ReadBytes(file), "new");
  EXPECT_EQ(ReadBytes(link), "old");
  EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.xml.php", "b.xml.php"}));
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
                                 "\\日本語.xml.php\" を作成できません。" + std::string(kReadOnly));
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
  EXPECT_EQ(failure.message,
            "ファイル \"" + shown + "\" を作成できません。" + std::string(kReadOnly));
  ::SetFileAttributesW(L"sub\\b.xml.php", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace zorvane
