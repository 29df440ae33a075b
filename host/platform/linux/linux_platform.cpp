#include "host/platform/linux/linux_platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "host/paths.h"
#include "host/platform/linux/mount_table.h"
#include "host/platform/linux/user_dirs.h"
#include "host/steam.h"

extern char** environ;

namespace nw::host::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;
}

// Starts the program and returns its id, or -1.
pid_t spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child does not inherit the host's terminal input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The program's end status if it ends within `limit`; else nothing, and it is reaped later off
// the caller's thread.
std::optional<int> waitWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;  // not ours to wait for any more
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  try {
    std::thread([pid] { waitFor(pid); }).detach();
  } catch (const std::system_error&) {
  }
  return std::nullopt;
}

}  // namespace

LinuxEnvironment environmentOfProcess() {
  LinuxEnvironment env;
  const char* home = std::getenv("HOME");
  if (home && *home) {
    env.home = home;
  } else if (const passwd* pw = ::getpwuid(::getuid())) {
    env.home = pw->pw_dir;
  } else {
    env.home = "/";
  }
  env.configHome = envOr("XDG_CONFIG_HOME", (fs::path(env.home) / ".config").string());
  env.dataHome = envOr("XDG_DATA_HOME", (fs::path(env.home) / ".local/share").string());
  return env;
}

std::unique_ptr<Platform> systemPlatform() { return std::make_unique<LinuxPlatform>(environmentOfProcess()); }

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

bool windowsPaths() { return false; }

void keepListenerOurs(std::uintptr_t socket) {
  int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void clearSocketError() { errno = 0; }
int lastSocketError() { return errno; }

std::string LinuxPlatform::knownFolder(KnownFolder which) const {
  const auto text = readText((fs::path(env_.configHome) / "user-dirs.dirs").string());
  if (!text) return "";
  switch (which) {
    case KnownFolder::Documents:
      return userDirFrom(*text, "XDG_DOCUMENTS_DIR", env_.home);
    case KnownFolder::Desktop:
      return userDirFrom(*text, "XDG_DESKTOP_DIR", env_.home);
    case KnownFolder::Downloads:
      return userDirFrom(*text, "XDG_DOWNLOAD_DIR", env_.home);
  }
  return "";
}

std::vector<std::string> LinuxPlatform::steamRoots() const {
  const fs::path home = env_.home;
  const std::vector<std::string> installs = {
      (home / ".steam/root").string(),
      (home / ".steam/steam").string(),
      (home / ".local/share/Steam").string(),
      (home / ".var/app/com.valvesoftware.Steam/.local/share/Steam").string(),
  };
  return steamRootsWithLibraries(installs, readText, '/');
}

std::vector<std::string> LinuxPlatform::drives() const {
  const auto text = readText(env_.mountInfo);
  std::vector<std::string> out;
  for (const std::string& d : userDrives(text ? parseMountInfo(*text) : std::vector<Mount>{})) {
    std::error_code ec;
    // Container set-ups mount single files too; only folders are drives.
    if (fs::is_directory(d, ec)) out.push_back(d);
  }
  return out;
}

std::string fileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string LinuxPlatform::reveal(const std::string& path) const {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return "that path cannot be shown";
  const std::string item = cleanPosixPath(absolute.string());
  std::string folder = cleanPosixPath(fs::path(item).parent_path().string());
  // Only a folder is ever handed to the opener: the opener runs what it is given, and a path
  // such as /x/evil.desktop/any must not make it start /x/evil.desktop. The closing "/" keeps
  // it so should the item change after this test.
  if (!fs::is_directory(folder, ec)) return "there is no folder " + folder + " to show";
  if (folder.back() != '/') folder += '/';
  // The file manager selects the item when it speaks the freedesktop interface (it answers
  // within its reply time-out); else the folder goes to the desktop's opener.
  const pid_t asked =
      spawn({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000", "--dest=org.freedesktop.FileManager1",
             "--type=method_call", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
             "array:string:" + fileUri(item), "string:"});
  const int answer = asked > 0 ? waitFor(asked) : -1;
  if (asked > 0 && WIFEXITED(answer) && WEXITSTATUS(answer) == 0) return "";
  const pid_t opener = spawn({"xdg-open", folder});
  if (opener <= 0) return "no file manager was found to show " + folder + " (xdg-open is missing)";
  // The opener hands the folder on and ends; one that is still running after a while is showing
  // it itself and is left to run.
  const std::optional<int> status = waitWithin(opener, std::chrono::seconds(3));
  if (!status) return "";
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return "";
  return "the system could not show " + folder + " (xdg-open ended with " +
         std::to_string(WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status)) + ")";
}

void LinuxPlatform::openURL(const std::string& url) const { startDetached({"xdg-open", url}); }

std::string environmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool startDetached(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid <= 0) return false;
  try {
    std::thread([pid] { waitFor(pid); }).detach();  // reaped, never waited for by the caller
  } catch (const std::system_error&) {
  }
  return true;
}

}  // namespace nw::host::platform
