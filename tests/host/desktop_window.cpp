// notewright-desktop under a virtual display: the window appears with its title and size, the
// page loads from the loopback server and reports to the log, a screenshot is kept, and
// closing the window ends the process.
// GoogleTest before Xlib: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// after gtest
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Notewright \u2014 Halvard Studio";
constexpr auto kPatience = std::chrono::seconds(30);

// The share of a 10 x 10 grid of the window's pixels that are dark (each channel below 64).
double darkShare(Display* x, Window window, int width, int height) {
  XImage* image =
      XGetImage(x, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return 0;
  int dark = 0;
  for (int gy = 0; gy < 10; ++gy)
    for (int gx = 0; gx < 10; ++gx) {
      const unsigned long p = XGetPixel(image, (2 * gx + 1) * width / 20, (2 * gy + 1) * height / 20);
      const auto channel = [&](unsigned long mask) {
        unsigned long v = p & mask;
        while (mask && !(mask & 1)) {
          mask >>= 1;
          v >>= 1;
        }
        return v;
      };
      if (channel(image->red_mask) < 64 && channel(image->green_mask) < 64 && channel(image->blue_mask) < 64) ++dark;
    }
  XDestroyImage(image);
  return dark / 100.0;
}

// A child process in its own process group, ended (group and all) when the test is done.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int keepFd = -1,
        const std::string& outputFile = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    (void)keepFd;  // inherited: only the fds opened without close-on-exec reach the child
    if (posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(-pid_, SIGTERM);
      if (!waitExit(std::chrono::seconds(5))) {
        ::kill(-pid_, SIGKILL);
        waitExit(std::chrono::seconds(5));
      }
    }
  }
  pid_t pid() const { return pid_; }
  // The exit status once the process has ended within the time, else nothing.
  std::optional<int> waitExit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!exited_) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = status;
        break;
      }
      if (r < 0 || Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string windowName(Display* d, Window w) {
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

// The viewable top-level window with this title, or 0.
Window findWindow(Display* d, const std::string& title) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (windowName(d, children[i]) == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The environment of each web process of the window's (the children named WebKitWebProcess in
// the process group `group`), one NAME=VALUE entry per line.
std::vector<std::string> webProcessEnvironments(pid_t group) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string stat = readAll(entry.path() / "stat");
    const std::size_t open = stat.find(" ("), close = stat.rfind(") ");
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.compare(open + 2, 15, "WebKitWebProces") != 0) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long parent = 0, processGroup = 0;
    rest >> state >> parent >> processGroup;
    if (processGroup != group) continue;
    std::string env = readAll(entry.path() / "environ");
    std::replace(env.begin(), env.end(), '\0', '\n');
    found.push_back("\n" + env);
  }
  return found;
}

