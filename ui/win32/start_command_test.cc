// zorvane.exe --encode/--decode in this process, under Wine: the command run
// with the main window hidden, its closing box written to a log
// (ZORVANE_TEST_BOX_LOG), its progress window's Cancel pressed from a timer.
// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "ui/win32/start_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/wide_text_windows.h"
#include "tests/temp_dir.h"
#include "ui/command/command_text.h"
#include "ui/command/hand_channel_for_tests.h"
#include "ui/win32/progress_window.h"

namespace {

using zorvane::testing::ReadBytes;
using Action = zorvane::StartRequest::Action;

const std::string kBom = "\xEF\xBB\xBF";
std::string Document(const std::string& content) { return "<r><![CDATA[" + content + "]]></r>\n"; }
std::string Rewritten(const std::string& content) {
  return kBom + "<r><![CDATA[" + content + "]]></r>\r\n";
}

class StartCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
  }
  StartCommandTest() { _wputenv_s(L"ZORVANE_TEST_BOX_LOG", (dir_.path() / "boxes.log").c_str()); }
  ~StartCommandTest() override { _wputenv_s(L"ZORVANE_TEST_BOX_LOG", L""); }

  int Run(Action action, const std::vector<std::string>& names,
          std::function<void(const zorvane::RewriteStatus&)> step_hook = {}) {
    zorvane::StartRequest request;
    request.action = action;
    for (const auto& name : names) request.files.push_back(dir_.path() / name);
    return zorvane::RunStartCommand(request, nullptr,
                                    {std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
                                    std::move(step_hook));
  }
  // The boxes shown so far, one line each.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(dir_.path() / "boxes.log")) return lines;
    std::istringstream log(ReadBytes(dir_.path() / "boxes.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  zorvane::testing::TempDir dir_;
};

TEST_F(StartCommandTest, DecodeTwoFilesWithOneDoneBox) {
  const auto a = dir_.Write("a.xml.php", Document("&#x3042;"));
  const auto b = dir_.Write("b.xml.php", Document("x&lt;&#128512;"));
  EXPECT_EQ(Run(Action::kDecode, {"a.xml.php", "b.xml.php"}), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Done."});
  EXPECT_EQ(ReadBytes(a), Rewritten("あ"));
  EXPECT_EQ(ReadBytes(b), Rewritten("x<😀"));
}

TEST_F(StartCommandTest, ReadOnlyFileGivesTheErrorBox) {
  const auto a = dir_.Write("a.xml.php", Document("あ"));
  const auto b = dir_.Write("b.xml.php", Document("い"));
  ASSERT_TRUE(SetFileAttributesW(b.c_str(), FILE_ATTRIBUTE_READONLY));
  const int code = Run(Action::kEncode, {"a.xml.php", "b.xml.php"});
  SetFileAttributesW(b.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(code, 2);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("を作成できません。"), std::string::npos) << boxes[0];
  EXPECT_EQ(ReadBytes(a), Rewritten("&#x3042;"));
  EXPECT_EQ(ReadBytes(b), Document("い"));
}

// Cancel while the first file is in hand: exit code 1, nothing touched. The
// command waits inside that file until Cancel has been pressed, however fast
// this build rewrites.
TEST_F(StartCommandTest, CancelGivesExitCodeOne) {
  const std::string large = Document(std::string(1 << 20, 'x'));
  const auto a = dir_.Write("a.xml.php", large);
  const auto b = dir_.Write("b.xml.php", Document("あ"));
  static std::atomic<bool> cancelled;
  cancelled = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND progress = FindWindowW(L"TProgressForm", nullptr);
    if (progress == nullptr || !IsWindowVisible(progress) || cancelled) return;
    // The click asks the command to stop before it returns.
    SendMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
    cancelled = true;
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const int code = Run(
      Action::kEncode, {"a.xml.php", "b.xml.php"}, [give_up](const zorvane::RewriteStatus& status) {
        while (status.index == 0 && !cancelled && std::chrono::steady_clock::now() < give_up) {
          Sleep(5);
        }
      });
  KillTimer(nullptr, timer);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(code, 1);
  std::string expected = zorvane::CancelledText(0, 2);
  for (std::size_t at; (at = expected.find('\n')) != std::string::npos;) {
    expected.replace(at, 1, " | ");
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{expected});
  EXPECT_TRUE(ReadBytes(a) == large);  // not printed: 1 MiB
  EXPECT_EQ(ReadBytes(b), Document("あ"));
}

// A file handed over by a process started later, while the real "Done." box
// is shown: the box goes, the file joins the run, and one box, answered
// once, ends it with exit code 0.
TEST_F(StartCommandTest, DoneBoxGivesWayToAFileHandedOverLater) {
  _wputenv_s(L"ZORVANE_TEST_BOX_LOG", L"");  // real boxes, answered here
  const auto a = dir_.Write("a.xml.php", Document("あ"));
  const auto b = dir_.Write("b.xml.php", Document("い"));
  static zorvane::testing::HandChannel channel;
  static std::filesystem::path later;
  static int stage;  // 0 no box yet, 1 first box seen, 2 it went, 3 the next answered
  static HWND first;
  static ULONGLONG give_up;
  later = b;
  stage = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
          wchar_t name[16];
          if (!IsWindowVisible(window) || GetClassNameW(window, name, 16) == 0 ||
              std::wstring_view(name) != L"#32770") {
            return TRUE;
          }
          *reinterpret_cast<HWND*>(found) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (stage == 0 && box != nullptr) {
      first = box;
      channel.Hand({later});
      stage = 1;
      give_up = GetTickCount64() + 5000;
    } else if (stage == 1 && (box == nullptr || !IsWindow(first))) {
      stage = 2;
    } else if (stage == 1 && GetTickCount64() > give_up) {
      SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);  // the box stayed: the test fails
    } else if (stage == 2 && box != nullptr) {
      stage = 3;
      SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
  });
  zorvane::StartRequest request;
  request.action = Action::kEncode;
  request.files = {a};
  const int code = zorvane::RunStartCommand(request, &channel, {});
  KillTimer(nullptr, timer);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stage, 3);
  EXPECT_TRUE(channel.Stopped());
  EXPECT_EQ(ReadBytes(a), Rewritten("&#x3042;"));
  EXPECT_EQ(ReadBytes(b), Rewritten("&#x3044;"));
}

}  // namespace
