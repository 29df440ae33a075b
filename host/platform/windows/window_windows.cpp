// The host window on Windows. The message box and the screen size are real; the WebView2
// window itself is not built yet, and runWindow says so instead of failing silently.
#include <windows.h>

#include "host/platform/window.h"
#include "host/platform/windows/text_win.h"

namespace nw::host::platform {

void messageBox(const std::string& caption, const std::string& text) {
  const auto c = u16(caption), t = u16(text);
  MessageBoxW(nullptr, t ? t->c_str() : nullptr, c ? c->c_str() : nullptr, MB_OK | MB_ICONERROR);
}

bool initWindowing() { return true; }

std::optional<ScreenSize> primaryScreenSize() {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ScreenSize{width, height};
}

std::string runWindow(const WindowSettings&) {
  // TODO(window on Windows): a WebView2 controller in a top-level window with these settings.
  return "the WebView2 window is not part of this build yet";
}

}  // namespace nw::host::platform
