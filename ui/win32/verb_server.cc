#include "ui/win32/verb_server.h"

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
// clang-format on

#include <atomic>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/command/start_request.h"
#include "ui/win32/message_box.h"
#include "ui/win32/start_command.h"

namespace zorvane {
namespace {

// How long a started server waits for its Drop before it gives up.
constexpr UINT kDropWaitMs = 60'000;

// What a Drop left for the program to run once the call has returned.
struct Dropped {
  StartRequest::Action action;
  std::vector<std::filesystem::path> files;
};
// Usually one; a client that created its object before the classes were
// revoked may still drop, even during a run, and is run after it.
using Drops = std::deque<Dropped>;

std::vector<std::filesystem::path> FilesOf(IDataObject* data) {
  std::vector<std::filesystem::path> files;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (data == nullptr || FAILED(data->GetData(&format, &medium))) return files;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
      files.emplace_back(name);
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return files;
}

// The verb's object: takes the selection Explorer drops on it, and ends the
// server's wait.
class VerbDropTarget final : public IDropTarget {
 public:
  VerbDropTarget(StartRequest::Action action, Drops& drops) : action_(action), drops_(drops) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDropTarget) {
      *object = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    return Copy(effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override { return Copy(effect); }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    // The files are run after the call has returned: Explorer waits for it.
    drops_.push_back({action_, FilesOf(data)});
    return Copy(effect);
  }

 private:
  static HRESULT Copy(DWORD* effect) {
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
    return S_OK;
  }

  std::atomic<ULONG> references_{1};
  StartRequest::Action action_;
  Drops& drops_;
};

class VerbFactory final : public IClassFactory {
 public:
  VerbFactory(StartRequest::Action action, Drops& drops) : action_(action), drops_(drops) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the server's stack for as long as it is registered.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* target = new VerbDropTarget(action_, drops_);
    const HRESULT result = target->QueryInterface(id, object);
    target->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  StartRequest::Action action_;
  Drops& drops_;
};

// Runs one drop's files as the command line's --encode/--decode would, checked
// as its files are (only *.xml.php files); the exit code.
int RunDrop(const Dropped& drop) {
  std::vector<std::filesystem::path> arguments{
      drop.action == StartRequest::Action::kEncode ? "--encode" : "--decode", "--"};
  arguments.insert(arguments.end(), drop.files.begin(), drop.files.end());
  const StartRequest request = ReadStartRequest(arguments, std::filesystem::current_path());
  if (request.action == StartRequest::Action::kRefused) {
    ShowMessageBox(nullptr, request.message, MB_ICONERROR);
    return 2;
  }
  return RunStartCommand(request, nullptr);
}

}  // namespace

bool IsComServerStart(const std::vector<std::filesystem::path>& arguments) {
  return arguments.size() == 1 && (arguments[0] == L"-Embedding" || arguments[0] == L"/Embedding");
}

int RunVerbServer() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  Drops drops;
  VerbFactory encode(StartRequest::Action::kEncode, drops);
  VerbFactory decode(StartRequest::Action::kDecode, drops);
  DWORD encode_cookie = 0;
  DWORD decode_cookie = 0;
  // A single use each: every activation starts a server of its own, so that
  // two selections never share a run.
  const bool registered =
      SUCCEEDED(CoRegisterClassObject(kEncodeVerbClass, &encode, CLSCTX_LOCAL_SERVER,
                                      REGCLS_SINGLEUSE, &encode_cookie)) &&
      SUCCEEDED(CoRegisterClassObject(kDecodeVerbClass, &decode, CLSCTX_LOCAL_SERVER,
                                      REGCLS_SINGLEUSE, &decode_cookie));
  if (registered) {
    const UINT_PTR timer = SetTimer(nullptr, 0, kDropWaitMs, nullptr);
    MSG message;
    // COM delivers the calls as messages of this thread: Drop has come when
    // one of them leaves a drop.
    while (drops.empty() && GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) break;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    KillTimer(nullptr, timer);
  }
  if (encode_cookie != 0) CoRevokeClassObject(encode_cookie);
  if (decode_cookie != 0) CoRevokeClassObject(decode_cookie);

  // Nothing dropped within the wait is an error too.
  int exit_code = drops.empty() ? 2 : 0;
  while (!drops.empty()) {
    Dropped drop = std::move(drops.front());
    drops.pop_front();
    const int code = RunDrop(drop);
    if (code > exit_code) exit_code = code;
  }
  CoUninitialize();
  return exit_code;
}

}  // namespace zorvane
