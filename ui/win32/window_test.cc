// Drives the real window in this process under Wine: controls found by id,
// clicks sent with BM_CLICK, OD1 answered through its Show seam, and message
// boxes answered from a timer, as a person would press OK.
// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/wide_text_windows.h"
#include "tests/temp_dir.h"
#include "ui/command/command_text.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/progress_window.h"
#include "ui/win32/shown_name.h"

namespace {

using zorvane::testing::ReadBytes;
using Clock = std::chrono::steady_clock;

const std::string kBom = "\xEF\xBB\xBF";
std::string Document(const std::string& content) { return "<r><![CDATA[" + content + "]]></r>\n"; }
std::string Rewritten(const std::string& content) {
  return kBom + "<r><![CDATA[" + content + "]]></r>\r\n";
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

struct BoxSeen {
  std::wstring caption, text;
  bool icon = false;
  std::vector<int> buttons;  // ids of the visible buttons
  bool foreground = false;   // the box was the foreground window, its OK focused
};

// Answers every message box of this thread with OK from a timer, noting what
// it showed. `also` runs on every tick, for other windows a test drives.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<void()> also = {}) : also_(std::move(also)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 10, &Tick);
  }
  ~BoxAnswerer() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }

  std::vector<BoxSeen> seen;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ == nullptr) return;
    if (current_->also_) current_->also_();
    EnumThreadWindows(GetCurrentThreadId(), &Answer, 0);
  }

  static BOOL CALLBACK Answer(HWND window, LPARAM) {
    if (ClassOf(window) != L"#32770" || !IsWindowVisible(window) ||
        !current_->answered_.insert(window).second) {
      return TRUE;
    }
    BoxSeen box;
    box.caption = TextOf(window);
    box.foreground = GetForegroundWindow() == window && GetFocus() == GetDlgItem(window, IDOK);
    EnumChildWindows(window, &Look, reinterpret_cast<LPARAM>(&box));
    current_->seen.push_back(box);
    SendMessageW(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
    return FALSE;
  }

  static BOOL CALLBACK Look(HWND child, LPARAM seen) {
    auto& box = *reinterpret_cast<BoxSeen*>(seen);
    if (!IsWindowVisible(child)) return TRUE;
    const std::wstring kind = ClassOf(child);
    if (kind == L"Static" || kind == L"STATIC") {
      if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        box.icon = box.icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
      } else if (!TextOf(child).empty()) {
        box.text = TextOf(child);
      }
    } else if (kind == L"Button" || kind == L"BUTTON") {
      box.buttons.push_back(GetDlgCtrlID(child));
    }
    return TRUE;
  }

  static inline BoxAnswerer* current_ = nullptr;
  std::function<void()> also_;
  std::set<HWND> answered_;
  UINT_PTR timer_ = 0;
};

// What the window asked OD1 for.
struct DialogSeen {
  HWND owner = nullptr;
  DWORD flags = 0;
  std::vector<std::wstring> filter;
  DWORD filter_index = 0;
  std::wstring initial_name;
  bool defaults = false;  // title, initial folder and default extension left unset
};

