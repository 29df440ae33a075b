// Helpers shared by the tests that run real programs and write real files.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace nw::testing {

// A fresh temporary folder, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "nw-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What a child writes to `fd` up to and including its first newline, waiting at most `timeoutMs`
// between reads; less when the child ends or falls silent first. The caller closes `fd`.
inline std::string readFirstLine(int fd, int timeoutMs = 30000) {
  std::string line;
  pollfd pfd{fd, POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, timeoutMs) > 0) {
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line;
}

struct RunResult {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Runs a shell command line (built by the test from fixed parts and temp paths) and collects its output.
inline RunResult run(const std::string& command) {
  RunResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command line on a pseudo-terminal (util-linux `script`), so its stdout and stderr
// are a terminal as in an interactive shell. The terminal turns "\n" into "\r\n"; the "\r"
// before each "\n" is taken out again, so the output compares like run()'s.
inline RunResult runInTerminal(const std::string& command) {
  std::string escaped;
  for (char c : command) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
  RunResult r = run("script -qec '" + escaped + "' /dev/null </dev/null");
  std::string out;
  for (std::size_t i = 0; i < r.out.size(); ++i)
    if (!(r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n')) out += r.out[i];
  r.out = out;
  return r;
}

}  // namespace nw::testing
