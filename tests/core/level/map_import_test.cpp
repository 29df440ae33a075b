/*
 * Builds small level archives in memory and checks what the importer makes of them, from the zip
 * table and the info file down to single notes, walls and events. The usual path is JSON text
 * through zipOf to a stored archive, then importMapZip, then a comparison with records whose
 * seconds are worked out by hand from beats and tempo. Failing archives go through importError,
 * which turns the exception into its message so that whole texts can be compared. Larger tables of
 * difficulty files are compared through summary, which prints a map as one line. The UTF-8 and
 * lower-case helpers that reading names and JSON relies on are tested directly. The tests share
 * constant texts and no changing state, so they can run in any order.
 */
#include "core/level/map_import.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/text/text.h"

namespace nw::level {
namespace {

using generator::CutDirection;
using generator::WallMove;

// Copies by length and not up to a terminator, so a text holding a NUL byte would arrive whole.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Members are written in the order given, and tests depend on it: with two pictures in the
// archive, the one listed first is the cover. An initialiser list also lets a test repeat a name
// or vary its letter case, which a map keyed by name could not keep in order.
Bytes zipOf(std::vector<std::pair<std::string, std::string>> files) {
  std::vector<ZipMember> members;
  for (auto& [name, text] : files) members.push_back({name, bytesOf(text)});
  return writeZip(members);
}

// Folds both exception types into one text, since a bad archive may be refused by the zip reader
// or by the importer. Any other exception type passes through and fails the test.
std::string importError(const Bytes& zip) {
  try {
    importMapZip(zip);
  } catch (const ZipError& e) {
    return e.what();
  } catch (const ImportError& e) {
    return e.what();
  }
  // A successful import gives a text that equals none of the expected messages, so a bad level
  // that is accepted shows up as a mismatch.
  return "(no error)";
}

// Each entry covers one lookup or default: a speed that is given (17), absent or 0; a file name
// with a folder in it; a file that is not in the archive; labels and their absence. Two entries of
// different characteristics share NA.dat, which must give two maps.
const char* kOldInfo = R"({
  "_songName": "Title", "_songSubName": "Sub", "_songAuthorName": "Artist", "_levelAuthorName": "Mapper",
  "_beatsPerMinute": 120, "_songFilename": "Song.OGG", "_songTimeOffset": 0.5,
  "_difficultyBeatmapSets": [
    {"_beatmapCharacteristicName": "Standard", "_difficultyBeatmaps": [
      {"_difficulty": "Expert", "_beatmapFilename": "Expert.dat", "_noteJumpMovementSpeed": 17},
      {"_difficulty": "Normal", "_beatmapFilename": "Maps/Expert.dat"},
      {"_difficulty": "ExpertPlus", "_beatmapFilename": "ExpertPlus.dat",
       "_customData": {"_difficultyLabel": "Hardest"}},
      {"_difficulty": "Easy", "_beatmapFilename": "Missing.dat"}]},
    {"_beatmapCharacteristicName": "NoArrows", "_difficultyBeatmaps": [
      {"_difficulty": "Expert", "_beatmapFilename": "NA.dat", "_noteJumpMovementSpeed": 0}]},
    {"_beatmapCharacteristicName": "OneSaber", "_difficultyBeatmaps": [
      {"_difficulty": "Hard", "_beatmapFilename": "NA.dat", "_customData": {"_difficultyLabel": "Punch Hard"}}]}
  ]})";

// Beats at 120 BPM: beat b is b / 2 seconds.
const char* kFormat2 = R"({"_version": "2.6.0",
  "_notes": [
    {"_time": 8, "_lineIndex": 5, "_lineLayer": -1, "_type": 1, "_cutDirection": 1},
    {"_time": 4, "_lineIndex": 1.5, "_lineLayer": 1.5, "_type": 0, "_cutDirection": 2},
    {"_time": 6, "_lineIndex": 0, "_lineLayer": 0, "_type": 3, "_cutDirection": 0},
    {"_time": 4, "_lineIndex": 0, "_lineLayer": 2, "_type": 1, "_cutDirection": 8}],
  "_obstacles": [{"_time": 10, "_duration": 3, "_lineIndex": 1, "_width": 2, "_type": 1},
                 {"_time": 2, "_duration": 1, "_lineIndex": 3, "_width": 1, "_type": 0}],
  "_events": [{"_time": 3, "_type": 4, "_value": 1}, {"_time": 1, "_type": 0, "_value": 5}]})";

