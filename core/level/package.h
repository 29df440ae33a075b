// The info file (the game's info format 2.1.0) and the level package: Info.dat, one difficulty
// file per difficulty and characteristic, song.egg and cover.jpg in a stored zip.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/level/beat_timing.h"
#include "core/level/json_text.h"
#include "core/level/zip.h"

namespace nw::level {

// Texts of the level; an empty text counts as missing and takes its default.
struct SongDetails {
  std::string title;        // "Untitled"
  std::string subtitle;     // ""
  std::string artist;       // "Unknown Artist"
  std::string mapper;       // "Notewright"
  std::string environment;  // "BigMirrorEnvironment"
  // The song's preview in the game's menu: its start in song time (none: where the analysis
  // found the song's most telling part) and its length.
  std::optional<double> previewStart{};
  double previewLength = 12;
};

// The environments the game knows by these names.
inline constexpr const char* kEnvironmentNames[] = {"DefaultEnvironment",
                                                    "BigMirrorEnvironment",
                                                    "TriangleEnvironment",
                                                    "NiceEnvironment",
                                                    "KDAEnvironment",
                                                    "MonstercatEnvironment",
                                                    "DragonsEnvironment",
                                                    "OriginsEnvironment",
                                                    "CrabRaveEnvironment",
                                                    "PanicEnvironment",
                                                    "RocketEnvironment",
                                                    "GreenDayEnvironment",
                                                    "GreenDayGrenadeEnvironment",
                                                    "TimbalandEnvironment",
                                                    "FitBeatEnvironment",
                                                    "LinkinParkEnvironment",
                                                    "BTSEnvironment",
                                                    "KaleidoscopeEnvironment",
                                                    "InterscopeEnvironment",
                                                    "SkrillexEnvironment",
                                                    "BillieEnvironment",
                                                    "HalloweenEnvironment",
                                                    "GagaEnvironment"};

// What the level may ask of the game, kept to what plays: a note jump speed the game's own
// difficulties and mappers' levels stay within, an offset of a few beats either way, and a menu
// preview of a few seconds up to half a minute.
struct Range {
  double min;
  double max;
};
inline constexpr Range kNjsRange{5, 30};
inline constexpr Range kNjsOffsetRange{-2, 2};
inline constexpr Range kPreviewLengthRange{5, 30};

// Whether `name` is one of kEnvironmentNames.
bool isEnvironmentName(const std::string& name);

// Difficulty name -> Map record, in the order the files are written.
using MapTable = std::vector<std::pair<std::string, generator::MapRecord>>;

struct DifficultySet {
  std::string characteristic;  // "Standard" (saber maps), "NoArrows" (punch maps)
  MapTable maps;
  std::string prefix;  // put with a blank before every difficulty label; empty for none
};

inline constexpr const char* kDifficultyNames[] = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

// "ExpertPlusStandard.dat", "HardNoArrows.dat".
std::string difficultyFileName(const std::string& difficulty, const std::string& characteristic);

// `preview` is the Analysis record's preview start, seconds of song time.
Json writeInfoFile(const SongDetails& song, double preview, const std::vector<DifficultySet>& sets,
                   const BeatTiming& timing);
// A bare table of maps is one "Standard" set.
Json writeInfoFile(const SongDetails& song, double preview, const MapTable& maps, const BeatTiming& timing);

struct LevelPackage {
  Bytes zip;
  Json info;
};

// The level's text files, Info.dat then one difficulty file per map, ready for the zip. They
// need no audio, so a caller may write them while the song is being encoded.
struct LevelTexts {
  Json info;
  std::vector<ZipMember> members;
};
LevelTexts writeLevelTexts(const SongDetails& song, const analysis::AnalysisRecord& a,
                           const std::vector<DifficultySet>& sets, const BeatTiming& timing);
// The zip: the text files, then song.egg and cover.jpg.
Bytes packLevel(LevelTexts texts, Bytes ogg, Bytes cover, DosStamp stamp = kFixedStamp);

LevelPackage buildLevelPackage(const SongDetails& song, const analysis::AnalysisRecord& a,
                               const std::vector<DifficultySet>& sets, const Bytes& ogg, const Bytes& cover,
                               const BeatTiming& timing, DosStamp stamp = kFixedStamp);

}  // namespace nw::level
