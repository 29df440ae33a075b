// Text-only host logic: path and name cleaning, Steam's library file, candidate de-duplication,
// XDG user folders, mount tables, Windows command lines, the window size rule, the page flag.
#include "host/paths.h"

#include <gtest/gtest.h>

#include <regex>

#include "host/config.h"
#include "host/platform/linux/mount_table.h"
#include "host/platform/linux/user_dirs.h"
#include "host/platform/window.h"
#include "host/platform/windows/command_line.h"
#include "host/server.h"
#include "host/steam.h"

namespace nw::host {
namespace {

// A cleaned name is the last path element, split at both separators on every platform, with hidden
// characters removed, blanks and trailing dots trimmed and forbidden characters each turned into
// one "_". "  my:song?.  " loses its outer blanks and final dot, then ":" and "?" are replaced,
// giving "my_song_". When nothing is left the answer is "map", so callers need not handle an empty
// name. A device name gets its "_" straight after the device part, before any blank or extension,
// as "prn .zip" shows.
TEST(CleanName, GivesOneSafeElement) {
  const std::pair<std::string, std::string> cases[] = {
      {"  my:song?.  ", "my_song_"},
      {"..\\..\\evil", "evil"},
      {"../../evil", "evil"},
      {"...", "map"},
      {"", "map"},
      {".", "map"},
      {"..", "map"},
      {"C:\\Users\\x\\Song (Me).zip", "Song (Me).zip"},
      {"C:", "_"},  // a drive prefix alone leaves one separator, which becomes "_"
      {"///", "_"},
      {"dir/name/", "name"},
      {"a*b\"c<d>e|f", "a_b_c_d_e_f"},
      {"\xE3\x80\x80Song\xC2\xA0", "Song"},  // ideographic and no-break space trimmed
      {"Song . . .", "Song"},
      // Control characters and bidirectional marks go: "evil\u202Egpj.zip" would show as "evilpiz.jpg".
      {"evil\xE2\x80\xAEgpj.zip", "evilgpj.zip"},
      {"a\xE2\x80\x8F"
       "b\xE2\x81\xA6"
       "c\xE2\x81\xA9"
       "d\xD8\x9C"
       "e",
       "abcde"},
      {"line\nbreak\r\ttab\x01\x7F\xC2\x85", "linebreaktab"},
      {"\x1b[31mred", "[31mred"},
      {"\xE2\x80\xAE", "map"},
      {" \x01 . ", "map"},
      // Bytes that are no UTF-8 stand for no character: an overlong NUL or blank is neither hidden
      // nor trimmed, and a broken sequence does not swallow the mark that follows it.
      {"a\xC0\x80"
       "b",
       "a\xC0\x80"
       "b"},
      {"\xC0\xA0Song\xE0\x80\xA0", "\xC0\xA0Song\xE0\x80\xA0"},
      {"s\xED\xA0\x80\xF4\x90\x80\x80\xF5", "s\xED\xA0\x80\xF4\x90\x80\x80\xF5"},  // surrogate, above U+10FFFF
      {"\xE2\xE2\x80\xAEx\xE2\x80", "\xE2x\xE2\x80"},  // cut short before a mark and at the end
      // Windows devices, whatever their case and extension, become plain names.
      {"CON", "CON_"},
      {"nul.zip", "nul_.zip"},
      {"Aux.tar.gz", "Aux_.tar.gz"},
      {"com1", "com1_"},
      {"LPT9.zip", "LPT9_.zip"},
      {"COM0", "COM0_"},
      {"com\xC2\xB9.zip", "com\xC2\xB9_.zip"},
      {"CONIN$", "CONIN$_"},
      {"prn .zip", "prn_ .zip"},
      {"C:\\dir\\con", "con_"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"nullable.zip", "nullable.zip"},
      {"my con.zip", "my con.zip"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanName(in).str(), want) << "cleanName(\"" << in << "\")";
}

// Cleaning works on the text alone and never asks the file system. In "C:\a\..\..\b" the first
// ".." cancels "a" and the second has nothing left to remove at the root, so the result is "C:\b".
// A relative path keeps its leading "..", since what it would cancel is unknown. Letter case is
// kept as given.
TEST(CleanPath, WindowsFormCollapsesAndResolvesLexically) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:/Users//x/", "C:\\Users\\x"},
      {"C:\\", "C:\\"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"", "."},
      {"a\\.\\b\\..\\c", "a\\c"},
      {"..\\a", "..\\a"},
      {"\\\\host\\share\\x\\", "\\\\host\\share\\x"},
      {"c:/program files (x86)/steam", "c:\\program files (x86)\\steam"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanWindowsPath(in), want) << in;
}

TEST(CleanPath, PosixFormAndParents) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home//x/", "/home/x"}, {"/", "/"}, {"/a/../../b", "/b"}, {"", "."}, {"a/./b/../c", "a/c"}, {"../a", "../a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPosixPath(in), want) << in;
  // An empty parent means there is nowhere further up, which holds for the root and for ".". The
  // path is cleaned first, so the closing "/" of "/a/b/" does not count as an element and the
  // parent is "/a".
  EXPECT_EQ(parentPath(cleanPath("/")), "");
  EXPECT_EQ(parentPath(cleanPath("/a")), "/");
  EXPECT_EQ(parentPath(cleanPath("/a/b/")), "/a");
  EXPECT_EQ(parentPath(cleanPath(".")), "");
  // The root already ends in a separator, so joining must not add another and give "//x". In the
  // next check cleanName has cut "../x" down to "x" before the join, so the result stays inside
  // "/a".
  EXPECT_EQ(joinPath(cleanPath("/"), cleanName("x")).str(), "/x");
  EXPECT_EQ(joinPath(cleanPath("/a/"), cleanName("../x")).str(), "/a/x");
}

// The extension starts at the last dot even when a blank follows it, so "Mr. Song" becomes "Mr". A
// title with a dot therefore loses its tail unless it also carries a real extension.
TEST(LevelNames, ExtensionRules) {
  EXPECT_EQ(withoutExtension(cleanName("Song (Mapper).zip"))->str(), "Song (Mapper)");
  EXPECT_EQ(withoutExtension(cleanName("Mr. Song"))->str(), "Mr");
  EXPECT_EQ(withoutExtension(cleanName("Plain"))->str(), "Plain");
  // Before the last dot these hold nothing, "." or "..", none of which can name a level. The
  // result is then no value, so callers must test it before use.
  for (const char* onlyExtension : {".zip", "..zip", "...zip"})
    EXPECT_FALSE(withoutExtension(cleanName(onlyExtension))) << onlyExtension;
  // The extension is compared without regard to case, so ".ZIP" is neither doubled nor rewritten.
  EXPECT_EQ(withZipExtension(cleanName("Song (Me)")).str(), "Song (Me).zip");
  EXPECT_EQ(withZipExtension(cleanName("Song (Me).ZIP")).str(), "Song (Me).ZIP");
}

// The whole last element must match, in any letter case. A song's own folder inside CustomLevels
// is not itself a levels folder, and a name that merely ends in "CustomLevels" does not count.
TEST(IsCustomLevels, LastElementOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"C:\\x\\Beat Saber_Data\\customlevels", true},
      {"C:\\x\\CustomWIPLevels", true},
      {"/home/u/.steam/steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels", true},
      {"C:\\x\\CustomLevels\\Song", false},
      {"/tmp/NotCustomLevels", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(isCustomLevels(path), want) << path;
}

// Four backslashes in this source are two in the file and one in the result. The third entry sits
// on one line to show that the layout around the key and value does not matter.
TEST(SteamLibraries, ParsedInOrderWithBackslashesHalved) {
  const std::string vdf =
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n"
      "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t\t\"label\"\t\t\"\"\n\t}\n"
      "\t\"2\" { \"path\" \"/mnt/games/SteamLibrary\" }\n}\n";
  EXPECT_EQ(parseLibraryFolders(vdf), (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary",
                                                                "/mnt/games/SteamLibrary"}));
  EXPECT_TRUE(parseLibraryFolders("\"path\" 12").empty());
}