// A drop from Explorer: the files as an HDROP the receiver frees.
HDROP MakeDrop(const std::vector<std::filesystem::path>& files) {
  std::size_t chars = 1;
  for (const auto& file : files) chars += file.native().size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& file : files) {
    std::copy(file.native().begin(), file.native().end(), names);
    names += file.native().size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
  }

  WindowTest() {
    form_.Show(SW_SHOW);
    SetForegroundWindow(form_.Handle());
    Pump();
  }

  void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (form_.PreTranslateMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // Runs the message loop until `done` or ten seconds have passed.
  void PumpUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < deadline) {
      Pump();
      Sleep(5);
    }
  }

  // OD1's next opening: notes its settings into `seen`, then confirms the
  // `names` of the test's folder (or cancels, when there are none) and fills
  // in the result as an explorer-style dialog does.
  void Choose(std::vector<std::wstring> names, DialogSeen* seen = nullptr) {
    form_.OD1.Show = [this, names, seen](OPENFILENAMEW& settings) -> BOOL {
      if (seen != nullptr) {
        seen->owner = settings.hwndOwner;
        seen->flags = settings.Flags;
        seen->filter.clear();
        for (const wchar_t* item = settings.lpstrFilter; *item != L'\0'; item += wcslen(item) + 1) {
          seen->filter.emplace_back(item);
        }
        seen->filter_index = settings.nFilterIndex;
        seen->initial_name = settings.lpstrFile;
        seen->defaults = settings.lpstrTitle == nullptr && settings.lpstrInitialDir == nullptr &&
                         settings.lpstrDefExt == nullptr;
      }
      if (names.empty()) return FALSE;
      const std::wstring folder = dir_.path().native();
      std::wstring result;
      if (names.size() == 1) {
        result = folder + L"\\" + names[0] + L'\0';
        settings.nFileOffset = static_cast<WORD>(folder.size() + 1);
      } else {
        result = folder + L'\0';
        for (const auto& name : names) result += name + L'\0';
        settings.nFileOffset = static_cast<WORD>(folder.size() + 1);
      }
      std::copy(result.begin(), result.end(), settings.lpstrFile);
      settings.lpstrFile[result.size()] = L'\0';
      return TRUE;
    };
  }

  void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

  // Runs the message loop until the command started has ended and its box
  // has been answered (the box is shown as the command's end is taken).
  void WaitForCommand() {
    PumpUntil([&] { return !form_.Running(); });
    EXPECT_FALSE(form_.Running());
  }

  // Sends `key` to the focused control through the window's message handling.
  void Key(WPARAM key) {
    MSG message{};
    message.hwnd = GetFocus();
    message.message = WM_KEYDOWN;
    message.wParam = key;
    message.lParam = 1;
    if (!form_.PreTranslateMessage(message)) DispatchMessageW(&message);
    Pump();
  }

  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    return dir_.Write(name, bytes);
  }

  zorvane::testing::TempDir dir_;
  TForm1 form_;
};

// The screen's scaling as the system reports it; window_dpi_tests runs these
// tests in a prefix set to 96, 144 and 192 dpi and says which in
// ZORVANE_EXPECT_DPI, so a setting that did not take is caught.
struct Scaling {
  int dpi;
  SIZE client;  // the main window's client area
  LONG font;    // the font's height
};
Scaling ScreenScaling() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (const char* expected = std::getenv("ZORVANE_EXPECT_DPI")) {
    EXPECT_EQ(dpi, std::atoi(expected)) << "the prefix's LogPixels did not take";
  }
  const Scaling table[] = {{96, {340, 57}, -11}, {144, {510, 86}, -17}, {192, {680, 114}, -22}};
  for (const Scaling& row : table) {
    if (row.dpi == dpi) return row;
  }
  ADD_FAILURE() << "no expectations for " << dpi << " dpi";
  return table[0];
}

// A place given for 96 dpi, at `dpi`, give or take a pixel of rounding.
void ExpectPlace(const RECT& place, const RECT& at96, int dpi, const char* what) {
  const auto close_to = [dpi](LONG got, LONG design) {
    return std::abs(got * 96 - design * dpi) <= dpi;
  };
  EXPECT_TRUE(close_to(place.left, at96.left) && close_to(place.top, at96.top) &&
              close_to(place.right, at96.right) && close_to(place.bottom, at96.bottom))
      << what << " at " << dpi << " dpi: " << place.left << "," << place.top << "," << place.right
      << "," << place.bottom;
}

LONG FontHeightOf(HWND window) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight;
}

