// Whole-or-absent writes: a fresh hidden name beside the target, never a link followed, names
// up to the system's limit, and nothing left behind when a write fails.
#include "native/files/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/test_support.h"

namespace nw::files {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WholeFile, LinksAtTheTargetOrAtOldWorkNamesAreNeverFollowed) {
  TempDir dir;
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "untouched";
  fs::create_directories(dir / "out");
  // The names earlier versions wrote through, and the target itself, all pointing at the victim.
  for (const char* link : {"t.zip", "t.zip.part", ".t.zip.part"}) fs::create_symlink(victim, dir / "out" / link);
  EXPECT_TRUE(writeFileWhole(dir / "out/t.zip", std::string_view("new level")));
  EXPECT_EQ(readAll(victim), "untouched");
  EXPECT_FALSE(fs::is_symlink(dir / "out/t.zip"));
  EXPECT_EQ(readAll(dir / "out/t.zip"), "new level");
  EXPECT_EQ(namesIn(dir / "out"), (std::vector<std::string>{".t.zip.part", "t.zip", "t.zip.part"}));
  // Readable by others, as any file the user saves.
  EXPECT_EQ(fs::status(dir / "out/t.zip").permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(WholeFile, ScratchNamesAreFreshHiddenAndShortEnough) {
  std::string accented = "a";
  for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";  // byte 100 falls inside a letter
  for (const std::string& name : {std::string("t.zip"), accented, std::string(255, 'x')}) {
    const std::string a = scratchName(name), b = scratchName(name);
    EXPECT_NE(a, b);
    EXPECT_EQ(a[0], '.');
    EXPECT_LE(a.size(), 255u);
    EXPECT_EQ(a.find('/'), std::string::npos);
    // Cut on a character boundary: what follows the stem is the "." before the random tail,
    // and the process that does the work is named after it.
    const std::size_t dash = a.rfind('-');
    ASSERT_NE(dash, std::string::npos) << a;
    EXPECT_EQ(a[dash - 9], '.') << a;
    EXPECT_NE(static_cast<unsigned char>(a[dash - 10]), 0xC3) << a;
    EXPECT_EQ(scratchOwner(a), std::optional<long>(::getpid())) << a;
  }
}

TEST(WholeFile, OnlyScratchNamesHaveAnOwner) {
  for (const char* name : {".hidden", ".Song.abcdefgh", ".Song.abcdefgh-.nwpart", ".Song.abcdefg-12.nwpart",
                           "Song.abcdefgh-12.nwpart", ".Song.abcdefgh-1x.nwpart", ".Song.ABCDEFGH-12.nwpart"})
    EXPECT_EQ(scratchOwner(name), std::nullopt) << name;
  EXPECT_EQ(scratchOwner(".Song.abcdefgh-12.nwpart"), std::optional<long>(12));
  EXPECT_EQ(scratchOwner("..abcdefgh-7.nwpart"), std::optional<long>(7));
}

TEST(WholeFile, NamesUpToTheLimitAndFailuresLeaveNothing) {
  TempDir dir;
  for (std::size_t length = 247; length <= 255; ++length) {
    const std::string name = std::string(length - 4, 'n') + ".zip";
    EXPECT_FALSE(writeFileWhole(dir / name, std::string_view("bytes"))) << length;
    EXPECT_EQ(readAll(dir / name), "bytes");
  }
  EXPECT_EQ(namesIn(dir.path()).size(), 9u);

  // A name over the limit, a folder in the way, a folder that is not there: a clear error and
  // no trace.
  fs::create_directories(dir / "sub/in the way/x");
  struct Case {
    fs::path target;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "sub" / std::string(256, 'n'), "File name too long"},
      {dir / "sub/in the way", "Is a directory"},
      {dir / "sub/missing/t.zip", "No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      writeFileWhole(c.target, std::string_view("bytes"));
      ADD_FAILURE() << c.target;
    } catch (const WriteError& e) {
      EXPECT_EQ(e.reason, c.reason) << c.target;
      EXPECT_EQ(std::string(e.what()).rfind("cannot write ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(namesIn(dir / "sub"), std::vector<std::string>{"in the way"});
}

TEST(WholeFile, WithoutReplaceAnItemThereStays) {
  TempDir dir;
  std::ofstream(dir / "t.zip") << "first";
  {
    PendingFile second(dir / "t.zip");
    second.write("second", 6);
    EXPECT_EQ(second.place(false), Placed::Exists);
    PendingFile third(dir / "u.zip");
    third.write("third", 5);
    EXPECT_EQ(third.place(false), Placed::Created);
  }
  EXPECT_EQ(readAll(dir / "t.zip"), "first");
  EXPECT_EQ(readAll(dir / "u.zip"), "third");
  {
    PendingFile abandoned(dir / "v.zip");
    abandoned.write("never placed", 12);
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.zip", "u.zip"}));
}

}  // namespace
}  // namespace nw::files