// The file is the user's, and may be damaged in any way: every shape is read in one pass.
TEST(SteamLibraries, DamagedLibraryFilesAreReadWithoutRecursion) {
  // A matcher that calls itself once per character can use up the stack on values this long. The
  // second one is 4 << 20, or 4,194,304, characters.
  const std::string longValue(60000, 'x');
  const std::string huge(4 << 20, 'p');
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // Only pairs of backslashes are halved: in the fifth row the single one before "c" stays, while
  // four in a row become two. In the last row the quote after "x" has already closed the first
  // value, so it cannot also open a new "path" key.
  const Case cases[] = {
      {"\"path\" \"" + longValue + "\"", {longValue}},
      {"\"path\"\t\n\"" + huge + "\"", {huge}},
      {"\"path\" \"" + huge, {}},                // never closed
      {"\"path\" \"\" \"path\" \"a\"", {"a"}},   // an empty value is no match; the search goes on
      {"\"path\"\"a\" \"path\"  \"b\"", {"b"}},  // white space is required
      {"\"path\" \"a\\\\b\\c\" \"path\" \"\\\\\\\\\"", {"a\\b\\c", "\\\\"}},
      {"\"path\" \"line\nbreak\"", {"line\nbreak"}},
      {"\"PATH\" \"a\"", {}},
      {"\"path\" \"\"path\" \"b\"", {"b"}},   // the empty value's closing quote opens the next key
      {"\"path\" \"x\"path\" \"y\"", {"x"}},  // matches do not overlap
  };
  for (const Case& c : cases) EXPECT_EQ(parseLibraryFolders(c.text), c.want) << c.text.substr(0, 60);
  std::string many;
  // The first "path" is read as the key and the second as its value, so 100,000 repeats give
  // 50,000 values.
  for (int i = 0; i < 100000; ++i) many += "\"path\" ";
  EXPECT_EQ(parseLibraryFolders(many), std::vector<std::string>(50000, "path"));
}

