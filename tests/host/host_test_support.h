// Shared pieces of the host tests: level-like zips made with libzip, and a real host server on
// loopback with its own temporary home, data folder and recording launch hooks.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/api.h"
#include "host/platform/linux/linux_platform.h"
#include "host/server.h"
#include "tests/host/query_text.h"
#include "tests/test_support.h"

extern char** environ;

namespace nw::testing {

struct ZipMember {
  std::string name;
  std::string bytes;
};

// A zip archive's bytes; stored members unless deflate is asked for.
inline std::string makeZip(const std::vector<ZipMember>& members, bool deflate = false) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip_source_buffer_create failed");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source failed");
  for (const ZipMember& m : members) {
    zip_source_t* data = zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, m.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + m.name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  zip_stat_t st;
  zip_source_open(buffer);
  zip_source_stat(buffer, &st);
  std::string out(st.size, '\0');
  zip_source_read(buffer, out.data(), st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// The files of a small level, as the level package writes them.
inline std::vector<ZipMember> levelMembers() {
  return {{"Info.dat", R"({"_version":"2.1.0","_songName":"Test"})"},
          {"ExpertStandard.dat", R"({"_version":"2.6.0","_notes":[]})"},
          {"song.egg", std::string(3000, 'o')},
          {"cover.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(500, 'c')}};
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A host server on 127.0.0.1:0 with a temporary home (XDG folders, Steam), data folder, and
// reveal/open hooks that record instead of starting programs.
class HostServerFixture {
 public:
  HostServerFixture() {
    home = temp.path() / "home";
    data = temp.path() / "data";
    std::filesystem::create_directories(home / ".config");
    writeFile(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
    host::platform::LinuxEnvironment env;
    env.home = home.string();
    env.configHome = (home / ".config").string();
    env.dataHome = (home / ".local/share").string();
    platform = std::make_shared<host::platform::LinuxPlatform>(env);
    prefix = host::makeRoutePrefix();
  }
  ~HostServerFixture() {
    if (server) server->stop();
  }

  // Starts the server; hooks can be adjusted before.
  void start() {
    hooks = host::platformHooks(platform, (data / "Notewright").string());
    hooks.reveal = [this](const std::string& p) {
      std::lock_guard<std::mutex> lock(mutex);
      revealed.push_back(p);
      return revealError;
    };
    hooks.openURL = [this](const std::string& u) {
      std::lock_guard<std::mutex> lock(mutex);
      opened.push_back(u);
    };
    if (placesOverride) hooks.places = placesOverride;
    hooks.session = session;
    std::string error;
    server = host::LoopbackServer::open(error);
    if (!server) throw std::runtime_error("no loopback port: " + error);
    server->start(
        std::make_shared<const host::Api>(prefix, host::injectDesktopFlag("<html><head></head></html>"), hooks));
  }

  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    c->set_url_encode(false);
    return c;
  }
  std::string route(const std::string& r, const std::vector<std::pair<std::string, std::string>>& query = {}) const {
    return prefix + r + (query.empty() ? "" : "?" + encodeQuery(query));
  }

  TempDir temp;
  std::filesystem::path home, data;
  std::shared_ptr<host::platform::LinuxPlatform> platform;
  std::string prefix;
  host::HostHooks hooks;
  std::function<std::vector<host::Place>()> placesOverride;
  std::shared_ptr<host::BrowserSession> session;
  std::unique_ptr<host::LoopbackServer> server;
  std::mutex mutex;
  std::vector<std::string> revealed, opened;
  std::string revealError;  // what the reveal hook answers
};

// A socket connected to 127.0.0.1:port with 10-second send and receive time-outs, or -1.
inline int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

#ifdef NW_CLI_PATH  // only where the command line is built (not in the sanitizer build)
// A real `notewright serve` of this build, with its own home and data folder under `temp`,
// and the environment's variables but those replaced by `env` (PATH, for one).
class ServeProcess {
 public:
  explicit ServeProcess(const std::filesystem::path& temp, std::map<std::string, std::string> env = {}) {
    env.emplace("HOME", temp.string());
    env.emplace("LOCALAPPDATA", (temp / "data").string());
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::string program = NW_CLI_PATH, command = "serve";
    char* argv[] = {program.data(), command.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("could not start " + program);
    }
    firstLine = readFirstLine(out[0]);
    ::close(out[0]);
    std::smatch m;
    if (std::regex_search(firstLine, m, std::regex(R"(^http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32}/)\n)"))) {
      port = std::stoi(m[1].str());
      prefix = m[2].str();
    }
  }
  ~ServeProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // SIGTERM, then the exit status as waitpid gives it.
  int stop() {
    int status = 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }

  // A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or -1.
  long memoryKiB(const std::string& field) const {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_url_encode(false);
    return c;
  }

  pid_t pid = -1;
  int port = 0;
  std::string prefix;     // "/<32 hex digits>/", empty when the address line did not come
  std::string firstLine;  // what the server printed first
};
#endif

}  // namespace nw::testing