TEST(DesktopWindow, OpensShowsThePageAndEndsWhenClosed) {
  nw::testing::TempDir temp;
  fs::create_directories(temp / "home");
  fs::create_directories(NW_ARTIFACTS_DIR);

  // A virtual display on a free number, which Xvfb reports through the pipe.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Child xvfb({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {},
             fds[1], (temp / "xvfb.log").string());
  ::close(fds[1]);
  ASSERT_GT(xvfb.pid(), 0) << "Xvfb could not be started";
  const std::string number = nw::testing::readFirstLine(fds[0]);
  ::close(fds[0]);
  ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display number:\n" << readAll(temp / "xvfb.log");
  const std::string display = ":" + number.substr(0, number.find('\n'));

  const fs::path data = temp / "data", appLog = temp / "desktop.log";
  Child app(
      {NW_DESKTOP_PATH},
      {"DISPLAY=" + display, "HOME=" + (temp / "home").string(), "LOCALAPPDATA=" + data.string(),
       "XDG_CONFIG_HOME=" + (temp / "home/.config").string(), "XDG_DATA_HOME=" + (temp / "home/.local/share").string(),
       "XDG_CACHE_HOME=" + (temp / "home/.cache").string(), "NO_AT_BRIDGE=1", "NOTEWRIGHT_DEBUG="},
      -1, appLog.string());
  ASSERT_GT(app.pid(), 0);

  XSetErrorHandler(ignoreXErrors);
  Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr) << "cannot reach " << display;
  Window window = 0;
  for (auto end = Clock::now() + kPatience; !window && Clock::now() < end;) {
    window = findWindow(x, kTitle);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(app.waitExit(std::chrono::milliseconds(0))) << "notewright-desktop ended early:\n" << readAll(appLog);
  }
  ASSERT_NE(window, 0u) << "no window titled \"" << kTitle << "\" within 30 s; its output:\n" << readAll(appLog);

  // 82 % x 85 % of a 1920 x 1080 screen, centred, with a minimum size of 1000 x 680.
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, window, &a));
  EXPECT_EQ(a.width, 1574);
  EXPECT_EQ(a.height, 918);
  EXPECT_EQ(a.x, (1920 - 1574) / 2);
  EXPECT_EQ(a.y, (1080 - 918) / 2);
  XSizeHints hints;
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x, window, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 1000);
  EXPECT_EQ(hints.min_height, 680);

  // The icon comes in its sizes, largest first.
  {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* icon = nullptr;
    ASSERT_EQ(XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &icon),
              Success);
    ASSERT_NE(icon, nullptr) << "the window has no icon";
    ASSERT_EQ(count, 2u);
    const long* size = reinterpret_cast<const long*>(icon);
    EXPECT_EQ(size[0], 256);
    EXPECT_EQ(size[1], 256);
    XFree(icon);
  }

  // The page came from the loopback server and posted its line to the "log" route.
  const fs::path pageLog = data / "Notewright/notewright.log";
  bool loaded = false;
  for (auto end = Clock::now() + kPatience; !loaded && Clock::now() < end;) {
    loaded = readAll(pageLog).find(" page started: ") != std::string::npos;
    if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(loaded) << "the page did not report within 30 s; its output:\n"
                      << readAll(appLog) << "\nlog:\n"
                      << readAll(pageLog);
  EXPECT_TRUE(fs::exists(data / "Notewright/crash.log"));

  // The web process runs JavaScriptCore with the settings the window gives it (WebAssembly
  // without its optimising tier, which made the page's analysis several times slower).
  const std::vector<std::string> webEnvs = webProcessEnvironments(app.pid());
  ASSERT_FALSE(webEnvs.empty()) << "no web process in the program's process group";
  for (const std::string& env : webEnvs)
    EXPECT_NE(env.find("\nJSC_useOMGJIT=false\n"), std::string::npos)
        << "a web process runs without JSC_useOMGJIT=false";

  // The page is painted, not only loaded: its dark background fills most of the window (a web
  // view that has not drawn yet is white).
  double dark = 0;
  for (auto end = Clock::now() + kPatience; dark < 0.5 && Clock::now() < end;) {
    dark = darkShare(x, window, a.width, a.height);
    if (dark < 0.5) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_GE(dark, 0.5) << "the window still shows no page after 30 s";

  const fs::path shot = fs::path(NW_ARTIFACTS_DIR) / "desktop_window.png";
  fs::remove(shot);
  {
    Child import({"import", "-display", display, "-window", "root", shot.string()}, {}, -1,
                 (temp / "import.log").string());
    const auto status = import.waitExit(kPatience);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readAll(temp / "import.log");
  }
  EXPECT_GT(fs::file_size(shot), 1000u);

  // Closing the window as a window manager does ends the process.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &close);
  XFlush(x);
  const auto status = app.waitExit(kPatience);
  ASSERT_TRUE(status) << "the process did not end within 30 s of closing its window";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readAll(appLog);
  XCloseDisplay(x);
}

}  // namespace