TEST_F(WindowTest, SizePlaceAndLookAfterTheFirstShow) {
  const Scaling scaling = ScreenScaling();
  RECT client{};
  GetClientRect(form_.Handle(), &client);
  EXPECT_EQ(client.right, scaling.client.cx);
  EXPECT_EQ(client.bottom, scaling.client.cy);

  RECT area{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(form_.Handle(), &frame);
  EXPECT_LE(std::abs((frame.left + frame.right) - (area.left + area.right)), 2);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)), 2);

  const LONG style = GetWindowLongW(form_.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_EQ(GetClassLongPtrW(form_.Handle(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_NE(GetClassLongPtrW(form_.Handle(), GCLP_HICON), 0);

  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form_.Button1, WM_GETFONT, 0, 0)), sizeof font,
             &font);
  EXPECT_EQ(font.lfHeight, scaling.font);
  EXPECT_STREQ(font.lfFaceName, L"Tahoma");

  const struct {
    HWND button;
    int id;
    RECT place;  // at 96 dpi
  } buttons[] = {{form_.Button1, kButton1Id, {12, 12, 167, 45}},
                 {form_.Button2, kButton2Id, {173, 12, 328, 45}}};
  for (const auto& b : buttons) {
    EXPECT_EQ(GetDlgItem(form_.Handle(), b.id), b.button);
    RECT place{};
    GetWindowRect(b.button, &place);
    MapWindowPoints(HWND_DESKTOP, form_.Handle(), reinterpret_cast<POINT*>(&place), 2);
    ExpectPlace(place, b.place, scaling.dpi, "button");
    EXPECT_EQ(GetWindowLongW(b.button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << b.id;
    EXPECT_EQ(FontHeightOf(b.button), scaling.font);
  }
}

// The progress window scales with the screen as the main window does.
TEST_F(WindowTest, ProgressWindowScalesWithTheScreen) {
  const Scaling scaling = ScreenScaling();
  zorvane::ProgressWindow progress(form_.Handle(), [] {});
  const std::filesystem::path path = dir_.path() / "a.xml.php";
  progress.Show({0, 1, &path, 500});
  RECT client{};
  GetClientRect(progress.Handle(), &client);
  ExpectPlace(client, {0, 0, 384, 112}, scaling.dpi, "progress window");
  const struct {
    int id;
    RECT place;
  } controls[] = {{zorvane::kProgressFileId, {12, 12, 372, 28}},
                  {zorvane::kProgressNameId, {12, 30, 372, 46}},
                  {zorvane::kProgressBarId, {12, 52, 372, 68}},
                  {IDCANCEL, {292, 78, 372, 102}}};
  for (const auto& c : controls) {
    HWND control = GetDlgItem(progress.Handle(), c.id);
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(HWND_DESKTOP, progress.Handle(), reinterpret_cast<POINT*>(&place), 2);
    ExpectPlace(place, c.place, scaling.dpi, "progress control");
    EXPECT_EQ(FontHeightOf(control), scaling.font) << c.id;
  }
}

TEST_F(WindowTest, CaptionsAndFocus) {
  EXPECT_EQ(TextOf(form_.Handle()), L"Zorvane");
  EXPECT_EQ(TextOf(form_.Button1), L"数値参照文字へエンコード");
  EXPECT_EQ(TextOf(form_.Button2), L"数値参照文字をデコード");
  EXPECT_EQ(GetFocus(), form_.Button1);
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), form_.Button2);
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), form_.Button1);
  Key(VK_RIGHT);
  EXPECT_EQ(GetFocus(), form_.Button2);
}

