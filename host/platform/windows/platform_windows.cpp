// The Windows side of the platform seam, written against the Win32 API.
#include <winsock2.h>
// after winsock2.h
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/paths.h"
#include "host/platform/platform.h"
#include "host/platform/windows/command_line.h"
#include "host/steam.h"
#include "native/files/files.h"
#include "native/files/wide_text.h"

namespace nw::host::platform {

// The file seam's calls and its UTF-8/UTF-16 coder.
using namespace nw::files;

namespace {

// The call answers 0 for an unset or empty variable and the needed size when the buffer is too
// small, so these cases all give "".
std::string environmentWide(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? u8(buffer) : "";
}

// Nothing means the file could not be opened or read, while an empty file gives an empty string.
// steamRoots passes this function on as the reader of Steam's files.
std::optional<std::string> readText(const std::string& path) {
  const auto wide = u16(path);
  if (!wide) return std::nullopt;
  FILE* f = _wfopen(wide->c_str(), L"rb");
  if (!f) return std::nullopt;
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // The error flag has to be read before fclose ends the stream. A read that failed midway drops
  // the text gathered so far rather than passing it off as the whole file.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return std::nullopt;
  return text;
}

std::string steamPathFromRegistry() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  wchar_t value[4096];
  // One character of the buffer is held back, because a registry string may be stored without its
  // terminator. At most 8190 bytes arrive, so the terminator written below lands at index 4095 at
  // the latest, the last one in the buffer.
  DWORD type = 0, bytes = sizeof value - sizeof(wchar_t);
  std::string out;
  if (RegQueryValueExW(key, L"SteamPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    value[bytes / sizeof(wchar_t)] = L'\0';
    out = u8(value);
  }
  RegCloseKey(key);
  return out;
}

// With no application name given, CreateProcessW takes the program from the first word of the
// command line and searches for it. True means only that the process was started, not that it did
// its work.
bool startProcess(const std::vector<std::string>& argv, bool hidden) {
  const auto commandLine = u16(windowsCommandLine(argv));
  if (!commandLine) return false;
  // CreateProcessW may write into the command line it is given, so it gets a copy of its own.
  std::wstring writable = *commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (hidden) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // Closing the handles does not end the new process; it only gives up this program's hold on it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

class WindowsPlatform : public Platform {
 public:
  std::string homeFolder() const override { return environmentWide(L"USERPROFILE"); }

  std::string userDataFolder() const override {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    std::string temp = n > 0 ? u8(buffer) : "";
    // GetTempPathW ends its path with a backslash. It is cut off, except from a drive root such as
    // C:\, whose three characters need it.
    if (temp.size() > 3 && temp.back() == '\\') temp.pop_back();
    return temp;
  }

  std::string knownFolder(KnownFolder which) const override {
    const KNOWNFOLDERID& id = which == KnownFolder::Documents ? FOLDERID_Documents
                              : which == KnownFolder::Desktop ? FOLDERID_Desktop
                                                              : FOLDERID_Downloads;
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = u8(path);
    // The path has to be freed whether or not the call succeeded; freeing null does nothing.
    CoTaskMemFree(path);
    return out;
  }

  std::vector<std::string> steamRoots() const override {
    std::vector<std::string> roots;
    std::string steam = steamPathFromRegistry();
    if (!steam.empty()) {
      // A value such as c:/games/steam becomes c:\games\steam, to match the separator handed to
      // steamRootsWithLibraries.
      for (char& c : steam)
        if (c == '/') c = '\\';
      roots = steamRootsWithLibraries({steam}, readText, '\\');
    }
    // The usual install folders come after the registry's answer, and stand alone when the
    // registry has none.
    roots.push_back("C:\\Program Files (x86)\\Steam");
    roots.push_back("C:\\Program Files\\Steam");
    return roots;
  }

  std::vector<std::string> otherLevelFolders() const override {
    return {
        "C:\\Program Files\\Oculus\\Software\\Software\\hyperbolic-magnetism-beat-saber\\Beat "
        "Saber_Data\\CustomLevels"};
  }

  std::vector<std::string> drives() const override {
    std::vector<std::string> out;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
      if (!(mask & (1u << i))) continue;
      const std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
      const UINT type = GetDriveTypeW(u16(root)->c_str());
      if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR || type == DRIVE_CDROM) continue;
      out.push_back(root);
    }
    return out;
  }

  std::string reveal(const std::string& path) const override {
    const std::string item = cleanWindowsPath(path);
    // Only a folder on a drive of this machine is handed to Explorer, which opens whatever else
    // it is given (a program, a share on another machine that it would log on to).
    const bool onDrive = item.size() >= 3 && item[1] == ':' && item[2] == '\\';
    // The folder is everything before the last backslash: C:\songs\a.dat is cut at 8 and gives
    // C:\songs\, while C:\a.dat is cut at 2 and gives C:\.
    const std::size_t cut = item.find_last_of('\\');
    std::string folder = onDrive ? item.substr(0, std::max<std::size_t>(cut, 2)) + "\\" : "";
    if (!onDrive || !isFolder(folder)) return "there is no folder " + (onDrive ? folder : item) + " to show";
    // Selected in its folder when it is there; otherwise the folder alone.
    const bool there = itemAt(item).kind != ItemKind::None;
    // The switch and the path are separate arguments so that quotes go around the path alone, as
    // in /select, "C:\my songs\a.dat".
    const bool started =
        there ? startProcess({"explorer.exe", "/select,", item}, false) : startProcess({"explorer.exe", folder}, false);
    return started ? "" : "Explorer could not be started";
  }

  void openURL(const std::string& url) const override {
    startProcess({"rundll32", "url.dll,FileProtocolHandler", url}, true);
  }
};

}  // namespace

std::unique_ptr<Platform> systemPlatform() { return std::make_unique<WindowsPlatform>(); }

std::tm localTime(std::time_t t) {
  std::tm local{};
  // Microsoft's localtime_s takes the result first and the time second, the reverse of the C
  // standard's order.
  localtime_s(&local, &t);
  return local;
}

bool windowsPaths() { return true; }

// Windows lets another program bind a port marked for reuse; this one stays ours alone.
void keepListenerOurs(std::uintptr_t socket) {
  // The option has to be set before the socket is bound.
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

// Winsock keeps this error per thread, so the reset, the socket call and the reading belong on the
// same thread.
void clearSocketError() { WSASetLastError(0); }
int lastSocketError() { return WSAGetLastError(); }

bool startDetached(const std::vector<std::string>& argv) { return startProcess(argv, false); }

std::string environmentValue(const char* name) {
  const auto wide = u16(name);
  return wide ? environmentWide(wide->c_str()) : "";
}

}  // namespace nw::host::platform
