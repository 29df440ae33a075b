// The host window on Windows: the webview library's window around a WebView2 control. The
// library (libwebview.dll, with its own WebView2 loader) is loaded at run time from the
// program's folder, so a missing piece is told to the user instead of Windows refusing to start
// the program with a bare "DLL not found".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <tuple>

#include "host/platform/window.h"
#include "native/files/files.h"
#include "native/files/wide_text.h"

namespace nw::host::platform {

// The file seam's calls and its UTF-8/UTF-16 coder.
using namespace nw::files;

namespace {

// The library's C interface, as far as the window needs it.
using webview_t = void*;
using CreateFn = webview_t (*)(int debug, void* window);
using SetTitleFn = int (*)(webview_t, const char* title);
using SetSizeFn = int (*)(webview_t, int width, int height, int hints);
using GetWindowFn = void* (*)(webview_t);
using NavigateFn = int (*)(webview_t, const char* url);
using RunFn = int (*)(webview_t);
using DestroyFn = int (*)(webview_t);
// These values are part of the library's interface: the first sets the window's size, the second
// its smallest size.
constexpr int kHintNone = 0;
constexpr int kHintMin = 1;

constexpr const wchar_t* kLibrary = L"libwebview.dll";

// The folder comes without a trailing backslash, so C:\Apps\Notewright.exe gives C:\Apps. When the
// name cannot be read, the path is empty and the answer is ".", the current folder.
std::wstring programFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? L"." : path.substr(0, cut);
}

// Null when the library has no such export. Nothing checks that Fn matches the real function, so
// the aliases above must agree with the library's C interface.
template <typename Fn>
Fn symbol(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

void centre(HWND window) {
  RECT frame;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(window, &frame) || !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
    return;
  // The work area leaves out the taskbar. A window 1280 wide on a work area of 1920 starts 320
  // from its left edge; one 2000 wide would start at -40, which is raised to 0 so that its top
  // left corner stays in view.
  const RECT& work = monitor.rcWork;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int x = work.left + std::max(0L, (work.right - work.left - width) / 2);
  const int y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  // SWP_NOSIZE makes the call ignore the two zero sizes.
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void setIcon(HWND window) {
  const HINSTANCE self = GetModuleHandleW(nullptr);
  for (const auto& [which, metricX, metricY] :
       {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}, std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
    // The icon is resource 1 of the program itself, loaded once for each size Windows uses. If a
    // load fails, the window keeps the icon it has.
    const HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(metricX),
                                   GetSystemMetrics(metricY), LR_DEFAULTCOLOR);
    if (icon) SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  }
}

}  // namespace

void messageBox(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  // Text that cannot be converted is passed as null: the box still appears, with an empty message
  // or the system's default title.
  const auto c = u16(caption), t = u16(text);
  MessageBoxW(nullptr, t ? t->c_str() : nullptr, c ? c->c_str() : nullptr, MB_OK | MB_ICONERROR);
}

bool askYesNo(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  const auto c = u16(caption), t = u16(text);
  // A box that cannot be shown returns 0, which counts as No.
  return MessageBoxW(nullptr, t ? t->c_str() : nullptr, c ? c->c_str() : nullptr,
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON1) == IDYES;
}

bool initWindowing() { return true; }

std::optional<ScreenSize> primaryScreenSize() {
  // GetSystemMetrics answers 0 when it fails.
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ScreenSize{width, height};
}

const char* webViewFolderName() { return "WebView2"; }

const char* webViewDownloadAddress() { return "https://developer.microsoft.com/microsoft-edge/webview2/"; }

std::string missingWebViewMessage(const std::string& reason, const std::string& downloadAddress) {
  return "Notewright needs the Microsoft Edge WebView2 Runtime, which is normally built into Windows 10/11.\n\n"
         "Install it from " +
         downloadAddress + " and try again.\n\n(" + reason + ")";
}

// Settings for the loader go into the environment first, then the library is loaded and its
// functions are looked up, and only then is the view made. Each failure up to that point returns
// its reason; after it, the call blocks until the window closes.
std::string runWindow(const WindowSettings& settings) {
  // The WebView2 loader reads its profile folder from the environment.
  if (const auto folder = u16(settings.userDataFolder))
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", folder->c_str());

  // The WebView2 loader reads the colour shown before the page has drawn itself (AARRGGBB).
  wchar_t background[16];
  // The mask keeps the number to six digits, and FF in front makes the colour opaque: 0x102030
  // becomes FF102030.
  std::swprintf(background, 16, L"FF%06X", settings.background & 0xFFFFFF);
  SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background);

  const std::wstring path = programFolder() + L"\\" + kLibrary;
  // The altered search path finds what the library itself needs in its own folder first.
  const HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    // The code is taken at once, because the file check that follows can overwrite the thread's
    // last error.
    const DWORD code = GetLastError();
    const bool there = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!there) return "libwebview.dll is missing beside Notewright.exe";
    // Windows gives this same code for a missing file and for a missing dependency. The file is
    // known to be there by now, so it must be a dependency.
    if (code == ERROR_MOD_NOT_FOUND)
      return "libwebview.dll could not be loaded: a library it needs is missing (the Microsoft Visual C++ "
             "runtime, MSVCP140.dll and VCRUNTIME140.dll)";
    return "libwebview.dll could not be loaded: " + errorText(static_cast<int>(code));
  }
  const auto create = symbol<CreateFn>(library, "webview_create");
  const auto setTitle = symbol<SetTitleFn>(library, "webview_set_title");
  const auto setSize = symbol<SetSizeFn>(library, "webview_set_size");
  const auto getWindow = symbol<GetWindowFn>(library, "webview_get_window");
  const auto navigate = symbol<NavigateFn>(library, "webview_navigate");
  const auto run = symbol<RunFn>(library, "webview_run");
  const auto destroy = symbol<DestroyFn>(library, "webview_destroy");
  // Every function is checked before the first is called, so a library that lacks one is refused
  // before a window appears.
  if (!create || !setTitle || !setSize || !getWindow || !navigate || !run || !destroy)
    return "libwebview.dll is not the version Notewright was built for";

  // The environment variables above must be set before this call. The null window asks the library
  // to make its own.
  const webview_t view = create(settings.debug ? 1 : 0, nullptr);
  if (!view) return "the WebView2 runtime could not make a web view";
  setTitle(view, settings.title.c_str());
  setSize(view, settings.width, settings.height, kHintNone);
  setSize(view, settings.minWidth, settings.minHeight, kHintMin);
  if (const auto window = static_cast<HWND>(getWindow(view))) {
    setIcon(window);
    // Centring measures the window's frame, so it has to come after the sizes are set.
    centre(window);
  }
  navigate(view, settings.url.c_str());
  // Runs the message loop and returns when the window is closed; the view may be destroyed only
  // after that.
  run(view);
  destroy(view);
  return "";
}

}  // namespace nw::host::platform
