// `notewright serve`: the same server without a window, reachable from any browser.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "tests/host/host_test_support.h"

extern char** environ;

namespace nw::testing {
namespace {

TEST(ServeCommand, PrintsTheAddressServesThePageAndStopsOnSignal) {
  TempDir temp;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("LOCALAPPDATA=", 0) != 0) env.push_back(*e);
  env.push_back("HOME=" + temp.path().string());
  env.push_back("LOCALAPPDATA=" + (temp / "data").string());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = NW_CLI_PATH, command = "serve";
  char* argv[] = {program.data(), command.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  struct Reaper {
    pid_t pid;
    bool done = false;
    ~Reaper() {
      if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reaper{pid};

  std::string line;
  pollfd pfd{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 30000) > 0) {
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(^http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32}/)\n)"))) << line;

  httplib::Client client("127.0.0.1", std::stoi(m[1].str()));
  auto page = client.Get(m[2].str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<head><script>window.NW_DESKTOP=true</script>"), std::string::npos);
  auto places = client.Get(m[2].str() + "fs/places");
  ASSERT_TRUE(places);
  EXPECT_EQ(nlohmann::json::parse(places->body)["places"][1]["path"], (temp / "Documents").string());
  EXPECT_EQ(client.Get("/")->status, 404);

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  reaper.done = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::exists(temp / "data/Notewright/crash.log"));
}

}  // namespace
}  // namespace nw::testing