TEST(SteamLibraries, RootsFollowedByTheirLibraries) {
  // This reader takes the place of the disk and knows the library file of "/s1" alone. "/s2" has
  // none, yet it stays in the result, because a root counts even without a readable list.
  auto read = [](const std::string& path) -> std::optional<std::string> {
    if (path == "/s1/steamapps/libraryfolders.vdf") return std::string("\"path\" \"/lib1\"");
    return std::nullopt;
  };
  EXPECT_EQ(steamRootsWithLibraries({"/s1", "/s2"}, read, '/'), (std::vector<std::string>{"/s1", "/lib1", "/s2"}));
  EXPECT_EQ(levelsFolderIn("D:\\SteamLibrary", '\\'),
            "D:\\SteamLibrary\\steamapps\\common\\Beat Saber\\Beat Saber_Data\\CustomLevels");
}

// The first two candidates differ in slashes and in letter case. cleanWindowsPath evens out the
// slashes but keeps case, so dropRepeatedCandidates has to ignore case itself. The cleaned form
// serves for comparison only: the text returned is the candidate as it was given.
TEST(SteamLibraries, RepeatedCandidatesKeepTheirFirstForm) {
  const std::vector<std::string> candidates = {
      "c:/program files (x86)/steam\\steamapps\\common\\Beat Saber\\Beat Saber_Data\\CustomLevels",
      "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Beat Saber\\Beat Saber_Data\\CustomLevels",
      "D:\\SteamLibrary\\steamapps\\common\\Beat Saber\\Beat Saber_Data\\CustomLevels",
  };
  const auto kept = dropRepeatedCandidates(candidates, cleanWindowsPath);
  // This stops the test on a wrong count, because the next lines index into the result.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], candidates[0]);
  EXPECT_EQ(kept[1], candidates[2]);
}

TEST(UserDirs, XdgFileWithHomeAndAbsoluteValues) {
  const std::string text =
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"/data/dl\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"relative\"\n";
  // An empty answer covers a missing key, a relative value and a folder set to home itself, so the
  // caller can fall back to a default name in each case.
  EXPECT_EQ(platform::userDirFrom(text, "XDG_DESKTOP_DIR", "/home/u"), "/home/u/Schreibtisch");
  EXPECT_EQ(platform::userDirFrom(text, "XDG_DOWNLOAD_DIR", "/home/u"), "/data/dl");
  EXPECT_EQ(platform::userDirFrom(text, "XDG_DOCUMENTS_DIR", "/home/u"), "");  // switched off: home itself
  EXPECT_EQ(platform::userDirFrom(text, "XDG_MUSIC_DIR", "/home/u"), "");
  EXPECT_EQ(platform::userDirFrom(text, "XDG_VIDEOS_DIR", "/home/u"), "");
}

