// The desktop program (notewright-desktop on Linux, Notewright.exe on Windows): the window.
// Start-up runs in a fixed order (data folder, crash log, route prefix, listener, page, server,
// window); closing the window ends the process. When the window cannot be made, the user may
// take the page to the default browser instead, and the process lives as long as the page does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "host/browser_session.h"
#include "host/crash_log.h"
#include "host/install.h"
#include "host/platform/window.h"
#include "host/server.h"
#include "native/files/files.h"
#include "native/files/whole_file.h"

namespace {

constexpr const char* kCaption = "Notewright";
constexpr const char* kTitle = "Notewright \u2014 Halvard Studio";
// The page's own background colour.
constexpr unsigned kPageBackground = 0x0B0A1A;
// For the tests of systems that have no web view to show (Wine): everything but the window,
// with the page's address written to the named file, serving until the process is ended.
constexpr const char* kServeForTests = "--serve-for-tests";
constexpr const char* kBrowserOffer =
    "You can use Notewright in your default browser instead: it keeps running until you close its page "
    "or quit from it.\n\nOpen Notewright in the browser now?";

// The page in the user's browser; returns when no page has been open for a while or the user
// quit from the page.
void serveToBrowser(const nw::host::platform::Platform& system, nw::host::BrowserSession& session,
                    const std::string& data, const std::string& url) {
  using Clock = nw::host::BrowserSession::Clock;
  session.begin(Clock::now());
  nw::host::recordBrowserPage(data, url);
  system.openURL(url);
  while (!session.over(Clock::now())) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  nw::host::forgetBrowserPage(data);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nw::host;
  std::shared_ptr<const platform::Platform> system = platform::systemPlatform();
  const bool serveForTests = argc == 3 && std::strcmp(argv[1], kServeForTests) == 0;

  const std::string data = dataDir(*system);
  nw::files::makeFolders(data);
  openCrashLog(data);
  clearStaleInstalls(*system);

  // A host already serving its page to the browser is shown again rather than joined by a second.
  if (!serveForTests)
    if (const std::optional<std::string> running = runningBrowserPage(data)) {
      system->openURL(*running);
      std::fflush(nullptr);
      std::_Exit(0);
    }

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
  const auto session = std::make_shared<BrowserSession>();
  HostHooks hooks = platformHooks(system, data);
  hooks.session = session;
  server->start(std::make_shared<const Api>(prefix, page, std::move(hooks)));
  const std::string url = "http://" + server->address() + prefix;

  if (serveForTests) {
    try {
      nw::files::writeFileWhole(nw::files::pathFromUtf8(argv[2]), url + "\n");
    } catch (const nw::files::WriteError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

  if (!platform::initWindowing()) {
    platform::messageBox(kCaption, "Could not open a window: no display was found.");
    std::_Exit(1);
  }
  const platform::ScreenSize size =
      platform::firstWindowSize(platform::primaryScreenSize().value_or(platform::ScreenSize{}));

  platform::WindowSettings settings;
  settings.title = kTitle;
  settings.width = size.width;
  settings.height = size.height;
  settings.minWidth = 1000;
  settings.minHeight = 680;
  settings.debug = !platform::environmentValue("NOTEWRIGHT_DEBUG").empty();
  settings.userDataFolder = nw::files::utf8Path(nw::files::pathFromUtf8(data) / platform::webViewFolderName());
  settings.url = url;
  settings.background = kPageBackground;

  const std::string failure = platform::runWindow(settings);
  if (!failure.empty()) {
    const std::string missing = platform::missingWebViewMessage(failure, platform::webViewDownloadAddress());
    if (!platform::askYesNo(kCaption, missing + "\n\n" + kBrowserOffer)) {
      std::fflush(nullptr);
      std::_Exit(1);
    }
    serveToBrowser(*system, *session, data, url);
  }
  // The server is not stopped on its own: a request in progress ends with the process.
  std::fflush(nullptr);
  std::_Exit(0);
}
