#include "core/level/map_import.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/json/writer.h"
#include "core/signal/frames.h"

namespace nw::level {

namespace {

using generator::Event;
using generator::MapRecord;
using generator::Note;
using generator::Wall;
using signal::roundHalfUp;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- reading values the way the level files are meant, with defaults ----

const Json* field(const Json* obj, const char* key) {
  if (!obj || !obj->is_object()) return nullptr;
  const auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

bool missingOrNull(const Json* v) { return !v || v->is_null(); }

// A number from a JSON value: numbers as they are, booleans as 0 and 1, numeric texts parsed.
// Anything else (missing values, objects, other texts) counts as 0.
double number(const Json* v) {
  if (!v) return 0;
  if (v->is_number()) {
    const double d = v->get<double>();
    return std::isfinite(d) ? d : 0;
  }
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() && *end == '\0' && std::isfinite(d)) return d;
  }
  return 0;
}

// "or d": d when the value is missing, null, 0, false or an empty text.
double orDefault(const Json* v, double d) {
  if (missingOrNull(v)) return d;
  if (v->is_boolean() && !v->get<bool>()) return d;
  if (v->is_number() && v->get<double>() == 0) return d;
  if (v->is_string() && v->get_ref<const std::string&>().empty()) return d;
  return number(v);
}

// "else d": d only when the value is missing or null.
double elseDefault(const Json* v, double d) { return missingOrNull(v) ? d : number(v); }

int toInt(double x) {
  const double r = roundHalfUp(x);
  return static_cast<int>(std::clamp(r, -1e9, 1e9));
}

std::optional<std::string> text(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return json::formatNumber(v->get<double>());
  if (v->is_boolean()) return std::string(v->get<bool>() ? "true" : "false");
  return std::nullopt;
}

std::string textOr(const Json* v, const std::string& d) { return text(v).value_or(d); }

// The elements of a list; anything that is not a list has none.
const Json& list(const Json* v) {
  static const Json empty = Json::array();
  return v && v->is_array() ? *v : empty;
}

const Json& elementAt(const Json* listValue, const Json* index) {
  static const Json empty = Json::object();
  const Json& l = list(listValue);
  if (!index || !index->is_number()) return empty;
  const double i = index->get<double>();
  if (!(i >= 0) || i != std::floor(i) || i >= static_cast<double>(l.size())) return empty;
  return l[static_cast<std::size_t>(i)];
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string stripJsonPrefix(const std::string& what) {
  // nlohmann's messages start with "[json.exception.parse_error.101] ".
  const auto close = what.find("] ");
  return what.rfind("[json.exception.", 0) == 0 && close != std::string::npos ? what.substr(close + 2) : what;
}

// ---- the import ----

struct DifficultyRef {
  std::string characteristic, name, label, file;
  double njs = 16;
};

struct Timeline {
  double bpm;
  double seconds(double beats) const { return beats * 60 / bpm; }
};

void readFormat2(const Json& d, const Timeline& tl, MapRecord& m) {
  for (const Json& n : list(field(&d, "_notes"))) {
    const Json* type = field(&n, "_type");
    if (!type || !type->is_number() || (type->get<double>() != 0 && type->get<double>() != 1)) continue;  // bombs
    Note note;
    note.t = tl.seconds(number(field(&n, "_time")));
    note.col = toInt(number(field(&n, "_lineIndex")));
    note.row = toInt(number(field(&n, "_lineLayer")));
    note.dir = toInt(number(field(&n, "_cutDirection")));
    note.hand = toInt(type->get<double>());
    m.notes.push_back(note);
  }
  for (const Json& o : list(field(&d, "_obstacles"))) {
    Wall w;
    w.t = tl.seconds(number(field(&o, "_time")));
    w.dur = tl.seconds(number(field(&o, "_duration")));
    w.col = toInt(number(field(&o, "_lineIndex")));
    w.width = toInt(number(field(&o, "_width")));
    w.type = toInt(number(field(&o, "_type")));
    m.walls.push_back(w);
  }
  for (const Json& e : list(field(&d, "_events"))) {
    m.events.push_back({tl.seconds(number(field(&e, "_time"))), toInt(number(field(&e, "_type"))),
                        toInt(number(field(&e, "_value")))});
  }
}

Wall newerWall(const Json& timeEntry, const Json& data, const Timeline& tl) {
  Wall w;
  w.t = tl.seconds(number(field(&timeEntry, "b")));
  w.dur = tl.seconds(orDefault(field(&data, "d"), 0));
  w.col = toInt(orDefault(field(&data, "x"), 0));
  w.width = toInt(orDefault(field(&data, "w"), 1));
  w.type = 0;
  w.y = toInt(orDefault(field(&data, "y"), 0));
  w.h = toInt(orDefault(field(&data, "h"), 5));
  return w;
}

void readFormat4(const Json& d, const Timeline& tl, MapRecord& m) {
  const Json* noteData = field(&d, "colorNotesData");
  for (const Json& n : list(field(&d, "colorNotes"))) {
    const Json& data = elementAt(noteData, field(&n, "i"));
    Note note;
    note.t = tl.seconds(number(field(&n, "b")));
    note.col = toInt(orDefault(field(&data, "x"), 0));
    note.row = toInt(orDefault(field(&data, "y"), 0));
    note.dir = toInt(elseDefault(field(&data, "d"), 8));
    note.hand = toInt(orDefault(field(&data, "c"), 0));
    m.notes.push_back(note);
  }
  const Json* wallData = field(&d, "obstaclesData");
  for (const Json& o : list(field(&d, "obstacles"))) m.walls.push_back(newerWall(o, elementAt(wallData, field(&o, "i")), tl));
}

void readFormat3(const Json& d, const Timeline& tl, MapRecord& m) {
  for (const Json& n : list(field(&d, "colorNotes"))) {
    Note note;
    note.t = tl.seconds(number(field(&n, "b")));
    note.col = toInt(orDefault(field(&n, "x"), 0));
    note.row = toInt(orDefault(field(&n, "y"), 0));
    note.dir = toInt(elseDefault(field(&n, "d"), 0));
    note.hand = toInt(orDefault(field(&n, "c"), 0));
    m.notes.push_back(note);
  }
  for (const Json& o : list(field(&d, "obstacles"))) m.walls.push_back(newerWall(o, o, tl));
  for (const Json& e : list(field(&d, "basicBeatmapEvents"))) {
    m.events.push_back({tl.seconds(number(field(&e, "b"))), toInt(number(field(&e, "et"))), toInt(number(field(&e, "i")))});
  }
}

MapRecord readDifficulty(const Json& d, const DifficultyRef& ref, const Timeline& tl) {
  MapRecord m;
  const Json* notes2 = field(&d, "_notes");
  const Json* colorNotes = field(&d, "colorNotes");
  if (!missingOrNull(notes2)) {
    readFormat2(d, tl, m);
  } else if (colorNotes && colorNotes->is_array() && !colorNotes->empty() && (*colorNotes)[0].is_object() &&
             (*colorNotes)[0].contains("i")) {
    readFormat4(d, tl, m);
  } else {
    readFormat3(d, tl, m);
  }

  for (Note& n : m.notes) {
    n.col = std::clamp(n.col, 0, 3);
    n.row = std::clamp(n.row, 0, 2);
  }
  std::stable_sort(m.notes.begin(), m.notes.end(), [](const Note& a, const Note& b) { return a.t < b.t; });
  std::stable_sort(m.events.begin(), m.events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
  // Two hands within a millisecond are one double hit.
  for (std::size_t i = 1; i < m.notes.size(); ++i) {
    if (m.notes[i].t - m.notes[i - 1].t < 0.001 && m.notes[i].hand != m.notes[i - 1].hand) {
      m.notes[i].isDouble = true;
      m.notes[i - 1].isDouble = true;
    }
  }

  const bool plainName =
      ref.characteristic == "Standard" || lowerAscii(ref.label).find("punch") != std::string::npos;
  m.name = plainName ? ref.label : ref.characteristic + " " + ref.label;
  m.njs = ref.njs;
  return m;
}

}  // namespace

std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int need = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // The longest valid start of a sequence becomes one U+FFFD; the byte that broke it is read again.
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < bytes.size()) {
      const std::uint8_t c = bytes[j];
      const std::uint8_t lo = got == 0 ? lower : 0x80, hi = got == 0 ? upper : 0xBF;
      if (c < lo || c > hi) break;
      ++j;
      ++got;
    }
    if (got == need)
      out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    else
      out.append(kReplacement);
    i = j;
  }
  return out;
}