// Covers the older layout from end to end. The reference "Expert.dat" must find the member
// "Maps/Expert.dat", so folders inside the archive do not matter to the lookup, while letter case
// is ignored for the info file and the song.
TEST(ImportMapZip, OlderInfoFormatWithFormat2Maps) {
  const Bytes zip = zipOf(
      {{"Info.dat", kOldInfo},
       {"Maps/Expert.dat", kFormat2},
       {"ExpertPlus.dat", R"({"_notes": []})"},
       {"NA.dat", R"({"_notes": [{"_time": 2, "_lineIndex": 1, "_lineLayer": 0, "_type": 0, "_cutDirection": 8}]})"},
       {"song.ogg", "OggS-song"},
       {"other.egg", "OggS-other"},
       {"Cover.PNG", "png"},
       {"cover.jpg", "jpg"}});
  const ImportedLevel lv = importMapZip(zip);
  EXPECT_EQ(lv.meta.title, "Title");
  EXPECT_EQ(lv.meta.sub, "Sub");
  EXPECT_EQ(lv.meta.artist, "Artist");
  EXPECT_EQ(lv.meta.mapper, "Mapper");
  // The offset is reported beside the maps and not added to their times: the note at beat 4 below
  // is at 4 * 60 / 120 = 2.0 s, not 2.5 s.
  EXPECT_EQ(lv.meta.offset, 0.5);
  EXPECT_EQ(lv.bpm, 120);
  // Normal names a path (members are found by their last path element only) and Easy's file is
  // missing: both are left out.
  ASSERT_EQ(lv.maps.size(), 4u);

  const auto& ex = lv.maps[0];
  EXPECT_EQ(ex.name, "Standard Expert");
  EXPECT_EQ(ex.njs, 17);
  ASSERT_EQ(ex.notes.size(), 3u);  // the bomb is gone
  // Sorted by time, stable: the two at beat 4 keep the file's order; grid clamped and rounded.
  EXPECT_EQ(ex.notes[0], (generator::Note{2.0, 2, 2, CutDirection::Left, 0, {}, -1, true}));
  // Both notes at beat 4 carry the double flag because they belong to different hands. This one
  // comes second since the file lists it after the other; a sort that did not keep equal times in
  // order could swap them.
  EXPECT_EQ(ex.notes[1], (generator::Note{2.0, 0, 2, CutDirection::Any, 1, {}, -1, true}));
  // Beat 8 is 4.0 s. Column 5 is clamped to 3 and row -1 to 0, so a position off the grid keeps
  // its note. It comes first in the file and last here.
  EXPECT_EQ(ex.notes[2], (generator::Note{4.0, 3, 0, CutDirection::Down, 1, {}, -1, false}));
  ASSERT_EQ(ex.walls.size(), 2u);  // file order
  // Lengths convert like times: beat 10 is 5.0 s and 3 beats are 1.5 s. Walls are not sorted as
  // the notes are, hence the wall at 5.0 s before the one at 1.0 s.
  EXPECT_EQ(ex.walls[0], (generator::Wall{5.0, 1.5, 1, 2, 1, WallMove::None, {}, {}}));
  EXPECT_EQ(ex.walls[1], (generator::Wall{1.0, 0.5, 3, 1, 0, WallMove::None, {}, {}}));
  ASSERT_EQ(ex.events.size(), 2u);
  // Events are sorted by time: the file gives beat 3 before beat 1, and beat 1 (0.5 s) comes out
  // first.
  EXPECT_EQ(ex.events[0], (generator::Event{0.5, 0, 5}));
  EXPECT_EQ(ex.events[1], (generator::Event{1.5, 4, 1}));

  EXPECT_EQ(lv.maps[1].name, "Standard Expert+ \"Hardest\"");
  // This entry gives no jump speed, so the default of 16 is used.
  EXPECT_EQ(lv.maps[1].njs, 16);
  EXPECT_TRUE(lv.maps[1].notes.empty());
  EXPECT_EQ(lv.maps[2].name, "NoArrows Expert");
  EXPECT_EQ(lv.maps[2].njs, 16);  // 0 means "not given"
  // Reads the same NA.dat as the map before it. Maps that share a file stay separate when their
  // characteristic or difficulty differs.
  EXPECT_EQ(lv.maps[3].name, "OneSaber Hard \"Punch Hard\"");

  EXPECT_EQ(lv.audio, bytesOf("OggS-song"));  // Song.OGG listed, song.ogg stored
  EXPECT_EQ(lv.cover, bytesOf("png"));        // the first picture in the table
}

// The newer layout keeps the mappers in each difficulty and may leave the song file name empty,
// which makes the importer choose the audio itself. The second entry has no speed and no mappers,
// so both must be optional.
const char* kNewInfo = R"({"version": "4.0.0",
  "song": {"title": "New", "subTitle": "", "author": "Someone"},
  "audio": {"songFilename": "", "bpm": 60},
  "difficultyBeatmaps": [
    {"characteristic": "Standard", "difficulty": "Hard", "beatmapAuthors": {"mappers": ["A", "B"]},
     "beatmapDataFilename": "v4.dat", "noteJumpMovementSpeed": 14},
    {"characteristic": "Lawless", "difficulty": "Expert", "beatmapDataFilename": "v3.dat"}]})";

// Format 4 splits an object in two: an entry holds the beat and an index "i" into a data list
// holding the rest. The entries are out of time order, and index 9 points past a data list of two.
// The second data item has no "c" or "d", and the basic event has no data list at all.
const char* kFormat4 = R"({"version": "4.0.0",
  "colorNotes": [{"b": 2, "i": 0}, {"b": 1, "i": 1}, {"b": 3, "i": 9}],
  "colorNotesData": [{"x": 2, "y": 1, "c": 1, "d": 0}, {"x": 1, "y": 0}],
  "obstacles": [{"b": 4, "i": 0}],
  "obstaclesData": [{"d": 2, "x": 1, "y": 1, "w": 0, "h": 0}],
  "basicEvents": [{"b": 1}]})";

// Here the fields sit in the entry itself, under short keys. The bomb has its own list and must
// not appear among the notes, and both the notes and the events are out of time order.
const char* kFormat3 = R"({"version": "3.3.0",
  "colorNotes": [{"b": 1, "x": 3, "y": 2, "c": 1}, {"b": 0.5, "x": 0, "y": 0, "c": 0, "d": 4}],
  "bombNotes": [{"b": 1, "x": 1, "y": 1}],
  "obstacles": [{"b": 2, "d": 1, "x": 0, "y": 2, "w": 0, "h": 0}],
  "basicBeatmapEvents": [{"b": 2, "et": 1, "i": 3}, {"b": 1, "et": 0, "i": 1}]})";

