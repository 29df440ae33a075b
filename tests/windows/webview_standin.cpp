// A stand-in for the webview library (libwebview.dll), for the tests only: Wine runs no WebView2,
// so this makes a plain Win32 window of the same C interface and writes every call the program
// makes, and what the window looks like when the page is navigated to, one line each to the file
// named by NW_WEBVIEW_RECORD. The real library is never replaced in what users get.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The exports ignore the handle passed to them and act on this window, so one process has one
// window in use, and webview_create must come before the calls that need it.
HWND theWindow = nullptr;
// A zero width means no minimum has been set, and the system's default limits then stay.
SIZE minimum{0, 0};
std::wstring shown = L"stand-in web view";  // drawn in the window, for the screenshots

// The length -1 makes the count include the terminating null, which the last resize cuts off:
// "abc" gives n = 4, then a string of 3. If the conversion fails, n is 0 and the single
// placeholder character is cut, leaving an empty string.
std::wstring wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

std::string narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// Does nothing when the variable is unset or empty. Opening and closing the file for each line
// keeps earlier lines on disk even if the program later dies.
void record(const std::string& line) {
  wchar_t path[4096];
  if (!GetEnvironmentVariableW(L"NW_WEBVIEW_RECORD", path, 4096)) return;
  // Append mode keeps the lines of earlier calls, and binary mode writes "\n" as one byte instead
  // of a CR LF pair.
  if (FILE* f = _wfopen(path, L"ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_GETMINMAXINFO:
      if (minimum.cx > 0) {
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize = {minimum.cx, minimum.cy};
      }
      return 0;
    case WM_PAINT: {
      // BeginPaint also marks the window as painted; without it Windows would keep sending
      // WM_PAINT.
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT inside;
      GetClientRect(window, &inside);
      DrawTextW(dc, shown.c_str(), -1, &inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      record("close");
      // DestroyWindow sends WM_DESTROY before it returns, which posts the quit message that ends
      // the loop in webview_run. So "close" is recorded before "run ended".
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

extern "C" {

// The parent is only recorded: the window is top-level either way. It stays hidden until
// webview_run shows it.
__declspec(dllexport) void* webview_create(int debug, void* parent) {
  wchar_t folder[4096] = L"";
  GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", folder, 4096);
  record("create debug=" + std::to_string(debug) + " parent=" + (parent ? "yes" : "none") +
         " userDataFolder=" + narrow(folder));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"webview_standin";
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // Windows wants the +1 when a system colour index stands in for a brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassExW(&wc);
  theWindow = CreateWindowExW(0, L"webview_standin", L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                              nullptr, nullptr, wc.hInstance, nullptr);
  return theWindow;
}

__declspec(dllexport) int webview_set_title(void*, const char* title) {
  record(std::string("title ") + title);
  SetWindowTextW(theWindow, wide(title).c_str());
  return 0;
}

// As the real library: hint 0 sets the size of the window's inside, hint 1 its smallest size.
__declspec(dllexport) int webview_set_size(void*, int width, int height, int hints) {
  record("size " + std::to_string(width) + " " + std::to_string(height) + " hint=" + std::to_string(hints));
  // The minimum is only stored here and takes effect when Windows next asks through
  // WM_GETMINMAXINFO. Any other hint resizes the window.
  if (hints == 1) {
    minimum = {width, height};
    return 0;
  }
  RECT r{0, 0, width, height};
  // Grows the inside size to the outer size. With 8 pixel borders and a 31 pixel top, 800 by 600
  // becomes {-8, -31, 808, 608}, so the subtractions below give 816 by 639.
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  SetWindowPos(theWindow, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_FRAMECHANGED);
  return 0;
}

__declspec(dllexport) void* webview_get_window(void*) { return theWindow; }

// The measurements are taken during this call, so they show only the size, position and icons set
// before it.
__declspec(dllexport) int webview_navigate(void*, const char* url) {
  record(std::string("navigate ") + url);
  shown = L"stand-in web view: " + wide(url);
  RECT frame, client, work;
  GetWindowRect(theWindow, &frame);
  GetClientRect(theWindow, &client);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The window class has no icon of its own, so a nonzero answer means one was set on the window
  // itself.
  const bool bigIcon = SendMessageW(theWindow, WM_GETICON, ICON_BIG, 0) != 0;
  const bool smallIcon = SendMessageW(theWindow, WM_GETICON, ICON_SMALL, 0) != 0;
  record("frame " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " " + std::to_string(frame.right) +
         " " + std::to_string(frame.bottom));
  record("inside " + std::to_string(client.right) + " " + std::to_string(client.bottom));
  record("workarea " + std::to_string(work.left) + " " + std::to_string(work.top) + " " + std::to_string(work.right) +
         " " + std::to_string(work.bottom));
  record(std::string("icons big=") + (bigIcon ? "yes" : "no") + " small=" + (smallIcon ? "yes" : "no"));
  return 0;
}

__declspec(dllexport) int webview_run(void*) {
  ShowWindow(theWindow, SW_SHOW);
  UpdateWindow(theWindow);
  MSG message;
  // GetMessageW returns 0 for the quit message and -1 on error, so testing for > 0 stops on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  record("run ended");
  return 0;
}

// Only records the call; when the user closes the window, WM_CLOSE has already destroyed it.
__declspec(dllexport) int webview_destroy(void*) {
  record("destroy");
  return 0;
}

}  // extern "C"
