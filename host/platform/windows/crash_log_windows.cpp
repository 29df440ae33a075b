// Fatal failures on Windows, reported into "crash.log": structured exceptions the process does
// not handle (access violations, stack overflows, illegal instructions) and uncaught C++
// exceptions, each with the failing thread's stack as module-relative addresses.
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "host/crash_log.h"
#include "host/log.h"
#include "native/files/files.h"
#include "native/files/wide_text.h"

namespace nw::host {

namespace {

HANDLE crashFile = INVALID_HANDLE_VALUE;  // set once at start-up, before any other thread exists

void writeRaw(const char* text) {
  if (crashFile == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(crashFile, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// "module+0xoffset" for each return address of the calling thread's stack: enough to find the
// function with the map file of the same build.
void writeBacktrace() {
  void* frames[62];
  const USHORT n = RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  for (USHORT i = 0; i < n; ++i) {
    char line[600];
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(frames[i]), &module) &&
        module) {
      GetModuleFileNameA(module, name, sizeof name);
      const char* base = std::strrchr(name, '\\');
      std::snprintf(line, sizeof line, "  %s+0x%llx\n", base ? base + 1 : name,
                    static_cast<unsigned long long>(reinterpret_cast<const char*>(frames[i]) -
                                                    reinterpret_cast<const char*>(module)));
    } else {
      std::snprintf(line, sizeof line, "  %p\n", frames[i]);
    }
    writeRaw(line);
  }
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
  char line[200];
  const EXCEPTION_RECORD* r = info ? info->ExceptionRecord : nullptr;
  std::snprintf(line, sizeof line, "%s fatal: exception 0x%08lx at %p\n", logTimestamp().c_str(),
                r ? static_cast<unsigned long>(r->ExceptionCode) : 0ul, r ? r->ExceptionAddress : nullptr);
  writeRaw(line);
  writeBacktrace();
  FlushFileBuffers(crashFile);
  return EXCEPTION_CONTINUE_SEARCH;  // the system ends the process as usual
}

void onTerminate() {
  writeRaw(terminateReport().c_str());
  writeBacktrace();
  FlushFileBuffers(crashFile);
  std::abort();
}

}  // namespace

void armCrashStack() {
  if (crashFile == INVALID_HANDLE_VALUE) return;
  // A stack overflow leaves the handler this much of the thread's stack to report it with.
  thread_local bool armed = [] {
    ULONG reserve = 64 * 1024;
    return SetThreadStackGuarantee(&reserve) != 0;
  }();
  (void)armed;
}

bool openCrashLog(const std::string& dataDir) {
  files::makeFolders(dataDir);
  const auto path = files::widePath(files::utf8Path(files::pathFromUtf8(dataDir) / "crash.log"));
  if (!path) return false;
  // Shared for writing: the request guard appends its own lines to the same file meanwhile.
  const HANDLE file =
      CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  crashFile = file;
  std::set_terminate(onTerminate);
  SetUnhandledExceptionFilter(onUnhandled);
  armCrashStack();
  return true;
}

}  // namespace nw::host