// The two difficulties use different file formats, so the format must be chosen for each
// difficulty file and not once for the level.
TEST(ImportMapZip, NewerInfoFormatWithFormats4And3) {
  // Picking the first member by mistake would show at once, as its empty object holds no title,
  // tempo or difficulties.
  const Bytes zip = zipOf({{"\xEF\xBB\xBFInfo.dat", "{}"},  // not the info file: its name is different
                           {"info.DAT", kNewInfo},
                           {"v4.dat", kFormat4},
                           {"v3.dat", kFormat3},
                           {"track.egg", "audio"}});
  const ImportedLevel lv = importMapZip(zip);
  EXPECT_EQ(lv.meta.title, "New");
  EXPECT_EQ(lv.meta.artist, "Someone");
  // The newer layout has no single mapper field at the top, so the names come from the
  // difficulty's author list, joined with a comma and a space.
  EXPECT_EQ(lv.meta.mapper, "A, B");
  EXPECT_EQ(lv.bpm, 60);
  ASSERT_EQ(lv.maps.size(), 2u);

  const auto& v4 = lv.maps[0];
  EXPECT_EQ(v4.name, "Standard Hard");
  EXPECT_EQ(v4.njs, 14);
  ASSERT_EQ(v4.notes.size(), 3u);
  // At 60 BPM a beat lasts one second, so beats and seconds are the same numbers here. This note
  // is second in the file; its index 1 leads to the data with column 1.
  EXPECT_EQ(v4.notes[0], (generator::Note{1.0, 1, 0, CutDirection::Up, 0, {}, -1, false}));  // no d: 0, up
  EXPECT_EQ(v4.notes[1], (generator::Note{2.0, 2, 1, CutDirection::Up, 1, {}, -1, false}));
  EXPECT_EQ(v4.notes[2],
            (generator::Note{3.0, 0, 0, CutDirection::Up, 0, {}, -1, false}));  // index past the data: all keys 0
  ASSERT_EQ(v4.walls.size(), 1u);
  EXPECT_EQ(v4.walls[0], (generator::Wall{4.0, 2.0, 1, 0, 0, WallMove::None, 1, 0}));  // w and h as written
  EXPECT_EQ(v4.events, (std::vector<generator::Event>{{1.0, 0, 0}}));                  // a basic event without data

  const auto& v3 = lv.maps[1];
  EXPECT_EQ(v3.name, "Lawless Expert");
  EXPECT_EQ(v3.njs, 16);
  ASSERT_EQ(v3.notes.size(), 2u);
  EXPECT_EQ(v3.notes[0], (generator::Note{0.5, 0, 0, CutDirection::UpLeft, 0, {}, -1, false}));
  EXPECT_EQ(v3.notes[1], (generator::Note{1.0, 3, 2, CutDirection::Up, 1, {}, -1, false}));  // no d: 0
  // A format 3 wall keeps its row 2 and height 0 as separate values, where the older format's
  // walls leave both empty.
  EXPECT_EQ(v3.walls[0], (generator::Wall{2.0, 1.0, 0, 0, 0, WallMove::None, 2, 0}));
  ASSERT_EQ(v3.events.size(), 2u);
  EXPECT_EQ(v3.events[0], (generator::Event{1.0, 0, 1}));
  EXPECT_EQ(v3.events[1], (generator::Event{2.0, 1, 3}));

  EXPECT_EQ(lv.audio, bytesOf("audio"));  // no song file name: the first .egg
  EXPECT_FALSE(lv.cover.has_value());
}

// Pins the rule for a double from both sides: the notes must lie within a millisecond and belong
// to different hands. Both notes of a pair get the same flag.
TEST(ImportMapZip, DoublesWithinAMillisecondOfOtherHands) {
  struct Case {
    double t2;
    int hand2;
    bool doubles;
  };
  // At 60 BPM the gap in beats is the gap in seconds: 0.5 ms counts, 2 ms does not, and two notes
  // of one hand at the same instant do not either.
  for (const Case c : {Case{10.0005, 1, true}, Case{10.002, 1, false}, Case{10.0, 0, false}}) {
    const std::string info =
        R"({"_beatsPerMinute": 60, "_difficultyBeatmapSets": [{"_beatmapCharacteristicName": "Standard",
        "_difficultyBeatmaps": [{"_difficulty": "Hard", "_beatmapFilename": "h.dat"}]}]})";
    // std::to_string writes six decimals, so 10.0005 becomes 10.000500 and the half millisecond
    // survives the trip through text.
    const std::string notes = R"({"_notes": [{"_time": 10, "_type": 0}, {"_time": )" + std::to_string(c.t2) +
                              R"(, "_type": )" + std::to_string(c.hand2) + "}]}";
    const ImportedLevel lv = importMapZip(zipOf({{"Info.dat", info}, {"h.dat", notes}}));
    ASSERT_EQ(lv.maps[0].notes.size(), 2u);
    EXPECT_EQ(lv.maps[0].notes[0].isDouble, c.doubles) << c.t2;
    EXPECT_EQ(lv.maps[0].notes[1].isDouble, c.doubles) << c.t2;
    EXPECT_FALSE(lv.audio.has_value());
  }
}

// Up to two byte order marks before the JSON are accepted and dropped, and a byte that is not
// UTF-8 becomes U+FFFD without failing the whole file.
TEST(ReadJsonMember, ByteOrderMarksAndInvalidUtf8) {
  // The literal is in pieces for two reasons: a raw string does not process escapes, and a hex
  // escape takes in all hex digits that follow, so "\xFF" directly before the b would be read as
  // one longer number.
  const std::string json = R"({"_songName": "Caf)"
                           "\xC3\xA9"
                           R"(", "x": "a)"
                           "\xFF"
                           R"(b"})";
  struct Case {
    const char* what;
    std::string prefix;
  };
  for (const Case& c :
       {Case{"none", ""}, Case{"one mark", "\xEF\xBB\xBF"}, Case{"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF"}}) {
    const Bytes zip = zipOf({{"Info.dat", c.prefix + json}});
    const ZipTable t = readZip(zip);
    // The member is stored as "Info.dat" and found by its lower-case name.
    const Json v = readJsonMember(*t.find("info.dat"));
    EXPECT_EQ(v["_songName"], "Caf\xC3\xA9") << c.what;
    EXPECT_EQ(v["x"],
              "a\xEF\xBF\xBD"
              "b")
        << c.what;
  }
  // A third mark is no longer dropped: the text does not start with JSON.
  const Bytes three = zipOf({{"Info.dat", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{}"}});
  try {
    readJsonMember(*readZip(three).find("info.dat"));
    // Reached when no exception is thrown; without it, accepting a third mark would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const ImportError& e) {
    // The message gives the code point by number because the mark itself is invisible when
    // printed.
    EXPECT_STREQ(e.what(), "Info.dat is not valid JSON: it starts with U+FEFF");
  }
}

// An invalid stretch becomes one replacement for each longest start of a possible character. E2 82
// could still become one, so together they give a single U+FFFD. After E0 a second byte of 80 is
// not allowed, so E0 80 80 gives three: one for the lead byte and one for each stray byte.
TEST(DecodeUtf8, ReplacesInvalidSequencesLikeTheWebPlatform) {
  struct Case {
    std::string in, out;
  };
  // The three bytes of U+FFFD in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  // The rows come in pairs around each limit of the encoding, so that a bound moved by one fails:
  // E0 9F BF is refused and E0 A0 80 accepted, ED 9F BF accepted and ED A0 80 refused, F4 8F BF BF
  // accepted and F4 90 80 80 refused.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"\xEF\xBB\xBFx", "x"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only the first mark goes
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},              // not a mark away from the start
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a real U+FFFD stays one
      {"a\x80"
       "b",
       "a" + R + "b"},
      {"\xC0\xAF", R + R},                       // overlong
      {"\xC1\xBF", R + R},                       // overlong two-byte form of U+007F
      {"\xE0\x80\x80", R + R + R},               // overlong three-byte form
      {"\xE0\x9F\xBF", R + R + R},               // the last overlong three-byte form
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},          // U+0800, the first that needs three bytes
      {"\xF0\x8F\xBF\xBF", R + R + R + R},       // overlong four-byte form
      {"\xED\xA0\x80", R + R + R},               // a surrogate
      {"\xED\xBF\xBF", R + R + R},               // the last surrogate
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},          // U+D7FF, just below them
      {"\xEE\x80\x80", "\xEE\x80\x80"},          // U+E000, just above them
      {"\xE2\x82", R},                           // cut short at the end
      {"\xE2\x82x", R + "x"},                    // cut short, next byte kept
      {"\xF0\x9F\x98", R},                       // four-byte form cut short
      {"\xF0\x9F\xC3\xA9", R + "\xC3\xA9"},      // cut short by the start of the next
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last code point
      {"\xF4\x90\x80\x80", R + R + R + R},       // above U+10FFFF
      {"\xF5\x80\x80\x80", R + R + R + R},       // a lead byte that never starts anything
      {"\xFE\xFF", R + R},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeUtf8(c.in), c.out) << c.in;
}

