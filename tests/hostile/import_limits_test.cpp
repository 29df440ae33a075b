// Zips built to make the import and its checks expensive: one difficulty named thousands of
// times, walls against tens of thousands of notes, arrays of zeros that inflate to hundreds of
// MB, 60,000 notes, 65,535 members. Each is imported and checked as `notewright check` does;
// the test command runs this under an address-space limit of 512 MiB, so a zip that costs more
// memory fails here.
#include <gtest/gtest.h>

#include "core/generator/flow_checks.h"
#include "core/generator/map_stats.h"
#include "core/level/map_import.h"
#include "tests/hostile/hostile_zips.h"

namespace nw::level {
namespace {

using namespace nw::testing;

using generator::FlowBadge;
using generator::flowBadge;
struct Checked {
  std::string error;  // empty when imported
  ImportedLevel level;
  std::vector<FlowBadge> badges;
};

// Imports and checks the zip as the command line's `check` does.
Checked importAndCheck(const Bytes& zip) {
  EXPECT_LE(zip.size(), 20u << 20) << "the bound is for zips of up to 20 MB";
  Checked c;
  try {
    c.level = importMapZip(zip);
  } catch (const ZipError& e) {
    c.error = e.what();
    return c;
  } catch (const ImportError& e) {
    c.error = e.what();
    return c;
  }
  for (const generator::MapRecord& m : c.level.maps) {
    c.badges.push_back(flowBadge(m.notes, m.walls));
    generator::importedMapStats(m.notes);
  }
  return c;
}

const std::string kTooManyObjects = "Too many notes, walls and events: the level holds more than 1000000";

TEST(ImportLimits, OneDifficultyNamedThousandsOfTimesIsReadOnce) {
  // 3,000 references to one 300-note file name one difficulty: it is shown once.
  {
    const Checked c =
        importAndCheck(levelZip({{"Info.dat", bytesOf(infoNaming(std::vector<std::string>(3000, "Expert.dat")))},
                                 {"Expert.dat", bytesOf(notesJson(300))}}));
    ASSERT_EQ(c.error, "");
    ASSERT_EQ(c.level.maps.size(), 1u);
    EXPECT_EQ(c.level.maps.front().notes.size(), 300u);
  }
  // 1,500 references to one 20,000-note file cost what one does, not 30 million notes.
  const Checked c =
      importAndCheck(levelZip({{"Info.dat", bytesOf(infoNaming(std::vector<std::string>(1500, "Expert.dat")))},
                               {"Expert.dat", bytesOf(notesJson(20000))}}));
  ASSERT_EQ(c.error, "");
  ASSERT_EQ(c.level.maps.size(), 1u);
  EXPECT_EQ(c.level.maps.front().notes.size(), 20000u);
}

TEST(ImportLimits, WallsAgainstManyNotesAreCountedNotListed) {
  // Every note inside every wall: 600 million issues.
  const Checked c = importAndCheck(nw::testing::wallsOverNotes(10000));
  ASSERT_EQ(c.error, "");
  ASSERT_EQ(c.badges.size(), 1u);
  const FlowBadge& b = c.badges[0];
  EXPECT_EQ(b.text, "600000000 issues");
  EXPECT_EQ(b.issues.count(generator::FlowIssueKind::NoteInsideWall), 600000000u);
  std::string tooltip;
  for (int k = 0; k < 8; ++k)  // the first wall's first notes
    tooltip += (k ? "\n" : "") + generator::issueLine({k * 60.0 / 1200, "note inside wall"});
  EXPECT_EQ(b.tooltip, tooltip);
}

TEST(ImportLimits, ArraysOfZerosAreRefusedOrReadWithinBounds) {
  const std::string oneMap = infoNaming({"Expert.dat"});
  struct Case {
    const char* what;
    Bytes zip;
    std::string error;  // empty: imports
  };
  const Deflated huge = zeroArray("[", 256u << 20, "0]");
  const Deflated almostMb = zeroArray("[", (1u << 20) - 16, "0]");
  const Deflated notesOfZeros = zeroArray(R"({"colorNotes":[)", 16u << 20, "0]}");
  const Deflated ignoredZeros = zeroArray(R"({"_notes":[],"x":[)", 16u << 20, "0]}");
  const Case cases[] = {
      {"256 MB info file", withMember({}, "Info.dat", huge, huge.size),
       "Info.dat: Zip member too large: it inflates to more than 1 MB"},
      {"256 MB info file stating 100 bytes", withMember({}, "Info.dat", huge, 100),
       "Info.dat is corrupt: it inflates to more than the 100 bytes the zip states"},
      {"info file just under 1 MB", withMember({}, "Info.dat", almostMb, almostMb.size),
       "Unrecognised Info.dat format"},
      {"16 MB of notes", withMember({{"Info.dat", bytesOf(oneMap)}}, "Expert.dat", notesOfZeros, notesOfZeros.size),
       kTooManyObjects},
      {"16 MB of an unknown list",
       withMember({{"Info.dat", bytesOf(oneMap)}}, "Expert.dat", ignoredZeros, ignoredZeros.size), ""},
      {"256 MB difficulty file", withMember({{"Info.dat", bytesOf(oneMap)}}, "Expert.dat", huge, huge.size),
       "Expert.dat is too large: 268435456 bytes (difficulty files stay below 16 MB)"},
  };
  for (const Case& c : cases) {
    const Checked got = importAndCheck(c.zip);
    EXPECT_EQ(got.error, c.error) << c.what;
    if (c.error.empty()) {
      ASSERT_EQ(got.level.maps.size(), 1u) << c.what;
      EXPECT_TRUE(got.level.maps[0].notes.empty()) << c.what;
    }
  }
}

TEST(ImportLimits, DifficultyFilesAreBoundedTogether) {
  // Three different 10 MB files: the third passes the 24 MB all files may hold together.
  std::vector<ZipMember> members = {{"Info.dat", bytesOf(infoNaming({"a.dat", "b.dat", "c.dat"}))}};
  std::vector<Deflated> files;
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    files.push_back(zeroArray(std::string(R"({"_notes":[],")") + name + R"(":[)", 10u << 20, "0]}"));
    members.push_back({name, files.back().packed});
  }
  members.push_back({"song.egg", Bytes(1000, 0x4F)});
  Bytes zip = writeZip(members, dosStamp(2025, 1, 1, 0, 0, 0));
  for (std::size_t k = 0; k < 3; ++k) nw::testing::markDeflated(zip, k + 1, files[k].crc, files[k].size);
  EXPECT_EQ(importAndCheck(zip).error, "The difficulty files are too large: together more than 24 MB");
}

TEST(ImportLimits, EveryBoundReachedAtOnce) {
  const Checked c = importAndCheck(atEveryCap());
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.level.maps.size(), 2u);
  EXPECT_EQ(c.level.audio->size(), kMaxSongBytes);
  EXPECT_EQ(c.level.cover->size(), kMaxCoverBytes);
}

TEST(ImportLimits, LongWavSongsAreReadButNoSongPastTheBound) {
  // Ten minutes of 48 kHz 16-bit stereo: a WAV header, then silence.
  const std::size_t tenMinutes = 44 + std::size_t{48000} * 4 * 600;
  const Deflated wav = zeroArray("RIFF....WAVEfmt ", tenMinutes, "", std::string_view("\0\0", 2));
  const Bytes info = bytesOf(infoNaming({"Expert.dat"}));
  const auto level = [&](std::uint64_t statedSize) {
    std::vector<ZipMember> members = {
        {"Info.dat", info}, {"Expert.dat", bytesOf(notesJson(8))}, {"song.wav", wav.packed}};
    Bytes zip = writeZip(members, dosStamp(2025, 1, 1, 0, 0, 0));
    nw::testing::markDeflated(zip, 2, wav.crc, statedSize);
    return zip;
  };
  const Checked c = importAndCheck(level(wav.size));
  ASSERT_EQ(c.error, "");
  ASSERT_TRUE(c.level.audio.has_value());
  EXPECT_EQ(c.level.audio->size(), tenMinutes);
  EXPECT_EQ(c.level.maps.size(), 1u);
  // A song that states more than the bound is refused before any of it is inflated, whatever
  // it really holds; the most a zip can state is 4 GB.
  for (const std::uint64_t stated : {std::uint64_t{kMaxSongBytes} + 1, std::uint64_t{0xFFFFFFFF}})
    EXPECT_EQ(importAndCheck(level(stated)).error, "song.wav: Zip member too large: it inflates to more than 128 MB")
        << stated;
}

TEST(ImportLimits, SixtyThousandNotes) {
  std::string walls;
  for (int w = 0; w < 2000; ++w)
    walls += std::string(w ? "," : "") + R"({"_time":)" + std::to_string(w * 30) +
             R"(,"_duration":4,"_lineIndex":0,"_width":1,"_type":0})";
  const Checked c = importAndCheck(levelZip(
      {{"Info.dat", bytesOf(infoNaming({"Expert.dat"}, 480))}, {"Expert.dat", bytesOf(notesJson(60000, walls))}}));
  ASSERT_EQ(c.error, "");
  ASSERT_EQ(c.level.maps.size(), 1u);
  EXPECT_EQ(c.level.maps[0].notes.size(), 60000u);
  EXPECT_EQ(c.level.maps[0].walls.size(), 2000u);
  EXPECT_TRUE(c.badges[0].bad);
  EXPECT_EQ(c.badges[0].issues.examples.size(), generator::kShownFlowIssues);
}

TEST(ImportLimits, SixtyFiveThousandMembers) {
  struct Case {
    const char* what;
    bool oneName;  // every member "m/x.dat": each replaces the one before
    std::size_t tableSize;
    std::vector<std::string> refs;
    std::vector<std::size_t> notes;  // per map
  };
  const Case cases[] = {
      {"distinct names", false, 65535, {"70.dat", "65000.dat", "m/71.dat"}, {2, 3}},  // a path is not a member's name
      {"one name", true, 3, {"x.dat"}, {1}},                                          // the last of them, k = 65532
  };
  for (const Case& c : cases) {
    std::vector<ZipMember> members = {{"Info.dat", bytesOf(infoNaming(c.refs))}, {"song.egg", Bytes(1000, 0x4F)}};
    for (int k = 0; members.size() < 65535; ++k) {
      const bool named = k == 70 || k == 65000 || k == 65532;
      members.push_back(
          {c.oneName ? "m/x.dat" : "m/" + std::to_string(k) + ".dat", bytesOf(named ? notesJson(k % 3 + 1) : "{}")});
    }
    const Bytes zip = writeZip(members, dosStamp(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(readZip(zip).entries.size(), c.tableSize) << c.what;
    const Checked got = importAndCheck(zip);
    ASSERT_EQ(got.error, "") << c.what;
    ASSERT_EQ(got.level.maps.size(), c.notes.size()) << c.what;
    for (std::size_t m = 0; m < c.notes.size(); ++m) EXPECT_EQ(got.level.maps[m].notes.size(), c.notes[m]) << c.what;
  }
}

}  // namespace
}  // namespace nw::level