TEST(MountTable, DrivesAreRootAndRealDisks) {
  const std::string mountinfo =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "23 22 0:21 / /proc rw - proc proc rw\n"
      "24 22 0:5 / /dev rw - devtmpfs udev rw\n"
      "25 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
      "26 22 8:17 / /media/u/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
      "27 22 8:33 / /mnt/games rw - ext4 /dev/sdc1 rw\n"
      "28 22 11:0 / /media/u/DVD ro - iso9660 /dev/sr0 ro\n"
      "29 22 0:40 / /tmp rw - tmpfs tmpfs rw\n"
      "30 22 8:33 / /mnt/games rw - ext4 /dev/sdc1 rw\n"
      "31 22 8:2 /x /etc/hosts rw - ext4 /dev/sda2 rw\n"
      "32 22 0:50 / /run/media/u/Card rw - exfat /dev/mmcblk0p1 rw\n"
      "33 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n";
  const auto mounts = platform::parseMountInfo(mountinfo);
  // Parsing keeps every line, including virtual file systems and the repeated /mnt/games; choosing
  // and de-duplicating is left to userDrives. The "\040" in a mount point is an octal escape for a
  // blank.
  ASSERT_EQ(mounts.size(), 12u);
  EXPECT_EQ(mounts[4].mountPoint, "/media/u/USB STICK");
  EXPECT_EQ(platform::userDrives(mounts),
            (std::vector<std::string>{"/", "/media/u/USB STICK", "/mnt/games", "/run/media/u/Card"}));
  // A container's overlay root is still the root.
  EXPECT_EQ(platform::userDrives(platform::parseMountInfo("1 0 0:1 / / rw - overlay overlay rw\n")),
            (std::vector<std::string>{"/"}));
}

// Backslashes are doubled only where a quote follows. The folder ending in "\" needs two, or its
// closing quote would be read as part of the argument. Two backslashes before a quote become four,
// plus one to escape the quote. An empty argument is written as a pair of quotes, as it would
// otherwise vanish.
TEST(WindowsCommandLine, ArgumentsSurviveStandardParsing) {
  const std::pair<std::string, std::string> cases[] = {
      {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
      {"C:\\Program Files\\x.zip", "\"C:\\Program Files\\x.zip\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(platform::quoteWindowsArgument(in), want) << in;
  // Each argument is quoted on its own, so "/select," stays outside the quotes around the path.
  EXPECT_EQ(platform::windowsCommandLine({"explorer.exe", "/select,", "C:\\a b\\c.zip"}),
            "explorer.exe /select, \"C:\\a b\\c.zip\"");
}

// For 1920 by 1080, 82% of the width is 1574.4, giving 1574, and 85% of the height is 918. For
// 1280 by 720 the shares are 1049.6 and 612, so both minimums apply. A screen size of zero also
// ends at the minimums.
TEST(WindowSize, EightyTwoByEightyFivePercentWithMinimums) {
  const std::pair<platform::ScreenSize, platform::ScreenSize> cases[] = {
      {{1920, 1080}, {1574, 918}}, {{1280, 720}, {1100, 720}}, {{2560, 1440}, {2099, 1224}}, {{0, 0}, {1100, 720}}};
  for (const auto& [screen, want] : cases) {
    const auto got = platform::firstWindowSize(screen);
    EXPECT_EQ(got.width, want.width) << screen.width;
    EXPECT_EQ(got.height, want.height) << screen.height;
  }
}

// ServeProcess looks for this same shape in the server's first printed line, so a change of length
// or alphabet must be made in both places.
TEST(StartUp, PrefixIsFreshLowercaseHex) {
  const std::string a = makeRoutePrefix(), b = makeRoutePrefix();
  EXPECT_TRUE(std::regex_match(a, std::regex("/[0-9a-f]{32}/"))) << a;
  EXPECT_NE(a, b);
}

TEST(StartUp, DesktopFlagGoesIntoTheFirstHeadOnly) {
  EXPECT_EQ(injectDesktopFlag("<html><head><title>x</title></head><body><head></body></html>"),
            "<html><head><script>window.NW_DESKTOP=true</script><title>x</title></head><body><head></body></html>");
  // The embedded page must contain a plain "<head>" tag without attributes, or this text is not
  // found.
  const std::string page = injectDesktopFlag(embeddedPage());
  EXPECT_NE(page.find("<head><script>window.NW_DESKTOP=true</script>"), std::string::npos);
}

// The text is compared exactly, with two-blank indents and no final line break. "lastDir" is
// written even when empty, while "page" is left out when it has no entries. Quotes are escaped,
// but "ë" stays as it is.
TEST(Settings, ConfigFileIsThreeLinesWithoutPageSettings) {
  EXPECT_EQ(configText({"/home/u/Maps \"x\"", {}}), "{\n  \"lastDir\": \"/home/u/Maps \\\"x\\\"\"\n}");
  EXPECT_EQ(configText({"", {{"nw.mapper", "Zoë \"Z\""}, {"nw.movement", "classic"}}}),
            "{\n  \"lastDir\": \"\",\n  \"page\": {\n    \"nw.mapper\": \"Zoë \\\"Z\\\"\",\n    \"nw.movement\": "
            "\"classic\"\n  }\n}");
}

}  // namespace
}  // namespace nw::host