// Checks the single step beneath such decoding. The length says how far to move on: a whole
// character when valid, or just the invalid start, so that the byte which broke the sequence is
// looked at again. F0 9F 98 followed by x has length 3, and the x remains for the next step.
TEST(DecodeUtf8, StepsTakeOneCodePointOrOneInvalidStart) {
  struct Case {
    std::string in;
    char32_t codePoint;
    std::size_t length;
    // Needed beside the code point, because a real U+FFFD in the text has the same code point as a
    // replacement.
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xC2\x85", 0x85, 2, true},
      {"\xE2\x80\xAE", 0x202E, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\x80", kReplacementCharacter, 1, false},
      {"\xC0\x80", kReplacementCharacter, 1, false},  // overlong NUL: not a control character
      {"\xE0\x80\xA0", kReplacementCharacter, 1, false},
      {"\xED\xA0\x80", kReplacementCharacter, 1, false},
      {"\xF4\x90\x80\x80", kReplacementCharacter, 1, false},
      {"\xE2\x80", kReplacementCharacter, 2, false},
      {"\xF0\x9F\x98x", kReplacementCharacter, 3, false},
  };
  for (const Case& c : cases) {
    const Utf8Step step = decodeUtf8At(c.in, 0);
    EXPECT_EQ(step.codePoint, c.codePoint) << c.in;
    EXPECT_EQ(step.length, c.length) << c.in;
    EXPECT_EQ(step.valid, c.valid) << c.in;
  }
  // The step function must stay usable in constant expressions; this line stops the build if it no
  // longer is.
  static_assert(decodeUtf8At("\xC3\xA9", 0).codePoint == 0xE9);
}

// Changing case by setting bit 0x20 without a range check would turn "@" into "`" and "[" into
// "{". Bytes above 0x7F must stay as they are, or UTF-8 names would be damaged.
TEST(LowerAscii, LowersOnlyAToZ) {
  EXPECT_EQ(lowerAscii("Info.DAT"), "info.dat");
  EXPECT_EQ(lowerAscii("@[`{ \xC3\x89\xC3\xA9"), "@[`{ \xC3\x89\xC3\xA9");  // neighbours of the range, and UTF-8
}

// Compares full messages, so the wording, the file named and the choice between two possible
// errors are all fixed here. Changing a text in the importer or the zip reader means changing it
// here too.
TEST(ImportMapZip, BadLevelsGiveTheirMessages) {
  const std::string oldInfo =
      R"({"_beatsPerMinute": 100, "_difficultyBeatmapSets": [{"_beatmapCharacteristicName": "Standard",
      "_difficultyBeatmaps": [{"_difficulty": "Hard", "_beatmapFilename": "h.dat"}]}]})";
  // 100000 open brackets would exhaust the stack of a parser that recurses without a limit; the
  // import must stop at 256 levels with a message.
  Bytes deepNest = bytesOf(std::string(100000, '['));
  // The song needs to be the third member, as the patch below steps over exactly two records.
  Bytes badMethod = zipOf({{"Info.dat", oldInfo}, {"h.dat", "{}"}, {"song.egg", "x"}});
  {
    // Mark song.egg (the third central record) as compressed with method 14.
    const std::size_t cd = badMethod[badMethod.size() - 6] | (badMethod[badMethod.size() - 5] << 8);
    std::size_t at = cd;
    // A central record is 46 fixed bytes plus the name, whose length is at offset 28. The extra
    // field and comment lengths are not added, so the step holds as long as both are empty.
    for (int k = 0; k < 2; ++k) at += 46 + (badMethod[at + 28] | (badMethod[at + 29] << 8));
    // Offset 10 is the low byte of the compression method. The local header keeps its old value,
    // so the expected message also shows that the central record's method counts.
    badMethod[at + 10] = 14;
  }
  struct Case {
    const char* what;
    Bytes zip;
    std::string message;
  };
  // A tempo of 0 or below counts as not given, while a positive one outside 1 to 10000 is quoted
  // in the message. The oversized files are one byte over their limits and hold spaces, which are
  // not JSON either, so the size must be checked before parsing. Likewise 300 unclosed brackets
  // under an unused key must report the depth, not the missing end.
  const Case cases[] = {
      {"not a zip", bytesOf("hello, this is not an archive at all"), "Not a zip file"},
      {"no info", zipOf({{"song.egg", "x"}}), "No Info.dat in that zip"},
      {"neither format", zipOf({{"Info.dat", R"({"_songName": "x", "_difficultyBeatmapSets": null})"}}),
       "Unrecognised Info.dat format"},
      {"info not an object", zipOf({{"Info.dat", "[1, 2]"}}), "Unrecognised Info.dat format"},
      {"info not JSON", zipOf({{"Info.dat", "{\"_songName\": }"}}),
       "Info.dat is not valid JSON: parse error at line 1, column 15: syntax error while parsing value - unexpected "
       "'}'; "
       "expected '[', '{', or a literal"},
      {"difficulty not JSON", zipOf({{"Info.dat", oldInfo}, {"h.dat", "<xml/>"}}),
       "h.dat is not valid JSON: parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
       "last read: '<'"},
      {"nested too deep",
       [&] {
         // Built with writeZip because the nested text is already bytes, while zipOf takes
         // strings.
         std::vector<ZipMember> m = {{"Info.dat", bytesOf(oldInfo)}, {"h.dat", deepNest}};
         return writeZip(m);
       }(),
       "h.dat is not valid JSON: nested more than 256 levels deep"},
      {"newer without audio", zipOf({{"Info.dat", R"({"song": {}, "difficultyBeatmaps": []})"}}),
       "Info.dat has no \"audio\" object"},
      {"newer without song", zipOf({{"Info.dat", R"({"audio": {"bpm": 1}, "difficultyBeatmaps": []})"}}),
       "Info.dat has no \"song\" object"},
      {"no tempo", zipOf({{"Info.dat", R"({"_difficultyBeatmapSets": []})"}}), "Info.dat gives no valid tempo"},
      {"tempo 0", zipOf({{"Info.dat", R"({"_beatsPerMinute": 0, "_difficultyBeatmapSets": []})"}}),
       "Info.dat gives no valid tempo"},
      {"tempo -120", zipOf({{"Info.dat", R"({"_beatsPerMinute": -120, "_difficultyBeatmapSets": []})"}}),
       "Info.dat gives no valid tempo"},
      {"tempo 1e-300", zipOf({{"Info.dat", R"({"_beatsPerMinute": 1e-300, "_difficultyBeatmapSets": []})"}}),
       "Info.dat gives a tempo of 1e-300 BPM; a level's tempo lies between 1 and 10000 BPM"},
      {"tempo 1e300", zipOf({{"Info.dat", R"({"audio": {"bpm": 1e300}, "song": {}, "difficultyBeatmaps": []})"}}),
       "Info.dat gives a tempo of 1e+300 BPM; a level's tempo lies between 1 and 10000 BPM"},
      {"unknown method", badMethod, "zip method 14"},
      {"corrupt difficulty",
       [&] {
         Bytes z = zipOf({{"Info.dat", oldInfo}, {"h.dat", R"({"_notes": []})"}});
         // The offset skips two local headers of 30 bytes, the names of 8 and 5 bytes and the
         // first file's data, then 3 bytes into h.dat. This holds for stored members without extra
         // fields. The flipped bit turns the n of "_notes" into o, which is still valid JSON of
         // the same length, so nothing but the checksum can notice it.
         z[30 + 8 + oldInfo.size() + 30 + 5 + 3] ^= 1;  // a byte of h.dat's stored data
         return z;
       }(),
       "h.dat is corrupt: its CRC-32 does not match the zip's"},
      {"deeper than allowed inside an ignored key",
       zipOf({{"Info.dat", oldInfo}, {"h.dat", "{\"x\":" + std::string(300, '[')}}),
       "h.dat is not valid JSON: nested more than 256 levels deep"},
      {"info file over 1 MB", zipOf({{"Info.dat", std::string((1 << 20) + 1, ' ')}}),
       "Info.dat: Zip member too large: it inflates to more than 1 MB"},
      {"difficulty file over 16 MB", zipOf({{"Info.dat", oldInfo}, {"h.dat", std::string((16 << 20) + 1, ' ')}}),
       "h.dat is too large: 16777217 bytes (difficulty files stay below 16 MB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(importError(c.zip), c.message) << c.what;
}

// Notes as "t@col,row,dir,hand", walls as "t+dur@col,width,h", then the number of events.
std::string summary(const generator::MapRecord& m) {
  // The stream's default format drops trailing zeros, so 1.0 prints as 1 and the expected texts
  // can stay short.
  std::ostringstream out;
  for (const auto& n : m.notes)
    out << n.t << "@" << n.col << "," << n.row << "," << generator::directionCode(n.dir) << "," << n.hand << " ";
  // Each note ends with a space, so a map without notes starts directly with the bar.
  out << "|";
  // A wall without a height prints -1, which keeps it apart from a written height of 0.
  for (const auto& w : m.walls)
    out << " " << w.t << "+" << w.dur << "@" << w.col << "," << w.width << "," << w.h.value_or(-1);
  out << " | " << m.events.size() << " events";
  return out.str();
}

// Guards the streaming reader against depending on key order: a list already read must be
// discarded when its key comes again, and a key seen late may still change which format the file
// has.
TEST(ImportMapZip, DifficultyFilesReadAsTheirJsonTree) {
  // The file is read as a stream, but means what its parsed tree means: the last of duplicate
  // keys counts, only the root's keys name lists, values of any kind take the documented rules.
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  };
  // Times are half the beats. Texts are read as numbers where they are one: "4" gives 2 s and " 1"
  // gives row 1, but "x" and "7z" give 0, so that note sorts first. An index is stricter: "0" and
  // true do not select the first data item, and those notes get zeros. An index that is absent
  // does select it, as the last wall shows with 2+1@1,2,3.
  const Case cases[] = {
      {"last _notes is null: format 3", R"({"_notes":[{"_time":1,"_type":0}],"colorNotes":[{"b":2}],"_notes":null})",
       "1@0,0,0,0 | | 0 events"},
      {"last _notes list counts",
       R"({"_notes":[{"_time":1,"_type":0}],"_notes":[{"_time":4,"_type":1,"_lineIndex":2}]})",
       "2@2,0,0,1 | | 0 events"},
      {"_notes not a list: format 2 without notes", R"({"_notes":{},"colorNotes":[{"b":1}],"_events":[{"_time":2},7]})",
       "| | 2 events"},
      {"elements that are not objects", R"({"colorNotes":[0,"x",[1,{"b":5}],null]})",
       "0@0,0,0,0 0@0,0,0,0 0@0,0,0,0 0@0,0,0,0 | | 0 events"},
      {"lists and objects as values",
       R"({"colorNotes":[{"b":2,"x":{"y":3},"y":[2],"d":{},"c":[]}],"obstacles":[{"b":1,"w":{},"h":[]}]})",
       "1@0,0,0,0 | 0.5+0@0,0,0 | 0 events"},
      {"texts as numbers", R"({"colorNotes":[{"b":"4","x":"2","y":" 1","d":"","c":"1e0"},{"b":"x","d":"7z"}]})",
       "0@0,0,0,0 2@2,1,0,1 | | 0 events"},
      {"format 4 indices",
       R"({"colorNotes":[{"b":1,"i":0},{"b":2,"i":-1},{"b":3,"i":0.5},{"b":4,"i":"0"},{"b":5,"i":true},)"
       R"({"b":6,"i":1}],"colorNotesData":[{"x":3,"d":2,"c":1},7]})",
       "0.5@3,0,2,1 1@0,0,0,0 1.5@0,0,0,0 2@0,0,0,0 2.5@0,0,0,0 3@0,0,0,0 | | 0 events"},
      {"no colorNotesData and no version: format 3", R"({"colorNotes":[{"b":1,"x":2},{"b":2,"i":0}]})",
       "0.5@2,0,0,0 1@0,0,0,0 | | 0 events"},
      {"root not an object", R"([{"_notes":[{"_time":1,"_type":0}]}])", "| | 0 events"},
      {"lists below the root do not count", R"({"x":{"_notes":[{"_time":1,"_type":0}]},"colorNotes":[{"b":1}]})",
       "0.5@0,0,0,0 | | 0 events"},
      {"duplicate field: last counts", R"({"colorNotes":[{"b":1,"x":2,"x":3}]})", "0.5@3,0,0,0 | | 0 events"},
      {"format 4 walls",
       R"({"colorNotes":[{"b":1,"i":0}],"obstacles":[{"b":2,"i":0},{"b":3,"i":4},{"b":4}],)"
       R"("obstaclesData":[{"d":2,"x":1,"w":2,"h":3}]})",
       "0.5@0,0,0,0 | 1+1@1,2,3 1.5+0@0,0,0 2+1@1,2,3 | 0 events"},
  };
  const std::string info =
      R"({"_beatsPerMinute": 120, "_difficultyBeatmapSets": [{"_beatmapCharacteristicName": "Standard",
      "_difficultyBeatmaps": [{"_difficulty": "Hard", "_beatmapFilename": "h.dat"}]}]})";
  for (const Case& c : cases) {
    const ImportedLevel lv = importMapZip(zipOf({{"Info.dat", info}, {"h.dat", c.file}}));
    // Stops the test before the index below if the difficulty was left out.
    ASSERT_EQ(lv.maps.size(), 1u) << c.what;
    EXPECT_EQ(summary(lv.maps[0]), c.want) << c.what;
  }
}

