// notewright-desktop: the window. Start-up runs in a fixed order (data folder, crash log,
// route prefix, listener, page, server, window); closing the window ends the process.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/crash_log.h"
#include "host/platform/window.h"
#include "host/server.h"

namespace {

constexpr const char* kCaption = "Notewright";
constexpr const char* kTitle = "Notewright \u2014 Halvard Studio";
// Where the missing-runtime message sends the user.
constexpr const char* kWebViewDownload = "https://webkitgtk.org/";

}  // namespace

int main() {
  using namespace nw::host;
  std::shared_ptr<const platform::Platform> system = platform::systemPlatform();

  const std::string data = dataDir(*system);
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  openCrashLog(data);

  const std::string prefix = makeRoutePrefix();
  if (prefix.empty()) {
    platform::messageBox(kCaption, "Could not read the system's secure random source.");
    return 1;
  }

  std::string error;
  std::unique_ptr<LoopbackServer> server = LoopbackServer::open(error);
  if (!server) {
    platform::messageBox(kCaption, "Could not open a local port: " + error);
    return 1;
  }

  const std::string page = injectDesktopFlag(embeddedPage());
  server->start(std::make_shared<const Api>(prefix, page, platformHooks(system, data)));

  if (!platform::initWindowing()) {
    platform::messageBox(kCaption, "Could not open a window: no display was found.");
    std::_Exit(1);
  }
  const platform::ScreenSize size =
      platform::firstWindowSize(platform::primaryScreenSize().value_or(platform::ScreenSize{}));
  const char* debug = std::getenv("NOTEWRIGHT_DEBUG");

  platform::WindowSettings settings;
  settings.title = kTitle;
  settings.width = size.width;
  settings.height = size.height;
  settings.minWidth = 1000;
  settings.minHeight = 680;
  settings.debug = debug && *debug;
  settings.userDataFolder = (std::filesystem::path(data) / "WebKitGTK").string();
  settings.url = "http://" + server->address() + prefix;

  const std::string failure = platform::runWindow(settings);
  if (!failure.empty()) {
    platform::messageBox(kCaption,
                         "Notewright needs the WebKitGTK 4.1 web view, which Linux distributions ship as "
                         "libwebkit2gtk-4.1.\n\nInstall it from " +
                             std::string(kWebViewDownload) + " and try again.");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  // The server is not stopped on its own: a request in progress ends with the process.
  std::fflush(nullptr);
  std::_Exit(0);
}
