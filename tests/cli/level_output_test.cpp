// The level zip of the command line, end to end: a synthesised song analysed, mapped, encoded
// with libvorbis, drawn a cover, packaged; then read by unzip, libzip, FFmpeg and `notewright check`.
#include "cli/level_output.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/level/map_import.h"
#include "native/audio_decode.h"
#include "native/task_threads.h"
#include "tests/fixtures/song.h"
#include "tests/test_support.h"

namespace nw::cli {
namespace {

using nw::testing::quoted;
using nw::testing::run;
using nw::testing::TempDir;

// Binary mode keeps the bytes as they are on disk, which the zip comparison further down depends
// on. A file that cannot be opened gives an empty string and no error, so callers have to rule
// that out themselves.
std::string readText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Covers the two steps that decide where a level lands: the file name made from title, artist and
// mapper, then the path made from the user's target and that name.
TEST(LevelOutput, ProposedNamesAndTargets) {
  struct Case {
    const char* title;
    const char* artist;
    const char* mapper;
    const char* name;
  };
  // The pattern is "artist - title (mapper).zip". An empty artist drops its prefix, a blank title
  // becomes "map" and an empty mapper becomes "Notewright". Outer spaces are trimmed and
  // characters that file systems refuse become underscores, so "A/B" with "Song" gives "A_B - Song
  // (Notewright).zip".
  const Case cases[] = {
      {"Song", "", "", "Song (Notewright).zip"},
      {"Song", "A/B", "", "A_B - Song (Notewright).zip"},
      {"  ", " Band ", " me ", "Band - map (me).zip"},
      {"a\\b/c:d*e?f\"g<h>i|j", "", "x", "a_b_c_d_e_f_g_h_i_j (x).zip"},
      {"Caf\xE9", "", "", "Caf\uFFFD (Notewright).zip"},  // a Latin-1 byte from the terminal: not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(proposedZipName(c.title, c.artist, c.mapper), c.name);

  TempDir dir;
  // An existing folder as target receives the proposed name inside it.
  EXPECT_EQ(levelZipPath(dir.path().string(), "A.zip"), dir / "A.zip");
  // Nothing named "out" exists here, so the target is taken as a file name and gains the missing
  // extension; the proposed name is not used.
  EXPECT_EQ(levelZipPath((dir / "out").string(), "A.zip"), dir / "out.zip");
  // The extension is recognised in either case, so the result is not "Level.ZIP.zip".
  EXPECT_EQ(levelZipPath((dir / "Level.ZIP").string(), "A.zip"), dir / "Level.ZIP");
  EXPECT_EQ(levelZipPath("", "A.zip"), std::filesystem::current_path() / "A.zip");
}

TEST(LevelOutput, StatusLine) {
  // Sizes count 1048576 bytes to the MB: 4404019 / 1048576 is just under 4.2 and rounds to it. A
  // lead-in of 0.01 s is too small to be mentioned.
  EXPECT_EQ(levelStatusLine("Saved", "x.zip", 4404019, 0.01), "Saved x.zip \u2014 4.2 MB");
  EXPECT_EQ(levelStatusLine("Saved", "x.zip", 15 * 1048576, 1.75),
            "Saved x.zip \u2014 15.0 MB \u00b7 1.75 s lead-in added so the grid lands on whole beats");
  // One byte past 15 * 1048576 still prints as 15.0 MB but brings the warning, while exactly 15 MB
  // above does not. The limit is therefore tested on the byte count and not on the rounded figure.
  EXPECT_EQ(levelStatusLine("Replaced", "x.zip", 15 * 1048576 + 1, 0),
            "Replaced x.zip \u2014 15.0 MB \u26a0 over BeatSaver\u2019s 15 MB limit");
}

// Synthesising, analysing and mapping the song happens once for the suite, and the tests share the
// results through static pointers. Tests must leave these objects and the WAV unchanged, since a
// later test reads the same ones.
class LevelZipOnFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    song_ = new fixtures::SynthSong(fixtures::fixtureSong());
    // A failed ASSERT returns from this function at once, which would leave record_, maps_ and
    // punch_ null.
    ASSERT_TRUE(fixtures::writeWav((*dir_ / "Band - Tune.wav").string(), song_->left, song_->right));
    // The left channel is passed as the main signal and the right one by pointer, so song_ has to
    // stay alive while the analysis runs.
    analysis::AnalyzeOptions o;
    o.right = &song_->right;
    record_ = new analysis::AnalysisRecord(analysis::analyzeSamples(song_->left, o));
    // The order matters: Hard is maps_[0] and Expert is maps_[1], and the tests expect the
    // difficulty files in that order in the zip.
    maps_ = new std::vector<generator::MapRecord>(generator::generateMaps(*record_, {"Hard", "Expert"}, {}));
    generator::GenerationOptions punch;
    // This second list is passed to the writer separately from maps_ and ends up as the NoArrows
    // characteristic, with Expert as its one difficulty.
    punch.style = "punch";
    punch_ = new std::vector<generator::MapRecord>(generator::generateMaps(*record_, {"Expert"}, punch));
  }
  // Deleting a null pointer does nothing, so this also copes with a setup that stopped half-way.
  static void TearDownTestSuite() {
    delete punch_;
    delete maps_;
    delete record_;
    delete song_;
    delete dir_;
  }
  static std::string songPath() { return (*dir_ / "Band - Tune.wav").string(); }
  static TempDir* dir_;
  static fixtures::SynthSong* song_;
  static analysis::AnalysisRecord* record_;
  static std::vector<generator::MapRecord>* maps_;
  static std::vector<generator::MapRecord>* punch_;
};
TempDir* LevelZipOnFixture::dir_ = nullptr;
fixtures::SynthSong* LevelZipOnFixture::song_ = nullptr;
analysis::AnalysisRecord* LevelZipOnFixture::record_ = nullptr;
std::vector<generator::MapRecord>* LevelZipOnFixture::maps_ = nullptr;
std::vector<generator::MapRecord>* LevelZipOnFixture::punch_ = nullptr;

// Follows one level through the whole writer, then reads the result with independent tools so that
// a mistake shared by this program's own writer and reader would still show.
TEST_F(LevelZipOnFixture, WritesALevelTheStandardToolsAccept) {
  TempDir out;
  LevelOutputOptions opt;
  opt.title = "Tune";
  opt.artist = "Band";
  // The target is a folder, so the file name comes from title and artist, with "Notewright"
  // standing in for the mapper that is not set.
  opt.out = out.path().string();
  std::vector<double> progress;
  std::vector<std::string> stages;
  // The callback runs many times per stage. Recording a stage just when it differs from the last
  // one reduces the calls to the sequence of stages, and a stage that came back later would appear
  // twice and fail the comparison.
  opt.progress = [&](std::string_view stage, double p) {
    if (stages.empty() || stages.back() != stage) stages.emplace_back(stage);
    progress.push_back(p);
  };
  const LevelOutputResult r = writeLevelZip(songPath(), *record_, *maps_, *punch_, opt);
  EXPECT_EQ(r.path, out / "Band - Tune (Notewright).zip");
  EXPECT_EQ(r.bytes, std::filesystem::file_size(r.path));
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(stages, (std::vector<std::string>{"Encoding audio", "Packaging"}));
  // The status is rebuilt from the result's own fields, so the line shown to the user cannot
  // disagree with the path, size and lead-in that are returned.
  EXPECT_EQ(r.status, levelStatusLine("Saved", r.path.string(), r.bytes, r.pad));
  // Only the zip: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()), 1);

  // unzip checks every CRC.
  const auto t = run("unzip -t " + quoted(r.path));
  EXPECT_EQ(t.status, 0) << t.out;
  // The folder "level" is relative to the cd before it, so the files land in out/level, where the
  // checks below read them. That is why a failure here ends the test.
  const auto ex = run("cd " + quoted(out.path()) + " && unzip -q " + quoted(r.path) + " -d level");
  ASSERT_EQ(ex.status, 0) << ex.out;

  // libzip: the members in order, CRCs checked on reading.
  int err = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks to the archive and refuse to open
  // it on a mismatch.
  zip_t* z = zip_open(r.path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr);
  // Info.dat comes first, then the maps in the order they were passed, the NoArrows map, the song
  // and the cover.
  const std::vector<std::string> want = {"Info.dat",           "HardStandard.dat", "ExpertStandard.dat",
                                         "ExpertNoArrows.dat", "song.egg",         "cover.jpg"};
  // Fatal on purpose: the loop below indexes by the expected list, so the counts have to agree
  // before it starts.
  ASSERT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_STREQ(zip_get_name(z, i, 0), want[i].c_str());
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::vector<char> buf(st.size);
    zip_file_t* f = zip_fopen_index(z, i, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, buf.data(), buf.size()), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
  }
  zip_close(z);

