// Fatal signals and uncaught exceptions on Linux, reported into "crash.log".
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "host/crash_log.h"
#include "host/log.h"
#include "native/files/files.h"

namespace nw::host {

namespace {

int crashFd = -1;  // set once at start-up, before any other thread exists

// The handler's own stack: a thread whose stack overflowed has none left to run it on.
constexpr std::size_t kCrashStackBytes = 256 * 1024;

struct CrashStack {
  std::unique_ptr<char[]> bytes;
  CrashStack() : bytes(new char[kCrashStackBytes]) {
    stack_t st{};
    st.ss_sp = bytes.get();
    st.ss_size = kCrashStackBytes;
    if (::sigaltstack(&st, nullptr) != 0) bytes.reset();
  }
  ~CrashStack() {
    if (!bytes) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);  // before the memory goes
  }
};

void writeRaw(const char* text) {
  if (crashFd >= 0) {
    const ssize_t n = ::write(crashFd, text, std::strlen(text));
    (void)n;
  }
}

void writeBacktrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, crashFd);
}

// Only async-signal-safe calls here.
void onFatalSignal(int sig) {
  writeRaw("fatal signal: ");
  writeRaw(strsignal(sig));
  writeRaw("\n");
  writeBacktrace();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onTerminate() {
  writeRaw(terminateReport().c_str());
  writeBacktrace();
  std::abort();
}

}  // namespace

void armCrashStack() {
  if (crashFd < 0) return;
  thread_local CrashStack stack;
}

bool openCrashLog(const std::string& dataDir) {
  files::makeFolders(dataDir);
  const std::string path = (std::filesystem::path(dataDir) / "crash.log").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  crashFd = fd;
  {
    // backtrace() loads its unwinder lazily; do it now, not inside a signal handler.
    void* warm[1];
    ::backtrace(warm, 1);
  }
  std::set_terminate(onTerminate);
  armCrashStack();
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    ::sigaction(sig, &sa, nullptr);
  }
  return true;
}

}  // namespace nw::host