// The title while files wait must fit the window's own title bar, measured in
// the caption font the system draws titles with. The room is Windows 10's:
// the client width less the caption buttons (minimize, the greyed maximize
// and close, 46 pixels each at 96 dpi) and the icon with its margins (about
// 30 pixels); Wine's own buttons are narrower.
TEST_F(WindowTest, WaitingTitleFitsTheTitleBar) {
  const Scaling scaling = ScreenScaling();
  NONCLIENTMETRICSW nonclient{};
  nonclient.cbSize = sizeof nonclient;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof nonclient, &nonclient, 0));
  HFONT font = CreateFontIndirectW(&nonclient.lfCaptionFont);
  ASSERT_NE(font, nullptr);
  HDC dc = GetDC(form_.Handle());
  HGDIOBJ old_font = SelectObject(dc, font);
  RECT client{};
  GetClientRect(form_.Handle(), &client);
  const LONG room = client.right - MulDiv(3 * 46 + 30, scaling.dpi, 96);
  for (std::size_t count : {1U, 2U, 999U}) {
    form_.WaitWithFiles(std::vector<std::filesystem::path>(count, dir_.path() / "a.xml.php"));
    const std::wstring title = TextOf(form_.Handle());
    EXPECT_EQ(title.find(L"Zorvane"), title.rfind(L"Zorvane")) << zorvane::Utf8Text(title);
    SIZE size{};
    GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &size);
    EXPECT_LE(size.cx, room) << zorvane::Utf8Text(title) << " at " << scaling.dpi << " dpi";
  }
  SelectObject(dc, old_font);
  ReleaseDC(form_.Handle(), dc);
  DeleteObject(font);
}

TEST_F(WindowTest, EncodeTwoChosenFiles) {
  const auto a = Write("a.xml.php", Document("あ"));
  const auto b = Write("b.xml.php", Document("x<\xF0\x9F\x98\x80"));
  DialogSeen dialog;
  Choose({L"a.xml.php", L"b.xml.php"}, &dialog);
  BoxAnswerer boxes;
  Click(form_.Button1);
  WaitForCommand();

  EXPECT_EQ(dialog.owner, form_.Handle());
  EXPECT_EQ(dialog.flags & (OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST |
                            OFN_HIDEREADONLY | OFN_ENABLESIZING),
            static_cast<DWORD>(OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST |
                               OFN_HIDEREADONLY | OFN_ENABLESIZING));
  EXPECT_EQ(dialog.filter, (std::vector<std::wstring>{L"Plimora XML ファイル", L"*.xml.php"}));
  EXPECT_EQ(dialog.filter_index, 1u);
  EXPECT_EQ(dialog.initial_name, L"*.xml.php");
  EXPECT_TRUE(dialog.defaults);

  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].caption, L"Zorvane");
  EXPECT_EQ(boxes.seen[0].text, L"Done.");
  EXPECT_FALSE(boxes.seen[0].icon);
  EXPECT_EQ(boxes.seen[0].buttons, std::vector<int>{IDOK});
  EXPECT_EQ(ReadBytes(a), Rewritten("&#x3042;"));
  EXPECT_EQ(ReadBytes(b), Rewritten("x&lt;&#x1F600;"));

  // The next opening starts at the first file chosen, even after a cancel.
  DialogSeen second, third;
  Choose({}, &second);
  Click(form_.Button2);
  Choose({}, &third);
  Click(form_.Button1);
  EXPECT_EQ(second.initial_name, a.native());
  EXPECT_EQ(third.initial_name, a.native());
  EXPECT_EQ(boxes.seen.size(), 1u);
}

// Every way of pressing a button opens the dialog; cancelling it ends there.
TEST_F(WindowTest, CancelChangesNothing) {
  const auto a = Write("a.xml.php", Document("あ&#x3042;"));
  int openings = 0;
  form_.OD1.Show = [&](OPENFILENAMEW&) -> BOOL {
    ++openings;
    return FALSE;
  };
  BoxAnswerer boxes;
  Click(form_.Button1);
  SetFocus(form_.Button2);
  Key(VK_RETURN);
  Pump();
  EXPECT_EQ(openings, 2);
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(ReadBytes(a), Document("あ&#x3042;"));
}

