// What the command line does for the terminal it runs in: text made safe to show there, and
// the signals that end a run.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "core/level/names.h"
#include "native/files/whole_file.h"

namespace nw::cli {

std::string forTerminal(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = text.find('\n', at);
    out += level::printableText(std::string_view(text).substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

void removeWorkOnInterrupt() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    int received = 0;
    if (sigwait(&stops, &received) != 0) return;
    // Held to the end: nothing is renamed into place once the work is being removed.
    const std::unique_lock<std::mutex> placing = files::lockWorkInProgress();
    files::removeWorkInProgress();
    std::signal(received, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, received);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(received);
  }).detach();
}

}  // namespace nw::cli
