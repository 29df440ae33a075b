#include "core/level/map_import.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/json/writer.h"
#include "core/level/difficulty_reader.h"
#include "core/level/level_value.h"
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
  double njs = 16;
};

std::string mapName(const DifficultyRef& ref) {
  const bool plainName = ref.characteristic == "Standard" || lowerAscii(ref.label).find("punch") != std::string::npos;
  return plainName ? ref.label : ref.characteristic + " " + ref.label;
}

struct InfoContent {
  std::vector<DifficultyRef> refs;
  std::string songFile;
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
        const auto custom = text(field(field(&b, "_customData"), "_difficultyLabel"));
        r.label = custom && !custom->empty() ? *custom : r.name;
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
      r.label = r.name;
      r.file = textOr(field(&b, "beatmapDataFilename"), "");
      r.njs = orDefault(field(&b, "noteJumpMovementSpeed"), 16);
      refs.push_back(std::move(r));
    }
  } else {
    throw ImportError("Unrecognised Info.dat format");
  }
  return out;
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
  // Every time is beats x 60 / tempo: without a tempo there is no time line.
  if (!(level.bpm > 0)) throw ImportError("Info.dat gives no valid tempo");

  // Each difficulty file is read once, however many references name it (or name the same
  // bytes under other names); what the files hold together is bounded in text and in objects.
  std::map<std::tuple<const std::uint8_t*, std::size_t, std::uint16_t>, DifficultyContent> parsed;
  std::size_t textLeft = kMaxLevelTextBytes;
  std::size_t objectsLeft = kMaxLevelObjects;
  for (const DifficultyRef& ref : info.refs) {
    const ZipEntry* file = table.find(lowerAscii(ref.file));
    if (!file) continue;  // a listed difficulty without its file is left out
    const auto key = std::make_tuple(file->data.data(), file->data.size(), file->method);
    auto it = parsed.find(key);
    if (it == parsed.end()) {
      const std::size_t size = file->inflatedSize.value_or(file->data.size());
      if (size > kMaxDifficultyBytes)
        throw ImportError(file->name + " is too large: " + std::to_string(size) +
                          " bytes (difficulty files stay below " + sizeText(kMaxDifficultyBytes) + ")");
      if (size > textLeft)
        throw ImportError("The difficulty files are too large: together more than " + sizeText(kMaxLevelTextBytes));
      const std::string textValue = memberText(*file, std::min(kMaxDifficultyBytes, textLeft));
      // Invalid bytes grow into U+FFFD as they are decoded: the bound holds for the text parsed.
      if (textValue.size() > std::min(kMaxDifficultyBytes, textLeft))
        throw ImportError(file->name + " is too large: " + std::to_string(textValue.size()) +
                          " bytes of text (difficulty files stay below " + sizeText(kMaxDifficultyBytes) + ")");
      textLeft -= textValue.size();
      it = parsed.emplace(key, readDifficultyText(textValue, file->name, level.bpm, objectsLeft)).first;
    } else {
      // A second map of the same file costs its objects again.
      const std::size_t objects = it->second.objects();
      if (objects > objectsLeft)
        throw ImportError("Too many notes, walls and events: the level holds more than " +
                          std::to_string(kMaxLevelObjects));
      objectsLeft -= objects;
    }
    MapRecord m;
    m.notes = it->second.notes;
    m.walls = it->second.walls;
    m.events = it->second.events;
    m.name = mapName(ref);
    m.njs = ref.njs;
    level.maps.push_back(std::move(m));
  }
  parsed.clear();

  const ZipEntry* audio = table.find(lowerAscii(info.songFile));
  if (!audio) {
    for (const auto& [key, entry] : table.entries)
      if (endsWith(key, ".egg") || endsWith(key, ".ogg")) {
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