// One difficulty "h.dat" at 120 BPM (a beat is 0.5 s) in the older info layout.
const std::string kOneMapInfo =
    R"({"_beatsPerMinute": 120, "_difficultyBeatmapSets": [{"_beatmapCharacteristicName": "Standard",
    "_difficultyBeatmaps": [{"_difficulty": "Hard", "_beatmapFilename": "h.dat"}]}]})";

// A missing key must be read as 0 and not as an error or a skipped entry. In format 4 this reaches
// the index too, so an entry without "i" uses the first data item.
TEST(ImportMapZip, FormatsThreeAndFourLeaveOutKeysOfValueZero) {
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  };
  // In the first case {} is beat 0 with index 0, whose data has column 1 and hand 1, hence
  // 0@1,0,0,1. Either the version or the presence of a data list is enough to make a file format
  // 4. With the version alone the data list is empty, so the entry's own column 3 and direction 8
  // are ignored and zeros result.
  const Case cases[] = {
      {"format 4 by its version: an entry without b or i, data without d",
       R"({"version":"4.0.0","colorNotes":[{},{"b":2,"i":1}],"colorNotesData":[{"x":1,"c":1},{"y":2,"d":8}],)"
       R"("obstacles":[{"b":1}],"obstaclesData":[{"d":2,"w":1,"h":5}]})",
       "0@1,0,0,1 1@0,2,8,0 | 0.5+1@0,1,5 | 0 events"},
      {"format 4 by its data list, without a version",
       R"({"colorNotes":[{},{"b":2,"i":1}],"colorNotesData":[{"x":1,"c":1},{"y":2,"d":8}]})",
       "0@1,0,0,1 1@0,2,8,0 | | 0 events"},
      {"format 4 by its version alone: the entry's own keys mean nothing",
       R"({"version":"4.1.0","colorNotes":[{"b":2,"x":3,"d":8}]})", "1@0,0,0,0 | | 0 events"},
      {"format 3: missing keys are 0",
       R"({"version":"3.3.0","colorNotes":[{"b":2,"c":1}],"obstacles":[{"b":1,"d":1}]})",
       "1@0,0,0,1 | 0.5+0.5@0,0,0 | 0 events"},
  };
  for (const Case& c : cases) {
    const ImportedLevel lv = importMapZip(zipOf({{"Info.dat", kOneMapInfo}, {"h.dat", c.file}}));
    ASSERT_EQ(lv.maps.size(), 1u) << c.what;
    EXPECT_EQ(summary(lv.maps[0]), c.want) << c.what;
  }
}

