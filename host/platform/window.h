// The host window: a top-level window holding a web view.
#pragma once

#include <optional>
#include <string>

namespace nw::host::platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

struct WindowSettings {
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool debug = false;          // developer tools and the default context menu
  std::string userDataFolder;  // the web view's profile, caches and local storage
  // 0xRRGGBB: what the web view shows until the page has drawn itself (never a white flash).
  unsigned background = 0xFFFFFF;
  std::string url;
};

// A modal error box with one OK button and the error icon; returns when the user closes it.
// Also written to the standard error stream, for when no box can be shown.
void messageBox(const std::string& caption, const std::string& text);

// A question box with Yes (the default button, so Enter takes it) and No and the warning icon;
// true for Yes. Also written to the standard error stream; false when no box can be shown.
bool askYesNo(const std::string& caption, const std::string& text);

// The first window size for a screen: 82 % x 85 % of it, fractions dropped, at least 1100 x 720.
ScreenSize firstWindowSize(ScreenSize screen);

// Connects to the display; false when there is none.
bool initWindowing();

// The primary screen in pixels; nothing when it cannot be read.
std::optional<ScreenSize> primaryScreenSize();

// The web view's own folder in the data folder: its profile, caches and the page's storage.
const char* webViewFolderName();

// Where the message about a missing web view sends the user to get one.
const char* webViewDownloadAddress();

// What the user is told when the window cannot be made: which web view the program needs,
// where to get it, and why it could not be used here.
std::string missingWebViewMessage(const std::string& reason, const std::string& downloadAddress);

// Makes the window, navigates it and runs the message loop until the window closes.
// Returns "" after a normal close, or the reason the window could not be made.
std::string runWindow(const WindowSettings& settings);

}  // namespace nw::host::platform
