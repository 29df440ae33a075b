// Opening a level zip made anywhere: the info file in the older (underscore keys) or newer
// (format 4) layout, difficulty files in formats 2, 3 and 4 (and format 4's lightshow and audio
// data files), each difficulty turned into a Map record in seconds through the level's tempo
// changes (tempo_map.h), plus the song and cover bytes.
//
// Missing values take the documented defaults (formats 3 and 4 leave out keys whose value is 0,
// so a missing key is 0); anything that is not valid JSON or has neither info layout fails the
// whole import with one message.
//
// A Map record's name is the characteristic, the difficulty as players read it and the mapper's
// own label in quotes beside it: "Standard Expert+", "Lawless Hard", "Standard Expert+ \"Spicy\"".
//
// What a Map record's events are, per format (each one Event, sorted by time):
// - format 2: every entry of `_events`, type and value as the file has them (lights, colour
//   boosts as type 5, ring and laser controls, rotations alike);
// - format 3: every basic event (`basicBeatmapEvents`, et -> type, i -> value), every colour
//   boost (`colorBoostBeatmapEvents`) and one per event box group of the four box lists
//   (`lightColorEventBoxGroups`, `lightRotationEventBoxGroups`, `lightTranslationEventBoxGroups`,
//   `vfxEventBoxGroups`); the boxes and events inside a group are not counted apart;
// - format 4: the same three kinds from the lightshow file the info file names for the
//   difficulty (`basicEvents` with their data, `colorBoostEvents`, `eventBoxGroups`), or from the
//   difficulty file itself when it names none.
// Basic events keep their type and value. A colour boost is type 5 with value 1 (on) or 0 (off),
// as format 2 writes it. An event box group is type kEventBoxGroupType, a type no basic event
// has, so that nothing that reads types (the page's preview lights) takes it for one; its value
// is the kind of box: 1 colour, 2 rotation, 3 translation, 4 effects, as format 4 numbers them.
// Gameplay rotations of format 3 (`rotationEvents`) and tempo changes are not events.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/generator/map_record.h"
#include "core/level/json_text.h"
#include "core/level/zip.h"

namespace nw::level {

// A level zip that cannot be imported. The message is shown after "Could not open that map: ".
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kColorBoostType = 5;
inline constexpr int kEventBoxGroupType = -1;

struct ImportedMeta {
  std::optional<std::string> title, sub, artist, mapper;
  double offset = 0;  // _songTimeOffset, recorded but not applied
};

struct ImportedLevel {
  ImportedMeta meta;
  double bpm = 0;
  std::vector<generator::MapRecord> maps;  // name, njs, notes, walls, events
  std::optional<Bytes> audio;
  std::optional<Bytes> cover;
};

// Deepest JSON nesting accepted; level files need four levels.
inline constexpr int kMaxJsonDepth = 256;

// Bounds of what one import reads, so that any zip costs a bounded time and memory (the page
// runs the import too). Each sits well above what real levels weigh:
// - the info file: a few KB, tens of KB with many difficulties and their custom data;
// - a difficulty file: a dense map of 10,000 notes is about 1 MB of JSON, lightshows with
//   tens of thousands of events a few MB; the bound is 16 MB, and 24 MB for all together;
// - objects: the densest maps hold a few tens of thousands of notes per difficulty and the
//   busiest lightshows a few hundred thousand events for the whole level;
// - the song: mostly Ogg Vorbis of a few MB (a 10-minute song at 160 kbit/s is 12 MB), but
//   levels also carry plain WAV, 10 MB a minute at 44.1 kHz and 11.5 MB at 48 kHz (16-bit
//   stereo). The bound is 128 MB: 11 minutes of such a WAV, hours of Ogg. The song is bounded on
//   its own, apart from the text and objects of the maps, and a song whose stated size passes the
//   bound is refused before any of it is inflated. Covers are pictures of rarely more than 1 MB.
// Together they keep any zip of up to 20 MB within about 2 s and 512 MiB (bench/import_bench).
inline constexpr std::size_t kMaxInfoBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxDifficultyBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxLevelTextBytes = std::size_t{24} << 20;
inline constexpr std::size_t kMaxLevelObjects = 1'000'000;
inline constexpr std::size_t kMaxSongBytes = std::size_t{128} << 20;
inline constexpr std::size_t kMaxCoverBytes = std::size_t{8} << 20;
// Titles, artists and mappers' names are at most a few hundred characters; longer ones (a 1 MB
// title) are cut here, on a character boundary, so that no view of the level pays for them.
inline constexpr std::size_t kMaxMetaTextBytes = 1024;
// Tempos of real levels lie between a few tens and a few hundred BPM, some mappers' tricks a
// few thousand; every beat of the time line costs work in the preview, so a tempo outside
// these bounds (1e300, 1e-300) is refused with the level.
inline constexpr double kMinLevelBpm = 1;
inline constexpr double kMaxLevelBpm = 10000;
// The game knows five difficulties per characteristic and a handful of characteristics; a
// level lists each difficulty once. A reference repeated is read once, and references beyond
// this many distinct ones are left out.
inline constexpr std::size_t kMaxLevelMaps = 100;

// The member's bytes as UTF-8 (byte-order marks dropped, invalid bytes as U+FFFD), parsed.
// Throws ImportError naming the member, or ZipError when the bytes cannot be had.
Json readJsonMember(const ZipEntry& entry);

// The JSON parser's message without its exception tag ("[json.exception.parse_error.101] ").
std::string jsonErrorText(const std::exception& e);

// Throws ZipError or ImportError with the message to show.
ImportedLevel importMapZip(std::span<const std::uint8_t> zip);

}  // namespace nw::level