Json readJsonMember(const ZipEntry& entry) {
  const Bytes bytes = readMember(entry);
  std::string textValue = decodeUtf8(bytes);
  if (textValue.rfind(kBom, 0) == 0) textValue.erase(0, kBom.size());  // a second mark, left by some editors
  // A third is not JSON (the parser would skip it silently).
  if (textValue.rfind(kBom, 0) == 0) throw ImportError(entry.name + " is not valid JSON: it starts with U+FEFF");
  try {
    return Json::parse(textValue, [](int depth, Json::parse_event_t, Json&) {
      if (depth > kMaxJsonDepth) throw ImportError("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
      return true;
    });
  } catch (const Json::exception& e) {
    throw ImportError(entry.name + " is not valid JSON: " + stripJsonPrefix(e.what()));
  } catch (const ImportError& e) {
    throw ImportError(entry.name + " is not valid JSON: " + e.what());
  }
}

ImportedLevel importMapZip(std::span<const std::uint8_t> zip) {
  const ZipTable table = readZip(zip);
  const ZipEntry* infoEntry = table.find("info.dat");
  if (!infoEntry) throw ImportError("No Info.dat in that zip");
  const Json info = readJsonMember(*infoEntry);

  ImportedLevel level;
  std::vector<DifficultyRef> refs;
  std::string songFile;
  const Json* oldSets = field(&info, "_difficultyBeatmapSets");
  const Json* newMaps = field(&info, "difficultyBeatmaps");
  if (!missingOrNull(oldSets)) {
    level.bpm = number(field(&info, "_beatsPerMinute"));
    songFile = textOr(field(&info, "_songFilename"), "");
    level.meta.title = text(field(&info, "_songName"));
    level.meta.sub = text(field(&info, "_songSubName"));
    level.meta.artist = text(field(&info, "_songAuthorName"));
    level.meta.mapper = text(field(&info, "_levelAuthorName"));
    level.meta.offset = orDefault(field(&info, "_songTimeOffset"), 0);
    for (const Json& set : list(oldSets)) {
      const std::string characteristic = textOr(field(&set, "_beatmapCharacteristicName"), "");
      for (const Json& b : list(field(&set, "_difficultyBeatmaps"))) {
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
    const Json* audio = field(&info, "audio");
    const Json* song = field(&info, "song");
    if (!audio || !audio->is_object()) throw ImportError("Info.dat has no \"audio\" object");
    if (!song || !song->is_object()) throw ImportError("Info.dat has no \"song\" object");
    level.bpm = number(field(audio, "bpm"));
    songFile = textOr(field(audio, "songFilename"), "");
    level.meta.title = text(field(song, "title"));
    level.meta.sub = text(field(song, "subTitle"));
    level.meta.artist = text(field(song, "author"));
    std::string mappers;
    const Json& entries = list(newMaps);
    if (!entries.empty()) {
      for (const Json& who : list(field(field(&entries[0], "beatmapAuthors"), "mappers")))
        mappers += (mappers.empty() ? "" : ", ") + textOr(&who, "");
    }
    level.meta.mapper = mappers;
    level.meta.offset = 0;
    for (const Json& b : entries) {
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
  // Every time is beats x 60 / tempo: without a tempo there is no time line.
  if (!(level.bpm > 0)) throw ImportError("Info.dat gives no valid tempo");
  const Timeline tl{level.bpm};

  for (const DifficultyRef& ref : refs) {
    const ZipEntry* file = table.find(lowerAscii(ref.file));
    if (!file) continue;  // a listed difficulty without its file is left out
    level.maps.push_back(readDifficulty(readJsonMember(*file), ref, tl));
  }

  const ZipEntry* audio = table.find(lowerAscii(songFile));
  if (!audio) {
    for (const auto& [key, entry] : table.entries)
      if (endsWith(key, ".egg") || endsWith(key, ".ogg")) {
        audio = &entry;
        break;
      }
  }
  if (audio) level.audio = readMember(*audio);
  for (const auto& [key, entry] : table.entries)
    if (endsWith(key, ".jpg") || endsWith(key, ".jpeg") || endsWith(key, ".png")) {
      level.cover = readMember(entry);
      break;
    }
  return level;
}

}  // namespace nw::level
