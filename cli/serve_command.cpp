/*
 * Runs a local web server in the foreground until a stop signal arrives. Arguments, route prefix
 * and port are checked first, and a failure there returns before anything is served. Then the stop
 * signals are blocked, the server starts, its address goes to stdout, and the calling thread
 * sleeps until it is time to stop.
 */
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/commands.h"
#include "host/crash_log.h"
#include "host/install.h"
#include "host/server.h"

namespace nw::cli {

int runServe(const ParsedArgs& args) {
  if (!args.positional.empty()) {
    printError("serve takes no arguments; see 'notewright serve --help'");
    return 2;
  }
  std::shared_ptr<const host::platform::Platform> system = host::platform::systemPlatform();
  const std::string data = host::dataDir(*system);
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  host::openCrashLog(data);
  host::clearStaleInstalls(*system);

  const std::string prefix = host::makeRoutePrefix();
  if (prefix.empty()) {
    printError("could not read the system's secure random source");
    return 1;
  }
  std::string error;
  std::unique_ptr<host::LoopbackServer> server = host::LoopbackServer::open(error);
  if (!server) {
    printError("Could not open a local port: " + error);
    return 1;
  }

  // Blocked before the server's threads exist, so only the wait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // New threads inherit this mask, and sigwait needs its signals blocked: otherwise Ctrl+C would
  // end the process by default, before the server could be stopped.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  server->start(std::make_shared<const host::Api>(prefix, host::injectDesktopFlag(host::embeddedPage()),
                                                  host::platformHooks(system, data)));
  std::printf("http://%s%s\n", server->address().c_str(), prefix.c_str());
  // A piped stdout is block-buffered, so without the flush its reader would not see the address
  // while the wait below lasts.
  std::fflush(stdout);
  std::fprintf(stderr, "Serving the page with its save dialog; open the address above. Ctrl+C stops.\n");

  int received = 0;
  sigwait(&stopSignals, &received);
  // Saves and installs under way are finished and answered; clients still sending get a moment.
  server->stop();
  return 0;
}

}  // namespace nw::cli
