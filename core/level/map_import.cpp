#include "core/level/map_import.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/json/writer.h"
#include "core/level/difficulty_reader.h"
#include "core/level/level_value.h"
#include "core/level/tempo_map.h"
#include "core/text/text.h"

namespace nw::level {

namespace {

using generator::MapRecord;
using InfoJson = nlohmann::json;  // the info file's tree: key look-ups stay logarithmic however many keys

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- reading values of the info file ----

template <class J>
const J* field(const J* obj, const char* key) {
  if (!obj || !obj->is_object()) return nullptr;
  const auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

bool missingOrNull(const InfoJson* v) { return !v || v->is_null(); }

double number(const InfoJson* v) { return level::number(levelValue(v)); }
double orDefault(const InfoJson* v, double d) { return level::orDefault(levelValue(v), d); }

std::optional<std::string> text(const InfoJson* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return json::formatNumber(v->get<double>());
  if (v->is_boolean()) return std::string(v->get<bool>() ? "true" : "false");
  return std::nullopt;
}

std::string textOr(const InfoJson* v, const std::string& d) { return text(v).value_or(d); }

// The elements of a list; anything that is not a list has none.
const InfoJson& list(const InfoJson* v) {
  static const InfoJson empty = InfoJson::array();
  return v && v->is_array() ? *v : empty;
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string sizeText(std::size_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

// The member's text: UTF-8 as the web platform decodes it, with one more leading U+FEFF removed.
std::string memberText(const ZipEntry& entry, std::size_t maxBytes) {
  const Bytes bytes = readMember(entry, maxBytes);
  std::string textValue = decodeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (textValue.rfind(kBom, 0) == 0) textValue.erase(0, kBom.size());  // a second mark, left by some editors
  // A third is not JSON (the parser would skip it silently).
  if (textValue.rfind(kBom, 0) == 0) throw ImportError(entry.name + " is not valid JSON: it starts with U+FEFF");
  return textValue;
}

template <class J>
J parseMemberJson(const ZipEntry& entry, std::size_t maxBytes) {
  const std::string textValue = memberText(entry, maxBytes);
  try {
    return J::parse(textValue, [](int depth, typename J::parse_event_t, J&) {
      if (depth > kMaxJsonDepth)
        throw ImportError("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
      return true;
    });
  } catch (const typename J::exception& e) {
    throw ImportError(entry.name + " is not valid JSON: " + jsonErrorText(e));
  } catch (const ImportError& e) {
    throw ImportError(entry.name + " is not valid JSON: " + e.what());
  }
}

// ---- the import ----

struct DifficultyRef {
  std::string characteristic, name, label, file;
  std::string lightshowFile;  // format 4: the file that holds the difficulty's events
  double njs = 16;
};

// "Standard Expert+", "Lawless Hard", "Standard Expert+ \"Spicy\"": the characteristic, the
// difficulty as players read it, and the mapper's own label beside it when there is one that
// says more than the difficulty does (levels made here label each difficulty with its name).
std::string mapName(const DifficultyRef& ref) {
  const std::string difficulty = ref.name == "ExpertPlus" ? "Expert+" : ref.name;
  std::string name = ref.characteristic;
  if (!difficulty.empty()) name += (name.empty() ? "" : " ") + difficulty;
  if (!ref.label.empty() && ref.label != difficulty && ref.label != ref.name)
    name += (name.empty() ? "\"" : " \"") + ref.label + "\"";
  return name;
}

struct InfoContent {
  std::vector<DifficultyRef> refs;
  std::string songFile;
  std::string audioDataFile;  // format 4: the file with the song's tempo regions
};

InfoContent readInfo(const InfoJson& info, ImportedLevel& level) {
  InfoContent out;
  std::vector<DifficultyRef>& refs = out.refs;
  const InfoJson* oldSets = field(&info, "_difficultyBeatmapSets");
  const InfoJson* newMaps = field(&info, "difficultyBeatmaps");
  if (!missingOrNull(oldSets)) {
    level.bpm = number(field(&info, "_beatsPerMinute"));
    out.songFile = textOr(field(&info, "_songFilename"), "");
    level.meta.title = text(field(&info, "_songName"));
    level.meta.sub = text(field(&info, "_songSubName"));
    level.meta.artist = text(field(&info, "_songAuthorName"));
    level.meta.mapper = text(field(&info, "_levelAuthorName"));
    level.meta.offset = orDefault(field(&info, "_songTimeOffset"), 0);
    for (const InfoJson& set : list(oldSets)) {
      const std::string characteristic = textOr(field(&set, "_beatmapCharacteristicName"), "");
      for (const InfoJson& b : list(field(&set, "_difficultyBeatmaps"))) {
        DifficultyRef r;
        r.characteristic = characteristic;
        r.name = textOr(field(&b, "_difficulty"), "");
        r.label = textOr(field(field(&b, "_customData"), "_difficultyLabel"), "");
        r.file = textOr(field(&b, "_beatmapFilename"), "");
        r.njs = orDefault(field(&b, "_noteJumpMovementSpeed"), 16);
        refs.push_back(std::move(r));
      }
    }
  } else if (!missingOrNull(newMaps)) {
    const InfoJson* audio = field(&info, "audio");
    const InfoJson* song = field(&info, "song");
    if (!audio || !audio->is_object()) throw ImportError("Info.dat has no \"audio\" object");
    if (!song || !song->is_object()) throw ImportError("Info.dat has no \"song\" object");
    level.bpm = number(field(audio, "bpm"));
    out.songFile = textOr(field(audio, "songFilename"), "");
    out.audioDataFile = textOr(field(audio, "audioDataFilename"), "");
    level.meta.title = text(field(song, "title"));
    level.meta.sub = text(field(song, "subTitle"));
    level.meta.artist = text(field(song, "author"));
    std::string mappers;
    const InfoJson& entries = list(newMaps);
    if (!entries.empty()) {
      for (const InfoJson& who : list(field(field(&entries[0], "beatmapAuthors"), "mappers")))
        mappers += (mappers.empty() ? "" : ", ") + textOr(&who, "");
    }
    level.meta.mapper = mappers;
    level.meta.offset = 0;
    for (const InfoJson& b : entries) {
      DifficultyRef r;
      r.characteristic = textOr(field(&b, "characteristic"), "");
      r.name = textOr(field(&b, "difficulty"), "");
      r.label = textOr(field(field(&b, "customData"), "difficultyLabel"), "");
      r.file = textOr(field(&b, "beatmapDataFilename"), "");
      r.lightshowFile = textOr(field(&b, "lightshowDataFilename"), "");
      r.njs = orDefault(field(&b, "noteJumpMovementSpeed"), 16);
      refs.push_back(std::move(r));
    }
  } else {
    throw ImportError("Unrecognised Info.dat format");
  }
  return out;
}

// The tempo the level's files are timed by: the regions of format 4's audio data file when the
// info file names one that is there, else the info file's tempo.
TempoMap levelTempo(const ZipTable& table, const std::string& audioDataFile, double bpm) {
  const ZipEntry* entry = audioDataFile.empty() ? nullptr : table.find(lowerAscii(audioDataFile));
  if (!entry) return TempoMap(bpm);
  // A few KB: one region per stretch of steady tempo, and the loudness points beside them.
  const InfoJson audio = parseMemberJson<InfoJson>(*entry, kMaxInfoBytes);
  std::vector<AudioRegion> regions;
  for (const InfoJson& r : list(field(&audio, "bpmData")))
    regions.push_back(
        {number(field(&r, "si")), number(field(&r, "ei")), number(field(&r, "sb")), number(field(&r, "eb"))});
  return TempoMap::fromAudioRegions(bpm, number(field(&audio, "songFrequency")), std::move(regions));
}

}  // namespace

std::string jsonErrorText(const std::exception& e) {
  // nlohmann's messages start with "[json.exception.parse_error.101] ".
  const std::string what = e.what();
  const auto close = what.find("] ");
  return what.rfind("[json.exception.", 0) == 0 && close != std::string::npos ? what.substr(close + 2) : what;
}

Json readJsonMember(const ZipEntry& entry) { return parseMemberJson<Json>(entry, kMaxInflatedBytes); }

ImportedLevel importMapZip(std::span<const std::uint8_t> zip) {
  const ZipTable table = readZip(zip);
  const ZipEntry* infoEntry = table.find("info.dat");
  if (!infoEntry) throw ImportError("No Info.dat in that zip");

  ImportedLevel level;
  const InfoContent info = readInfo(parseMemberJson<InfoJson>(*infoEntry, kMaxInfoBytes), level);
  for (std::optional<std::string>* text : {&level.meta.title, &level.meta.sub, &level.meta.artist, &level.meta.mapper})
    if (*text && (*text)->size() > kMaxMetaTextBytes) {
      std::size_t cut = kMaxMetaTextBytes;
      while (cut > 0 && (static_cast<unsigned char>((**text)[cut]) & 0xC0) == 0x80) --cut;
      (*text)->resize(cut);
    }
  // Every time starts from the info file's tempo: without one there is no time line.
  if (!(level.bpm > 0)) throw ImportError("Info.dat gives no valid tempo");
  if (!(level.bpm >= kMinLevelBpm && level.bpm <= kMaxLevelBpm))
    throw ImportError("Info.dat gives a tempo of " + json::formatNumber(level.bpm) +
                      " BPM; a level's tempo lies between " + json::formatNumber(kMinLevelBpm) + " and " +
                      json::formatNumber(kMaxLevelBpm) + " BPM");
  const TempoMap tempo = levelTempo(table, info.audioDataFile, level.bpm);

  // Each difficulty or lightshow file is read once, however many references name it (or name
  // the same bytes under other names); what the files hold together is bounded in text and in
  // objects.
  std::map<std::tuple<const std::uint8_t*, std::size_t, std::uint16_t>, DifficultyContent> parsed;
  std::size_t textLeft = kMaxLevelTextBytes;
  std::size_t objectsLeft = kMaxLevelObjects;
  // The file's content, and whether this is its first use (its records were taken from the
  // budget as it was read; later uses copy them and pay again).
  const auto contentOf = [&](const ZipEntry& file) -> std::pair<const DifficultyContent*, bool> {
    const auto key = std::make_tuple(file.data.data(), file.data.size(), file.method);
    if (const auto it = parsed.find(key); it != parsed.end()) return {&it->second, false};
    const std::size_t size = file.inflatedSize.value_or(file.data.size());
    if (size > kMaxDifficultyBytes)
      throw ImportError(file.name + " is too large: " + std::to_string(size) + " bytes (difficulty files stay below " +
                        sizeText(kMaxDifficultyBytes) + ")");
    if (size > textLeft)
      throw ImportError("The difficulty files are too large: together more than " + sizeText(kMaxLevelTextBytes));
    const std::string textValue = memberText(file, std::min(kMaxDifficultyBytes, textLeft));
    // Invalid bytes grow into U+FFFD as they are decoded: the bound holds for the text parsed.
    if (textValue.size() > std::min(kMaxDifficultyBytes, textLeft))
      throw ImportError(file.name + " is too large: " + std::to_string(textValue.size()) +
                        " bytes of text (difficulty files stay below " + sizeText(kMaxDifficultyBytes) + ")");
    textLeft -= textValue.size();
    return {&parsed.emplace(key, readDifficultyText(textValue, file.name, tempo, objectsLeft)).first->second, true};
  };
  const auto pay = [&](std::size_t objects) {
    if (objects > objectsLeft)
      throw ImportError("Too many notes, walls and events: the level holds more than " +
                        std::to_string(kMaxLevelObjects));
    objectsLeft -= objects;
  };
  // A difficulty listed again (thousands of times, in a hostile info file) is the same
  // difficulty: the first reference stands for it.
  std::set<std::tuple<std::string, std::string, std::string, std::string, std::string>> listed;
  for (const DifficultyRef& ref : info.refs) {
    const ZipEntry* file = table.find(lowerAscii(ref.file));
    if (!file) continue;  // a listed difficulty without its file is left out
    if (listed.size() >= kMaxLevelMaps ||
        !listed.emplace(ref.characteristic, ref.name, ref.label, lowerAscii(ref.file), lowerAscii(ref.lightshowFile))
             .second)
      continue;
    const auto [content, fresh] = contentOf(*file);
    // A lightshow file named by a format-4 info file holds the difficulty's events.
    const ZipEntry* lightshowFile = ref.lightshowFile.empty() ? nullptr : table.find(lowerAscii(ref.lightshowFile));
    const DifficultyContent* lights = content;
    bool lightsFresh = fresh;
    if (lightshowFile) std::tie(lights, lightsFresh) = contentOf(*lightshowFile);
    if (!fresh)
      pay(content->notes.size() + content->walls.size() + content->bombs.size() + content->arcs.size() +
          content->chains.size());
    if (!lightsFresh) pay(lights->events.size());
    MapRecord m;
    m.notes = content->notes;
    m.walls = content->walls;
    m.bombs = content->bombs;
    m.arcs = content->arcs;
    m.chains = content->chains;
    m.events = lights->events;
    m.name = mapName(ref);
    m.njs = ref.njs;
    level.maps.push_back(std::move(m));
  }
  parsed.clear();

  const ZipEntry* audio = table.find(lowerAscii(info.songFile));
  if (!audio) {
    for (const auto& [key, entry] : table.entries)
      if (endsWith(key, ".egg") || endsWith(key, ".ogg") || endsWith(key, ".wav")) {
        audio = &entry;
        break;
      }
  }
  if (audio) level.audio = readMember(*audio, kMaxSongBytes);
  for (const auto& [key, entry] : table.entries)
    if (endsWith(key, ".jpg") || endsWith(key, ".jpeg") || endsWith(key, ".png")) {
      level.cover = readMember(entry, kMaxCoverBytes);
      break;
    }
  return level;
}

}  // namespace nw::level