// A read-only third file of five: the error box, not "Done."; the first two
// stay rewritten, the rest untouched; then the window takes the next click.
TEST_F(WindowTest, ReadOnlyThirdOfFiveFiles) {
  std::vector<std::wstring> names;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i <= 5; ++i) {
    names.push_back(std::to_wstring(i) + L".xml.php");
    paths.push_back(Write(std::to_string(i) + ".xml.php", Document("あ")));
  }
  ASSERT_TRUE(SetFileAttributesW(paths[2].c_str(), FILE_ATTRIBUTE_READONLY));
  Choose(names);
  BoxAnswerer boxes;
  Click(form_.Button1);
  WaitForCommand();
  SetFileAttributesW(paths[2].c_str(), FILE_ATTRIBUTE_NORMAL);

  ASSERT_EQ(boxes.seen.size(), 1u);
  const BoxSeen& error = boxes.seen[0];
  EXPECT_EQ(error.caption, L"Zorvane");
  EXPECT_TRUE(error.icon);
  EXPECT_EQ(error.buttons, std::vector<int>{IDOK});
  const std::string text = zorvane::Utf8Text(error.text);
  EXPECT_EQ(text.rfind("ファイル \"", 0), 0u) << text;
  EXPECT_NE(text.find("を作成できません。"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '.') << text;
  for (int i : {0, 1}) EXPECT_EQ(ReadBytes(paths[i]), Rewritten("&#x3042;"));
  for (int i : {2, 3, 4}) EXPECT_EQ(ReadBytes(paths[i]), Document("あ"));

  Choose({names[3]});
  Click(form_.Button1);
  WaitForCommand();
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[1].text, L"Done.");
  EXPECT_EQ(ReadBytes(paths[3]), Rewritten("&#x3042;"));
}

// Dropped from Explorer, which stays in front meanwhile: the "Done." box
// comes to the front and takes the keyboard.
TEST_F(WindowTest, DropOntoButton2Decodes) {
  const auto b = Write("b.xml.php", Document("&#x3042;"));
  const auto a = Write("a.xml.php", Document("&lt;&#12354;&amp;#65;"));
  HWND explorer = CreateWindowExW(0, L"STATIC", L"Explorer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(explorer, nullptr);
  SetForegroundWindow(explorer);
  Pump();
  ASSERT_EQ(GetForegroundWindow(), explorer);
  BoxAnswerer boxes;
  SendMessageW(form_.Button2, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({b, a})), 0);
  PumpUntil([&] { return !boxes.seen.empty(); });
  DestroyWindow(explorer);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, L"Done.");
  EXPECT_TRUE(boxes.seen[0].foreground);
  EXPECT_EQ(ReadBytes(b), Rewritten("あ"));
  EXPECT_EQ(ReadBytes(a), Rewritten("<あ&#65;"));
}

TEST_F(WindowTest, DropsOfAnotherKindAreRefused) {
  for (const char* name : {"a.xml.php", "notes.txt"}) Write(name, Document("&#x3042;"));
  std::filesystem::create_directory(dir_.path() / "folder.xml.php");
  const auto at = [&](const char* name) { return dir_.path() / name; };
  const struct {
    const char* why;
    std::vector<std::filesystem::path> drop;
  } cases[] = {
      {"another kind of file", {at("notes.txt")}},
      {"one other among documents", {at("a.xml.php"), at("notes.txt")}},
      {"folder named like a document", {at("folder.xml.php")}},
      {"missing file", {at("gone.xml.php")}},
  };
  BoxAnswerer boxes;
  for (const auto& c : cases) {
    SendMessageW(form_.Button2, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.drop)), 0);
    Pump();
    EXPECT_TRUE(boxes.seen.empty()) << c.why;
  }
  for (const char* name : {"a.xml.php", "notes.txt"}) {
    EXPECT_EQ(ReadBytes(at(name)), Document("&#x3042;"));
  }
}

