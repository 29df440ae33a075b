/*
 * Turns the finished maps of a song into the members of a level zip: the info text, one text per
 * map, then the song and cover bytes. writeLevelTexts builds the info JSON and serialises the
 * maps, packLevel appends the two binary members and writes the zip, and buildLevelPackage runs
 * both in that order. The info text refers to the other members by name, so the names written
 * there and those given to the zip members have to agree. Nothing is kept between calls.
 */
#include "core/level/package.h"

#include "core/generator/presets.h"
#include "core/level/difficulty_file.h"
#include "core/signal/frames.h"

namespace nw::level {

namespace {

using signal::roundHalfUp;

// May return a reference to a temporary made from a literal default, so copy the result within the
// same expression, as the assignments below do.
const std::string& orDefault(const std::string& s, const std::string& d) { return s.empty() ? d : s; }

// The pointer points into `maps` and lasts only as long as that table is unchanged; for a repeated
// name the first entry wins.
const generator::MapRecord* findMap(const MapTable& maps, const std::string& name) {
  for (const auto& [n, m] : maps)
    if (n == name) return &m;
  return nullptr;
}

Bytes utf8(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Used for both the info entry and the zip member, which keeps the two names equal.
std::string difficultyFileName(const std::string& difficulty, const std::string& characteristic) {
  return difficulty + characteristic + ".dat";
}

Json writeInfoFile(const SongDetails& song, double preview, const std::vector<DifficultySet>& sets,
                   const BeatTiming& timing) {
  Json info = Json::object();
  info["_version"] = "2.1.0";
  info["_songName"] = orDefault(song.title, "Untitled");
  info["_songSubName"] = song.subtitle;
  info["_songAuthorName"] = orDefault(song.artist, "Unknown Artist");
  info["_levelAuthorName"] = orDefault(song.mapper, "Notewright");
  // Kept to three decimals: 128.0004 becomes 128.
  info["_beatsPerMinute"] = roundHalfUp(timing.bpm * 1000) / 1000;
  info["_shuffle"] = 0;
  info["_shufflePeriod"] = 0.5;
  // The preview start is in song time, so the lead-in is added before rounding to hundredths:
  // 30.128 s with a pad of 1.5 s gives 31.63.
  info["_previewStartTime"] = roundHalfUp((song.previewStart.value_or(preview) + timing.pad) * 100) / 100;
  info["_previewDuration"] = song.previewLength;
  info["_songFilename"] = "song.egg";
  info["_coverImageFilename"] = "cover.jpg";
  info["_environmentName"] = orDefault(song.environment, "BigMirrorEnvironment");
  info["_allDirectionsEnvironmentName"] = "GlassDesertEnvironment";
  info["_songTimeOffset"] = 0;
  info["_customData"] =
      Json{{"_editors", Json{{"_lastEditedBy", "Notewright"}, {"Notewright", Json{{"version", "1.9.0"}}}}}};

  Json setList = Json::array();
  for (const DifficultySet& set : sets) {
    Json beatmaps = Json::array();
    // Entries follow kDifficultyNames, easiest first, whatever the order of the table; a
    // difficulty without a map is left out.
    for (const char* name : kDifficultyNames) {
      const generator::MapRecord* map = findMap(set.maps, name);
      if (!map) continue;
      const generator::DifficultyPreset& preset = generator::presetFor(name);
      const std::string label = std::string(name) == "ExpertPlus" ? "Expert+" : name;
      Json d = Json::object();
      d["_difficulty"] = name;
      d["_difficultyRank"] = preset.rank;
      d["_beatmapFilename"] = difficultyFileName(name, set.characteristic);
      // The map's own speed and offset when it was given them; the preset's speed otherwise.
      d["_noteJumpMovementSpeed"] = map->njs > 0 ? map->njs : preset.njs;
      d["_noteJumpStartBeatOffset"] = map->njsOffset;
      // With the prefix "NoArrows", ExpertPlus is labelled "NoArrows Expert+"; `_difficulty` keeps
      // the plain key.
      d["_customData"] = Json{{"_difficultyLabel", set.prefix.empty() ? label : set.prefix + " " + label}};
      beatmaps.push_back(std::move(d));
    }
    Json s = Json::object();
    s["_beatmapCharacteristicName"] = set.characteristic;
    s["_difficultyBeatmaps"] = std::move(beatmaps);
    setList.push_back(std::move(s));
  }
  info["_difficultyBeatmapSets"] = std::move(setList);
  return info;
}

bool isEnvironmentName(const std::string& name) {
  for (const char* known : kEnvironmentNames)
    if (name == known) return true;
  return false;
}

Json writeInfoFile(const SongDetails& song, double preview, const MapTable& maps, const BeatTiming& timing) {
  return writeInfoFile(song, preview, {DifficultySet{"Standard", maps, ""}}, timing);
}

LevelTexts writeLevelTexts(const SongDetails& song, const analysis::AnalysisRecord& a,
                           const std::vector<DifficultySet>& sets, const BeatTiming& timing) {
  LevelTexts texts;
  texts.info = writeInfoFile(song, a.preview, sets, timing);
  texts.members.push_back({"Info.dat", utf8(indentedJson(texts.info))});
  for (const DifficultySet& set : sets)
    for (const auto& [name, map] : set.maps)
      texts.members.push_back(
          {difficultyFileName(name, set.characteristic), utf8(compactJson(writeDifficultyFile(map, timing)))});
  return texts;
}

Bytes packLevel(LevelTexts texts, Bytes ogg, Bytes cover, DosStamp stamp) {
  std::vector<ZipMember> members = std::move(texts.members);
  // This name and "cover.jpg" must match `_songFilename` and `_coverImageFilename` in
  // writeInfoFile.
  members.push_back({"song.egg", std::move(ogg)});
  members.push_back({"cover.jpg", std::move(cover)});
  return writeZip(members, stamp);
}

LevelPackage buildLevelPackage(const SongDetails& song, const analysis::AnalysisRecord& a,
                               const std::vector<DifficultySet>& sets, const Bytes& ogg, const Bytes& cover,
                               const BeatTiming& timing, DosStamp stamp) {
  LevelTexts texts = writeLevelTexts(song, a, sets, timing);
  LevelPackage pkg;
  // Copied before `texts` is moved into packLevel on the next line; afterwards it could no longer
  // be relied on.
  pkg.info = texts.info;
  pkg.zip = packLevel(std::move(texts), ogg, cover, stamp);
  return pkg;
}

}  // namespace nw::level
