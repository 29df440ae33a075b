// The difficulty file as a stream of JSON events (nlohmann's SAX interface). The reader keeps
// the state of one element at a time: the top-level key it is in, the element's fields it
// knows, and how deep inside something it ignores it is. Which format a file is in is known
// only at its end (`_notes` may come last), so the lists of every format are kept until then.
#include "core/level/difficulty_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/level/level_value.h"
#include "core/level/map_import.h"

namespace nw::level {

namespace {

using generator::Event;
using generator::Note;
using generator::Wall;
using SaxJson = nlohmann::json;

// The top-level lists the formats read, and the fields of their elements that are looked at.
enum class ListKind : std::uint8_t {
  Notes2,          // _notes
  Obstacles2,      // _obstacles
  Events2,         // _events
  ColorNotes,      // colorNotes: format 3 notes, or format 4 time entries
  ColorNotesData,  // colorNotesData (format 4)
  Obstacles,       // obstacles: format 3 walls, or format 4 time entries
  ObstaclesData,   // obstaclesData (format 4)
  Events3,         // basicBeatmapEvents
  None,
};
constexpr std::size_t kListKinds = static_cast<std::size_t>(ListKind::None);
constexpr std::size_t kMaxFields = 7;

struct ListSpec {
  std::string_view key;
  std::array<std::string_view, kMaxFields> fields;
};
constexpr std::array<ListSpec, kListKinds> kLists = {{
    {"_notes", {"_time", "_lineIndex", "_lineLayer", "_type", "_cutDirection"}},
    {"_obstacles", {"_time", "_duration", "_lineIndex", "_width", "_type"}},
    {"_events", {"_time", "_type", "_value"}},
    {"colorNotes", {"b", "x", "y", "d", "c", "i"}},
    {"colorNotesData", {"x", "y", "d", "c"}},
    {"obstacles", {"b", "d", "x", "w", "y", "h", "i"}},
    {"obstaclesData", {"d", "x", "w", "y", "h"}},
    {"basicBeatmapEvents", {"b", "et", "i"}},
}};

using Fields = std::array<LevelValue, kMaxFields>;

// A list index as format 4 uses it: a number, or NaN when the entry has none.
double indexOf(const LevelValue& v) { return v.isNumber() ? v.raw : std::numeric_limits<double>::quiet_NaN(); }

// The element `index` picks from a list of `size`, or none: whole, not negative, in range.
bool pick(double index, std::size_t size, std::size_t& at) {
  if (!(index >= 0) || index != std::floor(index) || index >= static_cast<double>(size)) return false;
  at = static_cast<std::size_t>(index);
  return true;
}

// Notes of format 3 and the note data of format 4 read the same fields, with their own default
// cut direction.
Note gridNote(const LevelValue& x, const LevelValue& y, const LevelValue& d, const LevelValue& c, double dirDefault) {
  Note n;
  n.col = toInt(orDefault(x, 0));
  n.row = toInt(orDefault(y, 0));
  n.dir = generator::cutDirection(toInt(elseDefault(d, dirDefault)));
  n.hand = toInt(orDefault(c, 0));
  return n;
}

// Wall shape of formats 3 and 4; `dur` stays in beats until the file is done.
Wall newerWall(const LevelValue& d, const LevelValue& x, const LevelValue& w, const LevelValue& y,
               const LevelValue& h) {
  Wall wall;
  wall.dur = orDefault(d, 0);
  wall.col = toInt(orDefault(x, 0));
  wall.width = toInt(orDefault(w, 1));
  wall.type = 0;
  wall.y = toInt(orDefault(y, 0));
  wall.h = toInt(orDefault(h, 5));
  return wall;
}

// Entries of colorNotes and obstacles: their time, their index into a data list (format 4) and
// what they hold themselves (format 3). Times in beats.
struct NoteEntry {
  double b = 0;
  double index = 0;
  Note own;
};
struct WallEntry {
  double b = 0;
  double index = 0;
  Wall own;
};

class DifficultySax {
 public:
  DifficultySax(const std::string& memberName, std::size_t& budget) : memberName_(memberName), budget_(budget) {}