// Cancel, Esc or the close box in the progress window during the second of
// three files: the first stays rewritten, the others untouched, no temporary
// file is left, and the user is told.
TEST_F(WindowTest, CancelInTheProgressWindow) {
  enum How { kButton, kEscape, kCloseBox };
  const std::string large = Document(std::string(8 << 20, 'x'));
  form_.SetProgressPacing({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  // The second file goes slowly, so that the cancel falls inside it however
  // fast the machine rewrites.
  form_.SetStepHook([](const zorvane::RewriteStatus& status) {
    if (status.index == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  for (How how : {kButton, kEscape, kCloseBox}) {
    SCOPED_TRACE(how);
    const auto one = Write("1.xml.php", Document("あ"));
    const auto two = Write("2.xml.php", large);
    const auto three = Write("3.xml.php", Document("あ"));
    Choose({L"1.xml.php", L"2.xml.php", L"3.xml.php"});
    bool owner_disabled = false;
    bool cancelled = false;
    BoxAnswerer boxes([&] {
      HWND progress = FindWindowW(L"TProgressForm", nullptr);
      if (progress == nullptr || !IsWindowVisible(progress) || cancelled) return;
      owner_disabled = !IsWindowEnabled(form_.Handle());
      wchar_t file[64] = {};
      GetDlgItemTextW(progress, zorvane::kProgressFileId, file, 64);
      if (std::wstring(file) != L"ファイル 2 / 3") return;
      cancelled = true;
      switch (how) {
        case kButton:
          SendMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
          break;
        case kEscape:  // to the focused control, as a key press arrives
          PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
          break;
        case kCloseBox:
          SendMessageW(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
          break;
      }
    });
    Click(form_.Button1);
    WaitForCommand();

    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(owner_disabled);
    EXPECT_TRUE(IsWindowEnabled(form_.Handle()));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, zorvane::WideText(zorvane::CancelledText(1, 3)));
    EXPECT_EQ(ReadBytes(one), Rewritten("&#x3042;"));
    EXPECT_TRUE(ReadBytes(two) == large);  // not printed: 8 MiB
    EXPECT_EQ(ReadBytes(three), Document("あ"));
    EXPECT_EQ(zorvane::testing::FolderNames(dir_.path()),
              (std::set<std::string>{"1.xml.php", "2.xml.php", "3.xml.php"}));
  }
}

// A file whose reading is slow (the command's steps held while it is read):
// a timer of the window's thread keeps firing throughout, the progress window
// shows by 1.5 s and moves while the file is read (within 2 s), and Cancel
// there, or Esc to the main window at 0.3 s before it shows, stops the
// command with the file untouched and no temporary file.
TEST_F(WindowTest, WindowAnswersWhileAFileIsReadSlowly) {
  const std::string original = Document(std::string(16 << 20, 'x'));
  form_.SetStepHook([](const zorvane::RewriteStatus& status) {
    if (status.read < status.size) Sleep(100);
  });
  for (const bool early_escape : {false, true}) {
    SCOPED_TRACE(early_escape ? "Esc to the main window at 0.3 s"
                              : "Cancel in the progress window");
    const auto path = Write("slow.xml.php", original);
    Choose({L"slow.xml.php"});
    // Counted while the command runs only: Wine with managed windows and no
    // window manager waits 2 s for each window it unmaps (the progress
    // window, the box), which a real screen does not.
    static TForm1* form;
    form = &form_;
    static Clock::time_point start, last_tick;
    static Clock::duration longest_gap;
    const auto tick = [](HWND, UINT, UINT_PTR, DWORD) {
      const Clock::time_point now = Clock::now();
      if (form->Running()) longest_gap = std::max(longest_gap, now - last_tick);
      last_tick = now;
    };
    double shown_at = -1;
    bool cancel_offered = false;  // when the progress window first showed
    bool escaped = false;
    std::set<LRESULT> values;
    BoxAnswerer boxes([&] {
      const double now = std::chrono::duration<double>(Clock::now() - start).count();
      if (early_escape && !escaped && now >= 0.3) {
        escaped = true;
        // With no focus (the disabled window lost it), Windows gives keys to
        // the active window, which the test made the main window below.
        HWND focus = GetFocus();
        PostMessageW(focus != nullptr ? focus : form_.Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
      }
      HWND progress = FindWindowW(L"TProgressForm", nullptr);
      if (progress == nullptr || !IsWindowVisible(progress)) return;
      if (shown_at < 0) {
        shown_at = now;
        cancel_offered = IsWindowEnabled(GetDlgItem(progress, IDCANCEL)) != FALSE;
      }
      values.insert(SendDlgItemMessageW(progress, zorvane::kProgressBarId, PBM_GETPOS, 0, 0));
      // Cancel once the bar has moved, or when it has not for long: the
      // check below tells which.
      if (!early_escape && (values.size() >= 2 || now - shown_at > 2.0))
        SendMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
    });
    // Under Wine with no window manager, the main window may not be active
    // again yet after the last box; a user would be looking at it.
    SetActiveWindow(form_.Handle());
    Click(form_.Button1);
    start = last_tick = Clock::now();
    longest_gap = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, tick);
    EXPECT_FALSE(IsWindowEnabled(form_.Handle()));
    PumpUntil([&] { return !form_.Running(); });
    KillTimer(nullptr, timer);

    const auto gap_ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest_gap).count();
    std::printf("longest silence %lld ms, progress window shown at %.0f ms\n",
                static_cast<long long>(gap_ms), shown_at * 1000);
    // 100 ms is the aim; showing a window under Wine on Xvfb alone takes
    // 60-100 ms of X round trips, so the bound leaves room for that on a
    // loaded machine.
    EXPECT_LE(gap_ms, 200) << "the window's thread was silent";
    if (early_escape) {
      // A loaded machine may take longer than the progress window's delay
      // to wind the command down; the window then shows it as cancelled.
      EXPECT_FALSE(cancel_offered) << "Esc was not taken before the progress window was due";
    } else {
      EXPECT_GE(shown_at, 0);
      EXPECT_LE(shown_at, 1.5);
      EXPECT_GE(values.size(), 2u) << "the bar did not move while the file was read";
    }
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, zorvane::WideText(zorvane::CancelledText(0, 1)));
    EXPECT_TRUE(IsWindowEnabled(form_.Handle()));
    EXPECT_TRUE(ReadBytes(path) == original);  // not printed: 16 MiB
    EXPECT_EQ(zorvane::testing::FolderNames(dir_.path()), std::set<std::string>{"slow.xml.php"});
  }
}

// A run that is ending (its last file prepared, its saves held 800 ms)
// shows no progress window, whose Cancel could no longer stop it; one shown
// before, while the files were read slowly, goes. The window is looked at
// from 300 ms into the saves.
TEST_F(WindowTest, NoProgressWindowForARunThatIsEnding) {
  form_.SetProgressPacing({std::chrono::milliseconds(200), std::chrono::milliseconds(0)});
  for (const bool slow_reads : {false, true}) {
    SCOPED_TRACE(slow_reads ? "reads slow, then saves" : "saves slow");
    const std::vector<std::string> names{"1.xml.php", "2.xml.php", "3.xml.php"};
    std::vector<std::filesystem::path> paths;
    for (const auto& name : names) paths.push_back(Write(name, Document("あ")));
    Choose({L"1.xml.php", L"2.xml.php", L"3.xml.php"});
    std::atomic<Clock::rep> saves_held_at{-1};
    form_.SetStepHook([&, slow_reads](const zorvane::RewriteStatus& status) {
      if (slow_reads && status.read < status.size) Sleep(150);
      // The first file saved: the last is prepared, and the run is ending.
      if (status.index == 0 && status.notices != nullptr) {
        saves_held_at = Clock::now().time_since_epoch().count();
        Sleep(800);
      }
    });
    bool shown_before = false;
    bool shown_while_ending = false;
    BoxAnswerer boxes([&] {
      HWND progress = FindWindowW(L"TProgressForm", nullptr);
      const bool shown = progress != nullptr && IsWindowVisible(progress);
      const Clock::rep held = saves_held_at;
      if (held < 0) {
        shown_before = shown_before || shown;
      } else if (Clock::now() - Clock::time_point(Clock::duration(held)) >
                 std::chrono::milliseconds(300)) {
        shown_while_ending = shown_while_ending || shown;
      }
    });
    Click(form_.Button1);
    WaitForCommand();

    EXPECT_EQ(shown_before, slow_reads);
    EXPECT_FALSE(shown_while_ending);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, L"Done.");
    for (const auto& path : paths) EXPECT_EQ(ReadBytes(path), Rewritten("&#x3042;"));
  }
  form_.SetStepHook({});
}

// Closing the main window during a command stops it; the window goes once it
// has stopped, with the file untouched and no box (the user asked to close).
TEST_F(WindowTest, ClosingDuringACommandStopsItFirst) {
  const std::string original = Document(std::string(4 << 20, 'x'));
  const auto path = Write("slow.xml.php", original);
  form_.SetStepHook([](const zorvane::RewriteStatus& status) {
    if (status.read < status.size) Sleep(100);
  });
  Choose({L"slow.xml.php"});
  BoxAnswerer boxes;
  Click(form_.Button1);
  ASSERT_TRUE(form_.Running());
  SendMessageW(form_.Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(form_.Handle()));
  PumpUntil([&] { return !form_.Running(); });
  EXPECT_EQ(form_.Handle(), nullptr);  // destroyed
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_TRUE(ReadBytes(path) == original);
  EXPECT_EQ(zorvane::testing::FolderNames(dir_.path()), std::set<std::string>{"slow.xml.php"});
}

// A long path keeps the end of its name: the folder is shortened first, then
// the name in its middle. Measured here in characters.
TEST(ShownNameTest, KeepsTheEndOfTheName) {
  const auto chars = [](std::wstring_view text) { return static_cast<int>(text.size()); };
  const std::wstring path = L"C:\\Users\\user\\文書\\管理画面用メッセージ_長い名前_01.xml.php";
  const struct {
    int width;
    std::wstring_view starts, ends;
  } cases[] = {
      {100, path, path},                                                 // whole
      {40, L"C:\\User", L"\\管理画面用メッセージ_長い名前_01.xml.php"},  // the folder cut
      {20, L"管理画面用", L"1.xml.php"},                                 // the name cut
  };
  for (const auto& c : cases) {
    const std::wstring shown = zorvane::ShownName(path, c.width, chars);
    EXPECT_TRUE(shown.starts_with(c.starts) && shown.ends_with(c.ends)) << c.width;
    EXPECT_EQ(shown.find(L'…') == std::wstring::npos, c.width == 100) << c.width;
    EXPECT_LE(chars(shown), c.width);
    if (c.width != 100) {
      EXPECT_GE(chars(shown), c.width - 1) << "cut more than it needs";
    }
  }
  // A surrogate pair is kept whole or cut out whole.
  const std::wstring emoji = L"\U0001F600\U0001F600\U0001F600\U0001F600.xml.php";
  for (int width = 1; width < static_cast<int>(emoji.size()); ++width) {
    const std::wstring shown = zorvane::ShownName(emoji, width, chars);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const bool high = shown[i] >= 0xD800 && shown[i] <= 0xDBFF;
      const bool low = shown[i] >= 0xDC00 && shown[i] <= 0xDFFF;
      EXPECT_FALSE(high &&
                   (i + 1 == shown.size() || shown[i + 1] < 0xDC00 || shown[i + 1] > 0xDFFF));
      EXPECT_FALSE(low && (i == 0 || shown[i - 1] < 0xD800 || shown[i - 1] > 0xDBFF));
    }
  }
}

}  // namespace