// Times after a tempo change add up piece by piece, so each change must be placed in beat order
// before anything is timed, although the file gives the changes last and reversed.
TEST(ImportMapZip, Format3TempoChangesTimeNotesWallsAndEvents) {
  // 120 BPM until beat 64 (32 s), 240 until beat 96 (40 s), then 60; the changes come last and
  // out of order. Format 2's editor tempo changes time nothing.
  const std::string info =
      R"({"_beatsPerMinute": 120, "_difficultyBeatmapSets": [{"_beatmapCharacteristicName": "Standard",
      "_difficultyBeatmaps": [{"_difficulty": "Hard", "_beatmapFilename": "v3.dat"},
                              {"_difficulty": "Easy", "_beatmapFilename": "v2.dat"}]}]})";
  const std::string v3 = R"({"version":"3.3.0","colorNotes":[{"b":32},{"b":64,"c":1},{"b":72},{"b":100,"c":1}],)"
                         R"("obstacles":[{"b":60,"d":8,"w":1,"h":5}],"basicBeatmapEvents":[{"b":80,"et":1,"i":1}],)"
                         R"("bpmEvents":[{"b":96,"m":60},{"b":64,"m":240}]})";
  // Differs from the file above in format, so the same change at beat 64 must have no effect here.
  const std::string v2 =
      R"({"_notes":[{"_time":72,"_type":0}],"_customData":{"_BPMChanges":[{"_time":64,"_BPM":240}]}})";
  const ImportedLevel lv = importMapZip(zipOf({{"Info.dat", info}, {"v3.dat", v3}, {"v2.dat", v2}}));
  ASSERT_EQ(lv.maps.size(), 2u);
  const generator::MapRecord& m = lv.maps[0];
  std::vector<double> times;
  for (const auto& n : m.notes) times.push_back(n.t);
  // Beat 72 is 32 s plus 8 beats at 240 BPM (2 s), so 34. Beat 100 is 40 s plus 4 beats at 60 BPM,
  // so 44. The notes on beats 32 and 64 still run at 120 BPM.
  EXPECT_EQ(times, (std::vector<double>{16, 32, 34, 44}));
  ASSERT_EQ(m.walls.size(), 1u);
  EXPECT_EQ(m.walls[0].t, 30);
  // The wall crosses the change at beat 64: 2 s before it and 1 s after. A length has to be the
  // difference of two converted times, as one tempo for the whole wall would give 4 or 2 s.
  EXPECT_EQ(m.walls[0].dur, 3);  // 4 beats at 120, 4 at 240
  EXPECT_EQ(m.events, (std::vector<generator::Event>{{36, 1, 1}}));
  ASSERT_EQ(lv.maps[1].notes.size(), 1u);
  // Beat 72 at a steady 120 BPM; with the editor's change applied it would be 34.
  EXPECT_EQ(lv.maps[1].notes[0].t, 36);
}

