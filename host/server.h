// Start-up pieces shared by the desktop window and `notewright serve`: the data folder, the
// route prefix, the page text and the loopback HTTP server that runs the request interface.
#pragma once

#include <memory>
#include <string>

#include "host/api.h"
#include "host/platform/platform.h"

namespace nw::host {

// LOCALAPPDATA when set and not empty, otherwise the system's per-user data folder; joined
// with "Notewright". Not created here.
std::string dataDir(const platform::Platform& p);

// "/" + 32 lowercase hex digits of 16 secure random bytes + "/"; empty when the source failed.
std::string makeRoutePrefix();

// The first "<head>" gains the script that tells the page it runs inside the host.
std::string injectDesktopFlag(std::string page);

// The embedded page (the page build's one self-contained HTML file).
const std::string& embeddedPage();

// The default hooks: places, reveal and open through the platform.
HostHooks platformHooks(std::shared_ptr<const platform::Platform> p, const std::string& dataDir);

// A loopback HTTP server on 127.0.0.1 with a port the system picks, serving one Api on a
// background thread, each connection on its own thread.
class LoopbackServer {
 public:
  // Binds the listener; on failure returns nothing and sets error to the system's text.
  static std::unique_ptr<LoopbackServer> open(std::string& error);
  ~LoopbackServer();

  // Starts serving on a background thread.
  void start(std::shared_ptr<const Api> api);
  // Stops accepting, waits for the connections in progress to end.
  void stop();

  int port() const;
  std::string address() const;  // "127.0.0.1:<port>"

 private:
  LoopbackServer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nw::host