  // ---- nlohmann's SAX interface ----
  bool null() { return scalar({LevelValue::Kind::Null}); }
  bool boolean(bool v) { return scalar({v ? LevelValue::Kind::True : LevelValue::Kind::False}); }
  bool number_integer(SaxJson::number_integer_t v) { return scalar(LevelValue::number(static_cast<double>(v))); }
  bool number_unsigned(SaxJson::number_unsigned_t v) { return scalar(LevelValue::number(static_cast<double>(v))); }
  bool number_float(SaxJson::number_float_t v, const std::string&) { return scalar(LevelValue::number(v)); }
  bool string(std::string& v) { return scalar(LevelValue::text(v)); }
  bool binary(SaxJson::binary_t&) { return scalar({LevelValue::Kind::Other}); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    checkDepth();
    if (ignoring()) return true;
    if (depth_ == 1) {
      topKey_ = ListKind::None;
      for (std::size_t l = 0; l < kListKinds; ++l)
        if (kLists[l].key == k) topKey_ = static_cast<ListKind>(l);
    } else if (depth_ == 3 && list_ != ListKind::None) {
      field_ = -1;
      const auto& names = kLists[static_cast<std::size_t>(list_)].fields;
      for (std::size_t f = 0; f < kMaxFields; ++f)
        if (!names[f].empty() && names[f] == k) field_ = static_cast<int>(f);
    }
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

  DifficultyContent finish(double bpm);

 private:
  // Where the stream is: depth 1 is inside the root object, 2 inside a list being read, 3
  // inside one of its elements. Anything else nested deeper, or not read, is skipped whole.
  bool ignoring() const { return skipDepth_ > 0 && depth_ >= skipDepth_; }

  void checkDepth() const {
    // The same bound as the info file's tree parser: nothing inside more than kMaxJsonDepth containers.
    if (depth_ > kMaxJsonDepth)
      throw ImportError(memberName_ + " is not valid JSON: nested more than " + std::to_string(kMaxJsonDepth) +
                        " levels deep");
  }

  bool open(bool isObject) {
    checkDepth();
    ++depth_;
    if (ignoring()) return true;
    if (depth_ == 1) {
      rootIsObject_ = isObject;
      if (!isObject) skipDepth_ = 1;
    } else if (depth_ == 2) {
      topValue(isObject ? Top::Other : Top::List);
      if (list_ == ListKind::None) skipDepth_ = 2;
    } else if (depth_ == 3) {
      beginElement(isObject);
      if (!isObject) skipDepth_ = 3;
    } else {
      // A list or object as a field's value: it counts as "other", its content is not read.
      setField({LevelValue::Kind::Other});
      skipDepth_ = depth_;
    }
    return true;
  }

  bool close() {
    const int closing = depth_;
    const bool insideSkipped = skipDepth_ > 0 && skipDepth_ < closing;
    if (skipDepth_ == closing) skipDepth_ = 0;
    --depth_;
    if (insideSkipped) return true;
    if (closing == 3) endElement();  // an element closed, object or not
    if (closing == 2) list_ = ListKind::None;
    return true;
  }

  bool scalar(const LevelValue& v) {
    checkDepth();
    if (ignoring()) return true;
    if (depth_ == 1) {
      topValue(v.kind == LevelValue::Kind::Null ? Top::Null : Top::Other);
    } else if (depth_ == 2) {
      beginElement(false);
      endElement();
    } else if (depth_ == 3) {
      setField(v);
    }
    return true;
  }

  enum class Top : std::uint8_t { Null, List, Other };

  // A value of a top-level key: the last one of a key counts, as with any JSON object.
  void topValue(Top kind) {
    list_ = ListKind::None;
    if (!rootIsObject_ || topKey_ == ListKind::None) return;
    const auto l = static_cast<std::size_t>(topKey_);
    present_[l] = kind != Top::Null;
    isList_[l] = kind == Top::List;
    clearList(topKey_);
    if (kind == Top::List) list_ = topKey_;
  }

  void clearList(ListKind l) {
    budget_ += counts_[static_cast<std::size_t>(l)];
    counts_[static_cast<std::size_t>(l)] = 0;
    switch (l) {
      case ListKind::Notes2:
        notes2_.clear();
        break;
      case ListKind::Obstacles2:
        walls2_.clear();
        break;
      case ListKind::Events2:
        events2_.clear();
        break;
      case ListKind::ColorNotes:
        colorNotes_.clear();
        firstNoteHasIndex_ = false;
        break;
      case ListKind::ColorNotesData:
        noteData_.clear();
        break;
      case ListKind::Obstacles:
        obstacles_.clear();
        break;
      case ListKind::ObstaclesData:
        wallData_.clear();
        break;
      case ListKind::Events3:
        events3_.clear();
        break;
      case ListKind::None:
        break;
    }
  }

  void beginElement(bool isObject) {
    elementIsObject_ = isObject;
    fields_.fill(LevelValue{});
    field_ = -1;
  }

  void setField(const LevelValue& v) {
    if (field_ >= 0) fields_[static_cast<std::size_t>(field_)] = v;
  }

  void take() {
    if (budget_ == 0)
      throw ImportError("Too many notes, walls and events: the level holds more than " +
                        std::to_string(kMaxLevelObjects));
    --budget_;
    ++counts_[static_cast<std::size_t>(list_)];
  }

  void endElement() {
    const Fields& f = fields_;
    switch (list_) {
      case ListKind::Notes2: {
        // Only the two colours are notes; bombs and other types are left out.
        const LevelValue& type = f[3];
        if (!type.isNumber() || (type.raw != 0 && type.raw != 1)) break;
        take();
        Note n;
        n.t = number(f[0]);
        n.col = toInt(number(f[1]));
        n.row = toInt(number(f[2]));
        n.dir = generator::cutDirection(toInt(number(f[4])));
        n.hand = toInt(type.raw);
        notes2_.push_back(n);
        break;
      }
      case ListKind::Obstacles2: {
        take();
        Wall w;
        w.t = number(f[0]);
        w.dur = number(f[1]);
        w.col = toInt(number(f[2]));
        w.width = toInt(number(f[3]));
        w.type = toInt(number(f[4]));
        walls2_.push_back(std::move(w));
        break;
      }
      case ListKind::Events2:
        take();
        events2_.push_back({number(f[0]), toInt(number(f[1])), toInt(number(f[2]))});
        break;
      case ListKind::ColorNotes:
        take();
        if (colorNotes_.empty()) firstNoteHasIndex_ = elementIsObject_ && f[5].kind != LevelValue::Kind::Missing;
        colorNotes_.push_back({number(f[0]), indexOf(f[5]), gridNote(f[1], f[2], f[3], f[4], 0)});
        break;
      case ListKind::ColorNotesData:
        take();
        noteData_.push_back(gridNote(f[0], f[1], f[2], f[3], 8));
        break;
      case ListKind::Obstacles:
        take();
        obstacles_.push_back({number(f[0]), indexOf(f[6]), newerWall(f[1], f[2], f[3], f[4], f[5])});
        break;
      case ListKind::ObstaclesData:
        take();
        wallData_.push_back(newerWall(f[0], f[1], f[2], f[3], f[4]));
        break;
      case ListKind::Events3:
        take();
        events3_.push_back({number(f[0]), toInt(number(f[1])), toInt(number(f[2]))});
        break;
      case ListKind::None:
        break;
    }
  }

  const std::string& memberName_;
  std::size_t& budget_;
  int depth_ = 0;
  int skipDepth_ = 0;  // > 0: everything at this depth and below is skipped
  bool rootIsObject_ = false;
  ListKind topKey_ = ListKind::None;  // the list the current top-level key names
  ListKind list_ = ListKind::None;    // the list whose elements are being read
  int field_ = -1;                    // the known field the current element key names
  bool elementIsObject_ = false;
  Fields fields_{};

  std::array<bool, kListKinds> present_{};  // the key is there and not null
  std::array<bool, kListKinds> isList_{};
  std::array<std::size_t, kListKinds> counts_{};
  bool firstNoteHasIndex_ = false;

  std::vector<Note> notes2_;
  std::vector<Wall> walls2_;
  std::vector<Event> events2_;
  std::vector<NoteEntry> colorNotes_;
  std::vector<Note> noteData_;
  std::vector<WallEntry> obstacles_;
  std::vector<Wall> wallData_;
  std::vector<Event> events3_;
};

DifficultyContent DifficultySax::finish(double bpm) {
  DifficultyContent c;
  if (present_[static_cast<std::size_t>(ListKind::Notes2)]) {
    c.notes = std::move(notes2_);
    c.walls = std::move(walls2_);
    c.events = std::move(events2_);
  } else if (isList_[static_cast<std::size_t>(ListKind::ColorNotes)] && !colorNotes_.empty() && firstNoteHasIndex_) {
    // Format 4: positions live in the data lists; an entry without valid data takes the defaults.
    const Note noData = gridNote({}, {}, {}, {}, 8);
    const Wall noShape = newerWall({}, {}, {}, {}, {});
    c.notes.reserve(colorNotes_.size());
    for (const NoteEntry& e : colorNotes_) {
      std::size_t at = 0;
      Note n = pick(e.index, noteData_.size(), at) ? noteData_[at] : noData;
      n.t = e.b;
      c.notes.push_back(n);
    }
    c.walls.reserve(obstacles_.size());
    for (const WallEntry& e : obstacles_) {
      std::size_t at = 0;
      Wall w = pick(e.index, wallData_.size(), at) ? wallData_[at] : noShape;
      w.t = e.b;
      c.walls.push_back(std::move(w));
    }
  } else {
    c.notes.reserve(colorNotes_.size());
    for (const NoteEntry& e : colorNotes_) {
      Note n = e.own;
      n.t = e.b;
      c.notes.push_back(n);
    }
    c.walls.reserve(obstacles_.size());
    for (WallEntry& e : obstacles_) {
      e.own.t = e.b;
      c.walls.push_back(std::move(e.own));
    }
    c.events = std::move(events3_);
  }

  const auto seconds = [bpm](double beats) { return beats * 60 / bpm; };
  for (Note& n : c.notes) {
    n.t = seconds(n.t);
    n.col = std::clamp(n.col, 0, 3);
    n.row = std::clamp(n.row, 0, 2);
  }
  for (Wall& w : c.walls) {
    w.t = seconds(w.t);
    w.dur = seconds(w.dur);
  }
  for (Event& e : c.events) e.t = seconds(e.t);
  std::stable_sort(c.notes.begin(), c.notes.end(), [](const Note& a, const Note& b) { return a.t < b.t; });
  std::stable_sort(c.events.begin(), c.events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
  // Two hands within a millisecond are one double hit.
  for (std::size_t i = 1; i < c.notes.size(); ++i) {
    if (c.notes[i].t - c.notes[i - 1].t < 0.001 && c.notes[i].hand != c.notes[i - 1].hand) {
      c.notes[i].isDouble = true;
      c.notes[i - 1].isDouble = true;
    }
  }
  return c;
}

}  // namespace

DifficultyContent readDifficultyText(std::string_view text, const std::string& memberName, double bpm,
                                     std::size_t& objectBudget) {
  DifficultySax sax(memberName, objectBudget);
  try {
    SaxJson::sax_parse(text.begin(), text.end(), &sax);
  } catch (const SaxJson::exception& e) {
    throw ImportError(memberName + " is not valid JSON: " + jsonErrorText(e));
  }
  return sax.finish(bpm);
}

}  // namespace nw::level