// In this layout timing, notes and lights come from three files besides the info file, and
// difficulties may share them. The last entry names a lightshow that is not in the archive.
TEST(ImportMapZip, Format4AudioDataAndLightshow) {
  // The song's regions: beats 0-20 over samples 0-10000 (1000 a second: 120 BPM), beats 20-30
  // over samples 10000-30000 (30 BPM); outside them the info file's 60 BPM.
  const std::string info = R"({"version": "4.0.1", "song": {"title": "T"},
    "audio": {"songFilename": "song.ogg", "bpm": 60, "audioDataFilename": "AudioData.dat"},
    "difficultyBeatmaps": [
      {"characteristic": "Standard", "difficulty": "Expert", "beatmapDataFilename": "E.dat",
       "lightshowDataFilename": "Lights.dat"},
      {"characteristic": "Standard", "difficulty": "ExpertPlus", "beatmapDataFilename": "E.dat",
       "lightshowDataFilename": "Lights.dat", "customData": {"difficultyLabel": "Again"}},
      {"characteristic": "Lawless", "difficulty": "Hard", "beatmapDataFilename": "E.dat",
       "lightshowDataFilename": "Missing.dat"}]})";
  // The regions are listed later one first, so they must be ordered before use. Each one's tempo
  // follows from its samples, beats and the sample rate: 20000 samples at 1000 a second for 10
  // beats is 2 s a beat.
  const std::string audioData = R"({"version": "4.0.0", "songFrequency": 1000, "bpmData": [
    {"si": 10000, "ei": 30000, "sb": 20, "eb": 30}, {"si": 0, "ei": 10000, "sb": 0, "eb": 20}]})";
  // No note has an index, so all four use the single data item. Their beats fall before the
  // regions, inside each of the two and after them.
  const std::string beatmap =
      R"({"version":"4.0.0","colorNotes":[{"b":-1},{"b":10},{"b":25},{"b":34}],"colorNotesData":[{"d":1}],)"
      R"("obstacles":[{"b":18}],"obstaclesData":[{"d":4,"w":1,"h":5}]})";
  const std::string lights =
      R"({"version":"4.0.0","basicEvents":[{"b":10,"i":1},{"b":25}],"basicEventsData":[{"t":4,"i":3},{"t":1,"i":5}],)"
      R"("colorBoostEvents":[{"b":20}],"colorBoostEventsData":[{"b":1}],)"
      R"("eventBoxGroups":[{"b":34,"g":1,"t":2,"e":[{"f":{"c":1},"l":[{"b":0}]}]}]})";
  const ImportedLevel lv = importMapZip(
      zipOf({{"Info.dat", info}, {"AudioData.dat", audioData}, {"E.dat", beatmap}, {"Lights.dat", lights}}));
  ASSERT_EQ(lv.maps.size(), 3u);
  std::vector<double> times;
  for (const auto& n : lv.maps[0].notes) times.push_back(n.t);
  // Beat -1 lies before the regions and takes the info file's 1 s a beat. Beat 10 is at 5 s in the
  // first region, beat 25 at 10 + 5 * 2 = 20 s in the second, and beat 34 four beats past its end
  // at 30 s, so 34 s.
  EXPECT_EQ(times, (std::vector<double>{-1, 5, 20, 34}));
  ASSERT_EQ(lv.maps[0].walls.size(), 1u);
  EXPECT_EQ(lv.maps[0].walls[0].t, 9);
  EXPECT_EQ(lv.maps[0].walls[0].dur, 5);  // beats 18-22: two at 120 BPM (1 s), two at 30 (4 s)
  // Three separate lists are merged into one, ordered by time: the boost at beat 20 (10 s) falls
  // between the two basic events. The basic event at beat 10 has index 1, so type 1 and value 5;
  // the one at beat 25 has no index and takes type 4 and value 3. For a group the value is its
  // "t".
  const std::vector<generator::Event> events = {
      {5, 1, 5}, {10, kColorBoostType, 1}, {20, 4, 3}, {34, kEventBoxGroupType, 2}};
  EXPECT_EQ(lv.maps[0].events, events);
  EXPECT_EQ(lv.maps[1].events, events);  // the lightshow is shared
  EXPECT_EQ(lv.maps[1].name, "Standard Expert+ \"Again\"");
  EXPECT_TRUE(lv.maps[2].events.empty());  // its lightshow is not in the zip
  // A missing lightshow costs the map its events and nothing more, whereas a missing beatmap file
  // leaves out the whole map.
  EXPECT_EQ(lv.maps[2].notes, lv.maps[0].notes);
}

