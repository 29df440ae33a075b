// The Linux launchers start real programs without a shell and without waiting. Stand-in
// programs on the search path record the arguments they were given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/platform/linux/linux_platform.h"
#include "tests/host/host_test_support.h"

namespace nw::testing {
namespace {

namespace fs = std::filesystem;

// Puts stand-in programs first on PATH for the life of the object.
class StandIns {
 public:
  StandIns() {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (bin_.path().string() + ":" + oldPath_).c_str(), 1);
  }
  ~StandIns() { setenv("PATH", oldPath_.c_str(), 1); }
  // A program that writes its arguments, one a line, to <name>.args and exits with `status`.
  void add(const std::string& name, int status) {
    const fs::path program = bin_ / name;
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile(name).string() + ".tmp'\nmv '" +
                           argsFile(name).string() + ".tmp' '" + argsFile(name).string() + "'\nexit " +
                           std::to_string(status) + "\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  fs::path argsFile(const std::string& name) const { return bin_.path() / (name + ".args"); }
  // The recorded arguments once the program has run (bounded wait), else "".
  std::string argsOf(const std::string& name) const {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if (fs::exists(argsFile(name))) return readFile(argsFile(name));
    return "";
  }

 private:
  TempDir bin_;
  std::string oldPath_;
};

host::platform::LinuxPlatform platformIn(const fs::path& home) {
  host::platform::LinuxEnvironment env;
  env.home = home.string();
  env.configHome = (home / ".config").string();
  env.dataHome = (home / ".local/share").string();
  return host::platform::LinuxPlatform(env);
}

TEST(LinuxLaunch, OpenUrlHandsTheUrlToTheBrowserAsOneArgument) {
  StandIns standIns;
  standIns.add("xdg-open", 0);
  TempDir home;
  const std::string url = "https://beatsaver.com/search?q=a;b c&x=$(touch /tmp/nw-pwned)";
  platformIn(home.path()).openURL(url);
  EXPECT_EQ(standIns.argsOf("xdg-open"), url + "\n");
  EXPECT_FALSE(fs::exists("/tmp/nw-pwned"));
}

TEST(LinuxLaunch, RevealAsksTheFileManagerToSelectTheItem) {
  StandIns standIns;
  standIns.add("dbus-send", 0);
  standIns.add("xdg-open", 0);
  TempDir home;
  // Only an item in a real folder is revealed.
  const std::string maps = (home.path() / "maps").string();
  fs::create_directories(maps);
  EXPECT_EQ(platformIn(home.path()).reveal(maps + "//Song, (Me).zip"), "");
  EXPECT_EQ(standIns.argsOf("dbus-send"),
            "--session\n--print-reply\n--reply-timeout=5000\n--dest=org.freedesktop.FileManager1\n"
            "--type=method_call\n/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
            "array:string:file://" +
                maps + "/Song%2C%20%28Me%29.zip\nstring:\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(standIns.argsFile("xdg-open")));  // no fallback when the file manager answered
}

TEST(LinuxLaunch, RevealOpensTheFolderWithoutAFileManager) {
  StandIns standIns;
  standIns.add("dbus-send", 1);
  standIns.add("xdg-open", 0);
  TempDir home;
  const std::string maps = (home.path() / "maps").string();
  fs::create_directories(maps);
  EXPECT_EQ(platformIn(home.path()).reveal(maps + "/Song.zip"), "");
  // The closing "/" lets the opener take it only as a folder.
  EXPECT_EQ(standIns.argsOf("xdg-open"), maps + "/\n");
}

// Whatever stands in the way of showing the folder is answered, for the page to show.
TEST(LinuxLaunch, RevealTellsWhyTheFolderCouldNotBeShown) {
  TempDir home;
  const std::string maps = (home.path() / "maps").string();
  fs::create_directories(maps);
  {
    StandIns standIns;
    standIns.add("dbus-send", 1);
    standIns.add("xdg-open", 4);
    EXPECT_EQ(platformIn(home.path()).reveal(maps + "/Song.zip"),
              "the system could not show " + maps + "/ (xdg-open ended with 4)");
  }
  EXPECT_EQ(platformIn(home.path()).reveal(maps + "/gone/Song.zip"), "there is no folder " + maps + "/gone to show");
}

TEST(LinuxLaunch, MissingProgramIsNotAnError) {
  EXPECT_FALSE(host::platform::startDetached({"nw-no-such-program-anywhere"}));
  EXPECT_FALSE(host::platform::startDetached({}));
}

TEST(LinuxPlatform, UserFoldersFallBackToHomeNames) {
  TempDir home;
  const auto platform = platformIn(home.path());
  EXPECT_EQ(platform.knownFolder(host::platform::KnownFolder::Documents), "");
  EXPECT_EQ(host::known(platform, host::platform::KnownFolder::Downloads, "Downloads"),
            (home.path() / "Downloads").string());
  EXPECT_EQ(host::mapsDir(platform), (home.path() / "Documents/Notewright").string());
  EXPECT_TRUE(fs::is_directory(home.path() / "Documents/Notewright"));
}

}  // namespace
}  // namespace nw::testing