  // Info.dat: the stated keys in order; the difficulty files compact JSON.
  const auto info = nlohmann::ordered_json::parse(readText(out / "level" / "Info.dat"));
  // ordered_json keeps keys in the order they stand in the file, whereas plain nlohmann::json
  // would sort them and hide a wrong order.
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"_version", "_songName", "_songSubName", "_songAuthorName",
                                            "_levelAuthorName", "_beatsPerMinute", "_shuffle", "_shufflePeriod",
                                            "_previewStartTime", "_previewDuration", "_songFilename",
                                            "_coverImageFilename", "_environmentName", "_allDirectionsEnvironmentName",
                                            "_songTimeOffset", "_customData", "_difficultyBeatmapSets"}));
  EXPECT_EQ(info["_songName"], "Tune");
  // Set 0 holds the Standard maps; the punch maps form a set of their own after it.
  EXPECT_EQ(info["_difficultyBeatmapSets"][1]["_beatmapCharacteristicName"], "NoArrows");
  const std::string hard = readText(out / "level" / "HardStandard.dat");
  // Compact here means not one space or line break in the whole file, so a string value containing
  // a space would fail this too.
  EXPECT_EQ(hard.find_first_of(" \n"), std::string::npos);
  const auto hardJson = nlohmann::ordered_json::parse(hard);
  // The file was written from maps_[0], the Hard map, so no note may be lost or added on the way.
  EXPECT_EQ(hardJson["_notes"].size(), (*maps_)[0].notes.size());

  // song.egg: Ogg Vorbis at the song's rate, as long as the song plus the lead-in.
  const auto probe =
      run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,duration_ts "
          "-of default=noprint_wrappers=1 " +
          quoted(out / "level" / "song.egg"));
  // The lead-in in seconds becomes whole samples, rounded half up: a pad of 1.75 s gives 1.75 *
  // 22050 = 38587.5, which counts as 38588 samples.
  const std::size_t padSamples = static_cast<std::size_t>(std::floor(r.pad * 22050 + 0.5));
  EXPECT_NE(probe.out.find("codec_name=vorbis"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("sample_rate=22050"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("channels=2"), std::string::npos) << probe.out;
  // For Vorbis in Ogg, duration_ts counts samples, so the length is compared exactly and not in
  // rounded seconds.
  EXPECT_NE(probe.out.find("duration_ts=" + std::to_string(song_->left.size() + padSamples)), std::string::npos)
      << probe.out << " pad " << r.pad;
  EXPECT_GE(r.pad, 0.0);

  // cover.jpg: a 512 x 512 JPEG.
  const auto cover = run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                         quoted(out / "level" / "cover.jpg"));
  // With p=0 FFmpeg prints the bare values on one line, so the entire output can be compared.
  EXPECT_EQ(cover.out, "mjpeg,512,512\n");

  // The check command reads it back.
  const auto check = run(std::string(NW_CLI_PATH) + " check " + quoted(r.path));
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("\u201cTune\u201d by Band, mapped by Notewright"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("NoArrows Expert"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("Hard "), std::string::npos) << check.out;
  // Every difficulty gets the flow verdict: generated maps are clean, the punch maps all dots.
  EXPECT_NE(check.out.find("  Flow\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("  clean\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("  any-dir\n"), std::string::npos) << check.out;
}

// The cover may be drawn on another thread while the audio is encoded. This pins down that such
// scheduling changes neither the bytes of the zip nor the order of progress.
TEST_F(LevelZipOnFixture, TheSameZipWhetherTheCoverIsMadeBesideTheEncodingOrAfterIt) {
  TempDir out;
  // Writes one level with the given runner and returns the zip's bytes. The name is passed without
  // an extension and the writer adds ".zip", hence the longer name when reading back.
  const auto zipWith = [&](signal::TaskRunner runner, const std::string& name) {
    LevelOutputOptions opt;
    opt.title = "Tune";
    opt.out = (out / name).string();
    opt.runner = std::move(runner);
    std::vector<std::string> stages;
    opt.progress = [&](std::string_view stage, double) {
      if (stages.empty() || stages.back() != stage) stages.emplace_back(stage);
    };
    writeLevelZip(songPath(), *record_, *maps_, *punch_, opt);
    // Progress comes from the calling thread, in the same order either way.
    EXPECT_EQ(stages, (std::vector<std::string>{"Encoding audio", "Packaging"}));
    return readText(out / (name + ".zip"));
  };
  // A null runner does the work in turn on the calling thread. Both zips come from the same song
  // file, records and options, leaving the runner and the target name as the differences.
  const std::string inTurn = zipWith(nullptr, "in-turn"), sideBySide = zipWith(native::threadRunner(), "threads");
  // Two missing or empty files would compare equal, so a plausible size is required first.
  ASSERT_GT(inTurn.size(), 1000u);
  // EXPECT_TRUE on the comparison keeps a failure from printing two whole zips of binary data.
  EXPECT_TRUE(inTurn == sideBySide) << "the zips differ";
}

TEST_F(LevelZipOnFixture, OwnCoverAndFileTarget) {
  TempDir out;
  // Draws a single red 640 x 360 frame, a picture that is neither square nor a JPEG.
  const auto made = run("ffmpeg -v error -f lavfi -i color=c=red:s=640x360 -frames:v 1 " + quoted(out / "pic.png"));
  ASSERT_EQ(made.status, 0) << made.out;
  LevelOutputOptions opt;
  opt.title = "Tune";
  opt.coverImage = (out / "pic.png").string();
  opt.out = (out / "mine").string();
  // An empty punch list means no NoArrows set, so the import below finds just Hard and Expert.
  const LevelOutputResult r = writeLevelZip(songPath(), *record_, *maps_, {}, opt);
  EXPECT_EQ(r.path, out / "mine.zip");
  const std::string bytes = readText(r.path);
  const level::ImportedLevel lv = level::importMapZip(level::Bytes(bytes.begin(), bytes.end()));
  ASSERT_EQ(lv.maps.size(), 2u);
  ASSERT_TRUE(lv.cover.has_value());
  // FF D8 opens a JPEG file. The picture given was a PNG, so these bytes show that it was
  // converted and not merely copied in.
  EXPECT_EQ((*lv.cover)[0], 0xFF);
  EXPECT_EQ((*lv.cover)[1], 0xD8);
}

// Each case spoils one input of an otherwise valid call and expects a LevelOutputError whose text
// can be shown to the user as it stands.
TEST_F(LevelZipOnFixture, FailuresNameTheProblemAndWriteNothing) {
  TempDir out;
  std::ofstream(out / "notes.txt") << "no picture";
  struct Case {
    const char* what;
    std::string song, cover, target;
    std::string message;
  };
  // Messages name the file without its folder. Two entries stop early, where the rest of the
  // message is a reason or a path that this test does not fix.
  const Case cases[] = {
      {"missing song", (out / "gone.mp3").string(), "", out.path().string(),
       "Could not decode that file: gone.mp3: No such file or directory"},
      {"song is a folder", out.path().string(), "", out.path().string(), "Could not decode that file: "},
      {"bad cover", songPath(), (out / "notes.txt").string(), out.path().string(),
       "Could not read the cover: notes.txt: Not a PNG or JPEG picture"},
      {"missing folder", songPath(), "", (out / "no" / "such" / "x.zip").string(), "Export failed: no folder "},
  };
  for (const Case& c : cases) {
    LevelOutputOptions opt;
    opt.coverImage = c.cover;
    opt.out = c.target;
    try {
      writeLevelZip(c.song, *record_, *maps_, {}, opt);
      // Reached just when the call returns normally, which would mean the bad input was accepted.
      ADD_FAILURE() << c.what;
    } catch (const LevelOutputError& e) {
      // rfind with position 0 looks for the message at the very start, so this is a prefix test
      // and the shorter entries above can match.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
    }
  }
  // The folder legitimately holds notes.txt, so the count is limited to files ending in .zip.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(out.path())) files += e.path().extension() == ".zip" ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

TEST(CheckCommand, BadZipsGiveTheImportMessages) {
  TempDir dir;
  std::ofstream(dir / "text.zip") << "not an archive";
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the command under test opens it.
  const auto zipOf = [&](const std::string& name, std::vector<level::ZipMember> members) {
    const level::Bytes z = level::writeZip(members);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(z.data()), static_cast<std::streamsize>(z.size()));
  };
  const auto bytesOf = [](std::string_view s) { return level::Bytes(s.begin(), s.end()); };
  // The next three archives are valid zips that fail one step later each time: no Info.dat, an
  // Info.dat without known keys, then a readable one that lists no difficulties.
  zipOf("noinfo.zip", {{"song.egg", bytesOf("x")}});
  zipOf("odd.zip", {{"Info.dat", bytesOf("{\"x\": 1}")}});
  zipOf("nomaps.zip", {{"Info.dat", bytesOf(R"({"_beatsPerMinute": 90, "_difficultyBeatmapSets": []})")}});
  // This one is acceptable: it lists one difficulty whose file has an empty note list, and it has
  // no song. It is left out of the failure table and checked at the end.
  zipOf("nosong.zip",
        {{"Info.dat", bytesOf(R"({"_beatsPerMinute": 90, "_difficultyBeatmapSets": [{"_difficultyBeatmaps":
      [{"_difficulty": "Easy", "_beatmapFilename": "e.dat"}]}]})")},
         {"e.dat", bytesOf("{\"_notes\": []}")}});
  struct Case {
    std::string args;
    int status;
    std::string out;
  };
  // Exit status 1 means the level could not be read, and 2 means the command itself was
  // incomplete.
  const Case cases[] = {
      {quoted(dir / "text.zip"), 1, "notewright: Could not open that map: Not a zip file\n"},
      {quoted(dir / "noinfo.zip"), 1, "notewright: Could not open that map: No Info.dat in that zip\n"},
      {quoted(dir / "odd.zip"), 1, "notewright: Could not open that map: Unrecognised Info.dat format\n"},
      {quoted(dir / "nomaps.zip"), 1, "notewright: Could not open that map: no playable difficulties found\n"},
      {quoted(dir / "gone.zip"), 1, "notewright: Could not open that map: gone.zip: No such file or directory\n"},
      {quoted(dir.path()), 1,
       "notewright: Could not open that map: " + dir.path().filename().string() + ": Is a directory\n"},
      {"", 2, "notewright: check needs a LEVEL.zip; see 'notewright check --help'\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(std::string(NW_CLI_PATH) + " check " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // Output is compared whole, so nothing else, such as the start of a table, may appear beside
    // the message.
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // A level shared without its song is still checked, and says so; a difficulty without notes
  // reads "empty".
  const auto r = run(std::string(NW_CLI_PATH) + " check " + quoted(dir / "nosong.zip"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("no song file in the zip (stats and flow only)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  empty\n"), std::string::npos) << r.out;
}

// Builds a small level by hand, so that the right number in each checked column is known, and
// reads those numbers back from the printed table.
TEST(CheckCommand, RowsNameCharacteristicDifficultyAndLabelAndCountEveryEvent) {
  TempDir dir;
  const auto bytesOf = [](std::string_view s) { return level::Bytes(s.begin(), s.end()); };
  // Three rows from two map files: a plain difficulty, one with a custom label, and a second
  // characteristic that reuses x.dat and must still get its own row.
  const std::string info = R"({"_beatsPerMinute": 60, "_songFilename": "song.egg", "_difficultyBeatmapSets": [
    {"_beatmapCharacteristicName": "Standard", "_difficultyBeatmaps": [
      {"_difficulty": "Hard", "_beatmapFilename": "h.dat"},
      {"_difficulty": "ExpertPlus", "_beatmapFilename": "x.dat", "_customData": {"_difficultyLabel": "Very Spicy"}}]},
    {"_beatmapCharacteristicName": "Lawless", "_difficultyBeatmaps": [
      {"_difficulty": "ExpertPlus", "_beatmapFilename": "x.dat"}]}]})";
  // Two basic events, a colour boost and two event box groups: 5 events; a bomb, an arc, a chain.
  const std::string x =
      R"({"version":"3.3.0","colorNotes":[{"b":1},{"b":2,"c":1,"x":3}],"bombNotes":[{"b":1.5,"x":1}],)"
      R"("sliders":[{"b":1,"tb":2,"tx":1}],"burstSliders":[{"b":2,"c":1,"x":3,"tb":2.25,"sc":3,"s":1}],)"
      R"("basicBeatmapEvents":[{"b":1,"et":0,"i":1},{"b":2}],"colorBoostBeatmapEvents":[{"b":1,"o":true}],)"
      R"("lightColorEventBoxGroups":[{"b":1,"e":[]}],"vfxEventBoxGroups":[{"b":2,"e":[]}]})";
  // The song is just the four letters that open an Ogg stream, yet the command is expected to
  // finish with status 0.
  const level::Bytes z = level::writeZip({{"Info.dat", bytesOf(info)},
                                          {"h.dat", bytesOf(R"({"_notes": []})")},
                                          {"x.dat", bytesOf(x)},
                                          {"song.egg", bytesOf("OggS")}});
  std::ofstream(dir / "level.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(z.data()), static_cast<std::streamsize>(z.size()));
  const auto r = run(std::string(NW_CLI_PATH) + " check " + quoted(dir / "level.zip"));
  ASSERT_EQ(r.status, 0) << r.out;
  // Name -> the columns after it: Notes NPS Peak Doubles Walls Bombs Arcs Chains Events NJS Flow.
  std::map<std::string, std::string> rows;
  for (const std::string name : {"Standard Hard", "Standard Expert+ \"Very Spicy\"", "Lawless Expert+"}) {
    // The newline before and the two spaces after tie the match to a full row name. Without them,
    // a name could be found inside a longer one.
    const auto at = r.out.find("\n" + name + "  ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << r.out;
    const auto end = r.out.find('\n', at + 1);
    // Cuts out what follows the name on its row. With the newline at 100, a name of 13 characters
    // and the row's end at 180, it takes 66 characters starting at 114.
    std::istringstream cols(r.out.substr(at + 1 + name.size(), end - at - 1 - name.size()));
    std::string notes, nps, peak, doubles, walls, bombs, arcs, chains, events;
    // The columns are split at white space and must be read in printed order; nps, peak, doubles
    // and walls are taken just to get past them.
    cols >> notes >> nps >> peak >> doubles >> walls >> bombs >> arcs >> chains >> events;
    rows[name] = notes + " notes, " + bombs + " bombs, " + arcs + " arcs, " + chains + " chains, " + events + " events";
  }
  EXPECT_EQ(rows["Standard Hard"], "0 notes, 0 bombs, 0 arcs, 0 chains, 0 events");
  EXPECT_EQ(rows["Standard Expert+ \"Very Spicy\""], "2 notes, 1 bombs, 1 arcs, 1 chains, 5 events");
  // Sharing a map file must not change its counts, so this row equals the labelled one.
  EXPECT_EQ(rows["Lawless Expert+"], "2 notes, 1 bombs, 1 arcs, 1 chains, 5 events");
}

}  // namespace
}  // namespace nw::cli