// Boosts and box groups have no type number of their own in the file, so they get the importer's
// own types and share one list with the basic events.
TEST(ImportMapZip, ColourBoostsAndEventBoxGroupsAreEvents) {
  const std::string v3 = R"({"version":"3.0.0","basicBeatmapEvents":[{"b":1,"et":1,"i":3}],)"
                         R"("colorBoostBeatmapEvents":[{"b":2,"o":true},{"b":3,"o":false}],)"
                         R"("lightColorEventBoxGroups":[{"b":4,"g":0,"e":[{"f":{"f":1,"p":1},"e":[{"b":0,"i":1}]}]}],)"
                         R"("lightRotationEventBoxGroups":[{"b":5,"g":1,"e":[]}],)"
                         R"("lightTranslationEventBoxGroups":[{"b":6}],"vfxEventBoxGroups":[{"b":7}],)"
                         R"("rotationEvents":[{"b":8,"e":0,"r":15}]})";
  const ImportedLevel lv = importMapZip(zipOf({{"Info.dat", kOneMapInfo}, {"h.dat", v3}}));
  ASSERT_EQ(lv.maps.size(), 1u);
  // A boost's value is 1 for on and 0 for off. A group's value tells which list it came from, 1 to
  // 4 for colour, rotation, translation and effects, and its contents do not matter: the groups at
  // beats 5 to 7 have empty boxes or none. The rotation event at beat 8 adds nothing.
  EXPECT_EQ(lv.maps[0].events, (std::vector<generator::Event>{{0.5, 1, 3},
                                                              {1, kColorBoostType, 1},
                                                              {1.5, kColorBoostType, 0},
                                                              {2, kEventBoxGroupType, 1},
                                                              {2.5, kEventBoxGroupType, 2},
                                                              {3, kEventBoxGroupType, 3},
                                                              {3.5, kEventBoxGroupType, 4}}));
}

TEST(ImportMapZip, NamesShowCharacteristicDifficultyAndLabel) {
  struct Case {
    std::string characteristic, difficulty, label;
    std::string want;
  };
  // The label is compared with the difficulty as shown, so "Expert+" is dropped for ExpertPlus,
  // while one that merely contains the name stays. The second and third cases give equal names
  // from the same file and must both be kept, so the finished name is not what marks a repeat. An
  // empty characteristic leaves no leading space.
  const Case cases[] = {
      {"Standard", "ExpertPlus", "Spicy", "Standard Expert+ \"Spicy\""},
      {"Standard", "ExpertPlus", "", "Standard Expert+"},
      {"Standard", "ExpertPlus", "Expert+", "Standard Expert+"},  // levels made here label each difficulty so
      {"Standard", "Hard", "Hard", "Standard Hard"},
      {"Lawless", "Normal", "Normal but Lawless", "Lawless Normal \"Normal but Lawless\""},
      {"", "Easy", "", "Easy"},
  };
  std::string refs;
  // Each case becomes a set of its own with one difficulty, so the maps come back in the order of
  // the cases and can be compared by index.
  for (const Case& c : cases)
    refs += std::string(refs.empty() ? "" : ",") + R"({"_beatmapCharacteristicName": ")" + c.characteristic +
            R"(", "_difficultyBeatmaps": [{"_difficulty": ")" + c.difficulty +
            R"(", "_beatmapFilename": "h.dat", "_customData": {"_difficultyLabel": ")" + c.label + R"("}}]})";
  const ImportedLevel lv = importMapZip(
      zipOf({{"Info.dat", R"({"_beatsPerMinute": 60, "_difficultyBeatmapSets": [)" + refs + "]}"}, {"h.dat", "{}"}}));
  ASSERT_EQ(lv.maps.size(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(lv.maps[k].name, cases[k].want);
}

// Limits the stored title and artist in bytes without splitting a character. The file stays well
// under the 1 MB limit for info files, so the import succeeds and the cutting itself is tested.
TEST(ImportMapZip, LongTitlesAreCutOnACharacter) {
  const std::string title = "a" + std::string(350000, 'x');
  std::string cjk;
  // This character takes three bytes in UTF-8, so the text is 3000 bytes long.
  for (int i = 0; i < 1000; ++i) cjk += "\u97f3";
  const ImportedLevel lv = importMapZip(
      zipOf({{"Info.dat", R"({"_beatsPerMinute": 60, "_songName": ")" + title + R"(", "_songAuthorName": ")" + cjk +
                              R"(", "_difficultyBeatmapSets": []})"}}));
  EXPECT_EQ(lv.meta.title, "a" + std::string(kMaxMetaTextBytes - 1, 'x'));
  // The cut moves back to the last whole character: the limit less its remainder by 3. A limit of
  // 100 bytes would keep 99, which is 33 characters.
  EXPECT_EQ(lv.meta.artist->size(), kMaxMetaTextBytes - kMaxMetaTextBytes % 3);
}

// Thousands of references to one difficulty (a 1 MB info file) are one map, read once; distinct
// ones beyond what any level lists are left out.
TEST(ImportMapZip, RepeatedReferencesAreOneMap) {
  const std::string same = R"({"_difficulty": "Expert", "_beatmapFilename": "e.dat"},)";
  std::string many;
  // Each reference is 55 bytes, so 11000 of them take 605000 bytes and the info file remains below
  // its size limit.
  for (int i = 0; i < 11000; ++i) many += same;
  std::string distinct;
  for (std::size_t i = 0; i < kMaxLevelMaps + 50; ++i)
    distinct += R"({"_difficulty": "Hard", "_beatmapFilename": "e.dat", "_customData": {"_difficultyLabel": "L)" +
                std::to_string(i) + R"("}},)";
  // The comma ending the repeated list is followed by the Easy entry, while the distinct list ends
  // its array and must lose its last comma to stay valid JSON. "E.DAT" must find e.dat in spite of
  // its letter case.
  const std::string info =
      R"({"_beatsPerMinute": 60, "_difficultyBeatmapSets": [{"_beatmapCharacteristicName": "Standard",
      "_difficultyBeatmaps": [)" +
      many + R"({"_difficulty": "Easy", "_beatmapFilename": "E.DAT"}]},
      {"_beatmapCharacteristicName": "Lawless", "_difficultyBeatmaps": [)" +
      distinct.substr(0, distinct.size() - 1) + "]}]}";
  const ImportedLevel lv =
      importMapZip(zipOf({{"Info.dat", info}, {"e.dat", R"({"_notes": [{"_time": 1, "_type": 0}]})"}}));
  // Repeats are dropped before the limit counts: if they used up places, the 11000 equal entries
  // would fill the list and the Easy and Lawless maps would be missing. Expert and Easy take two
  // places, and the distinct ones fill the rest in file order.
  ASSERT_EQ(lv.maps.size(), kMaxLevelMaps);
  EXPECT_EQ(lv.maps[0].name, "Standard Expert");
  EXPECT_EQ(lv.maps[1].name, "Standard Easy");
  EXPECT_EQ(lv.maps[2].name, "Lawless Hard \"L0\"");
  // All the maps refer to one member, and each must still have its note, including those made
  // after the file was first read.
  for (const auto& m : lv.maps) EXPECT_EQ(m.notes.size(), 1u) << m.name;
}

}  // namespace
}  // namespace nw::level
