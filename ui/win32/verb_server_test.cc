// The verbs' COM objects as Explorer uses them, under Wine: the class
// registered with zorvane.exe beside the test as its local
// server (or, with ZORVANE_TEST_INSTALLED_VERBS set, as the MSI registered
// it), created out of process, and handed a selection of 40 files in one
// Drop. The server's closing box is written to a log (ZORVANE_TEST_BOX_LOG,
// which the server inherits).
// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
// clang-format on

#include "ui/win32/verb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_dir.h"

namespace {

using zorvane::testing::ReadBytes;
using Clock = std::chrono::steady_clock;

// A selection as Explorer hands it over: CF_HDROP only.
class FileDrop final : public IDataObject {
 public:
  explicit FileDrop(const std::vector<std::filesystem::path>& files) {
    std::wstring names;
    for (const auto& file : files) names += file.wstring() + L'\0';
    names += L'\0';
    const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    drop_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(drop_));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(header + 1, names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(drop_);
  }
  ~FileDrop() { GlobalFree(drop_); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IDataObject) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    const SIZE_T size = GlobalSize(drop_);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(copy), GlobalLock(drop_), size);
    GlobalUnlock(drop_);
    GlobalUnlock(copy);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  HGLOBAL drop_ = nullptr;
};

std::wstring ClassKey(const CLSID& id) {
  wchar_t text[40] = {};
  StringFromGUID2(id, text, 40);
  return std::wstring(L"CLSID\\") + text;
}

// This thread answers COM's calls (the server reads the selection and
// releases it) until `done` or a minute has passed.
template <typename Done>
bool PumpUntil(Done done) {
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class VerbServerTest : public ::testing::Test {
 protected:
  VerbServerTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    _wputenv_s(L"ZORVANE_TEST_BOX_LOG", Log().c_str());
  }
  ~VerbServerTest() override {
    _wputenv_s(L"ZORVANE_TEST_BOX_LOG", L"");
    CoUninitialize();
  }

  // The installer's test runs this program against the classes the MSI
  // registered, with the installed zorvane.exe.
  static bool UseInstalled() { return _wgetenv(L"ZORVANE_TEST_INSTALLED_VERBS") != nullptr; }

  // Registers `id` for the machine, as the MSI does, with zorvane.exe beside
  // the test program.
  static void Register(const CLSID& id) {
    if (UseInstalled()) return;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring server =
        L"\"" + (std::filesystem::path(self).parent_path() / "zorvane.exe").wstring() + L"\"";
    const std::wstring key = ClassKey(id) + L"\\LocalServer32";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, server.c_str(),
                              static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  static void Unregister(const CLSID& id) {
    if (UseInstalled()) return;
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(id).c_str());
  }

  std::filesystem::path Log() const { return dir_.path() / "boxes.log"; }

  zorvane::testing::TempDir dir_;
};

TEST_F(VerbServerTest, OneDropOfFortyFilesIsOneRunWithOneBox) {
  const struct {
    const CLSID* id;
    const char* name;
    std::string given, expected;
  } verbs[] = {
      {&zorvane::kEncodeVerbClass, "encode", "\xE3\x81\x82&", "&#x3042;&amp;"},
      {&zorvane::kDecodeVerbClass, "decode", "&#x3042;&amp;", "\xE3\x81\x82&"},
  };
  for (const auto& verb : verbs) {
    SCOPED_TRACE(verb.name);
    std::filesystem::remove(Log());
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 40; ++i) {
      files.push_back(dir_.Write(std::string(verb.name) + "-" + std::to_string(i) + ".xml.php",
                                 "<r><![CDATA[" + verb.given + "]]></r>\n"));
    }
    Register(*verb.id);
    IDropTarget* target = nullptr;
    ASSERT_EQ(CoCreateInstance(*verb.id, nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget,
                               reinterpret_cast<void**>(&target)),
              S_OK);
    FileDrop selection(files);
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(&selection, MK_LBUTTON, {0, 0}, &effect), S_OK);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(&selection, MK_LBUTTON, {0, 0}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    target->Release();
    Unregister(*verb.id);

    ASSERT_TRUE(PumpUntil([&] {
      std::error_code error;
      return std::filesystem::file_size(Log(), error) > 0 && !error;
    })) << "no box within a minute";
    // The box is written when it is shown; the run has ended by then.
    EXPECT_EQ(ReadBytes(Log()), "Done.\n");
    for (const auto& file : files) {
      EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBF<r><![CDATA[" + verb.expected + "]]></r>\r\n")
          << file.filename().string();
    }
  }
}

}  // namespace
