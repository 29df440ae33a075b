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

#include "core/level/difficulty_file.h"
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
  Notes2,             // _notes
  Obstacles2,         // _obstacles
  Events2,            // _events
  ColorNotes,         // colorNotes: format 3 notes, or format 4 time entries
  ColorNotesData,     // colorNotesData (format 4)
  Obstacles,          // obstacles: format 3 walls, or format 4 time entries
  ObstaclesData,      // obstaclesData (format 4)
  Events3,            // basicBeatmapEvents
  Boosts3,            // colorBoostBeatmapEvents
  TempoChanges3,      // bpmEvents
  ColorBoxes3,        // lightColorEventBoxGroups
  RotationBoxes3,     // lightRotationEventBoxGroups
  TranslationBoxes3,  // lightTranslationEventBoxGroups
  FxBoxes3,           // vfxEventBoxGroups
  Events4,            // basicEvents: format 4 time entries (lightshow files)
  Events4Data,        // basicEventsData
  Boosts4,            // colorBoostEvents
  Boosts4Data,        // colorBoostEventsData
  BoxGroups4,         // eventBoxGroups
  Arcs2,              // _sliders (format 2.6)
  BombNotes,          // bombNotes: format 3 bombs, or format 4 time entries
  BombNotesData,      // bombNotesData (format 4)
  Arcs3,              // sliders (format 3)
  Chains3,            // burstSliders (format 3)
  Arcs4,              // arcs: format 4 entries
  ArcsData4,          // arcsData
  Chains4,            // chains: format 4 entries
  ChainsData4,        // chainsData
  None,
};
constexpr std::size_t kListKinds = static_cast<std::size_t>(ListKind::None);
constexpr std::size_t kMaxFields = 12;

struct ListSpec {
  std::string_view key;
  std::array<std::string_view, kMaxFields> fields;
};
constexpr std::array<ListSpec, kListKinds> kLists = {{
    {"_notes", {"_time", "_lineIndex", "_lineLayer", "_type", "_cutDirection"}},
    {"_obstacles", {"_time", "_duration", "_lineIndex", "_width", "_type"}},
    {"_events", {"_time", "_type", "_value", "_floatValue"}},
    {"colorNotes", {"b", "x", "y", "d", "c", "i"}},
    {"colorNotesData", {"x", "y", "d", "c"}},
    {"obstacles", {"b", "d", "x", "w", "y", "h", "i"}},
    {"obstaclesData", {"d", "x", "w", "y", "h"}},
    {"basicBeatmapEvents", {"b", "et", "i"}},
    {"colorBoostBeatmapEvents", {"b", "o"}},
    {"bpmEvents", {"b", "m"}},
    {"lightColorEventBoxGroups", {"b"}},
    {"lightRotationEventBoxGroups", {"b"}},
    {"lightTranslationEventBoxGroups", {"b"}},
    {"vfxEventBoxGroups", {"b"}},
    {"basicEvents", {"b", "i"}},
    {"basicEventsData", {"t", "i"}},
    {"colorBoostEvents", {"b", "i"}},
    {"colorBoostEventsData", {"b"}},
    {"eventBoxGroups", {"b", "t"}},
    {"_sliders",
     {"_colorType", "_headTime", "_headLineIndex", "_headLineLayer", "_headControlPointLengthMultiplier",
      "_headCutDirection", "_tailTime", "_tailLineIndex", "_tailLineLayer", "_tailControlPointLengthMultiplier",
      "_tailCutDirection", "_sliderMidAnchorMode"}},
    {"bombNotes", {"b", "x", "y", "i"}},
    {"bombNotesData", {"x", "y"}},
    {"sliders", {"b", "c", "x", "y", "d", "mu", "tb", "tx", "ty", "tc", "tmu", "m"}},
    {"burstSliders", {"b", "c", "x", "y", "d", "tb", "tx", "ty", "sc", "s"}},
    {"arcs", {"hb", "tb", "hi", "ti", "ai"}},
    {"arcsData", {"m", "tm", "a"}},
    {"chains", {"hb", "tb", "i", "ci"}},
    {"chainsData", {"tx", "ty", "c", "s"}},
}};

using Fields = std::array<LevelValue, kMaxFields>;

// A list index as format 4 uses it: left out (or null) it is 0, the default its writers drop;
// a number as it is; anything else is NaN, an index of nothing.
double indexOf(const LevelValue& v) {
  if (v.kind == LevelValue::Kind::Missing || v.kind == LevelValue::Kind::Null) return 0;
  return v.isNumber() ? v.raw : std::numeric_limits<double>::quiet_NaN();
}

// The element `index` picks from a list of `size`, or none: whole, not negative, in range.
bool pick(double index, std::size_t size, std::size_t& at) {
  if (!(index >= 0) || index != std::floor(index) || index >= static_cast<double>(size)) return false;
  at = static_cast<std::size_t>(index);
  return true;
}

// Notes of format 3 and the note data of format 4 read the same fields. Their writers leave out
// every key whose value is 0, so a missing key is 0: column 0, row 0, an up cut, the left hand.
Note gridNote(const LevelValue& x, const LevelValue& y, const LevelValue& d, const LevelValue& c) {
  Note n;
  n.col = toInt(number(x));
  n.row = toInt(number(y));
  n.dir = generator::cutDirection(toInt(number(d)));
  n.hand = toInt(number(c));
  return n;
}

// Wall shape of formats 3 and 4, each missing key 0 as for notes; `dur` stays in beats until
// the file is done.
Wall newerWall(const LevelValue& d, const LevelValue& x, const LevelValue& w, const LevelValue& y,
               const LevelValue& h) {
  Wall wall;
  wall.dur = number(d);
  wall.col = toInt(number(x));
  wall.width = toInt(number(w));
  wall.type = 0;
  wall.y = toInt(number(y));
  wall.h = toInt(number(h));
  return wall;
}

// A multiplier of an arc's curve: a missing one is 0 as any missing key (the game then draws the
// end without a handle), a number as it is.
double multiplier(const LevelValue& v) { return v.isNumber() ? v.raw : 0; }

// Entries of the lists that are either format 3 elements or format 4 time entries: their time,
// their index into a data list (format 4) and what they hold themselves (format 3). Times in
// beats.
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
struct BombEntry {
  double b = 0;
  double index = 0;
  generator::Bomb own;
};
// Format 4 arcs and chains: times of head and tail, indices of their notes and of their data.
struct SpanEntry {
  double hb = 0, tb = 0;
  double head = 0, tail = 0, data = 0;
};
struct ArcShape {
  double headMult = 0, tailMult = 0;
  int midAnchor = 0;
};
struct ChainShape {
  int tailCol = 0, tailRow = 0, slices = 0;
  double squish = 0;
};
// Format 4 event entries: a time and the index of their data.
struct IndexedEntry {
  double b = 0;
  double index = 0;
};

bool isFormat4Version(std::string_view v) { return !v.empty() && v.front() == '4'; }

class DifficultySax {
 public:
  DifficultySax(const std::string& memberName, std::size_t& budget) : memberName_(memberName), budget_(budget) {}

  // ---- nlohmann's SAX interface ----
  bool null() { return scalar({LevelValue::Kind::Null}); }
  bool boolean(bool v) { return scalar({v ? LevelValue::Kind::True : LevelValue::Kind::False}); }
  bool number_integer(SaxJson::number_integer_t v) { return scalar(LevelValue::number(static_cast<double>(v))); }
  bool number_unsigned(SaxJson::number_unsigned_t v) { return scalar(LevelValue::number(static_cast<double>(v))); }
  bool number_float(SaxJson::number_float_t v, const std::string&) { return scalar(LevelValue::number(v)); }
  bool string(std::string& v) {
    scalar(LevelValue::text(v));
    if (depth_ == 1 && !ignoring() && rootIsObject_ && versionKey_) version4_ = isFormat4Version(v);
    return true;
  }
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
      versionKey_ = k == "version";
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

  DifficultyContent finish(const TempoMap& levelTempo);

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
      beginElement();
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
      beginElement();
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
    if (rootIsObject_ && versionKey_) version4_ = false;  // a text sets it again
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
        tempoChanges_.clear();
        break;
      case ListKind::ColorNotes:
        colorNotes_.clear();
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
      case ListKind::Boosts3:
      case ListKind::ColorBoxes3:
      case ListKind::RotationBoxes3:
      case ListKind::TranslationBoxes3:
      case ListKind::FxBoxes3:
        events3_[static_cast<std::size_t>(l)].clear();
        break;
      case ListKind::TempoChanges3:
        tempoChanges_.clear();
        break;
      case ListKind::Events4:
        eventEntries_.clear();
        break;
      case ListKind::Events4Data:
        eventData_.clear();
        break;
      case ListKind::Boosts4:
        boostEntries_.clear();
        break;
      case ListKind::Boosts4Data:
        boostData_.clear();
        break;
      case ListKind::BoxGroups4:
        boxGroups4_.clear();
        break;
      case ListKind::Arcs2:
        arcs2_.clear();
        break;
      case ListKind::BombNotes:
        bombEntries_.clear();
        break;
      case ListKind::BombNotesData:
        bombData_.clear();
        break;
      case ListKind::Arcs3:
        arcs3_.clear();
        break;
      case ListKind::Chains3:
        chains3_.clear();
        break;
      case ListKind::Arcs4:
        arcEntries_.clear();
        break;
      case ListKind::ArcsData4:
        arcData_.clear();
        break;
      case ListKind::Chains4:
        chainEntries_.clear();
        break;
      case ListKind::ChainsData4:
        chainData_.clear();
        break;
      case ListKind::None:
        break;
    }
  }

  void beginElement() {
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
        // The two colours are notes and type 3 is a bomb; other types are left out.
        const LevelValue& type = f[3];
        if (type.isNumber() && type.raw == kBombType) {
          take();
          bombs2_.push_back({number(f[0]), toInt(number(f[1])), toInt(number(f[2]))});
          break;
        }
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
        // Type 100 is no light: from its beat on the tempo is its float value.
        if (toInt(number(f[1])) == kTempoEventType)
          tempoChanges_.push_back({number(f[0]), number(f[3])});
        else
          events2_.push_back({number(f[0]), toInt(number(f[1])), toInt(number(f[2]))});
        break;
      case ListKind::ColorNotes:
        take();
        colorNotes_.push_back({number(f[0]), indexOf(f[5]), gridNote(f[1], f[2], f[3], f[4])});
        break;
      case ListKind::ColorNotesData:
        take();
        noteData_.push_back(gridNote(f[0], f[1], f[2], f[3]));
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
        events3_[static_cast<std::size_t>(list_)].push_back({number(f[0]), toInt(number(f[1])), toInt(number(f[2]))});
        break;
      case ListKind::Boosts3:
        take();
        events3_[static_cast<std::size_t>(list_)].push_back(boostEvent(number(f[0]), f[1]));
        break;
      case ListKind::ColorBoxes3:
      case ListKind::RotationBoxes3:
      case ListKind::TranslationBoxes3:
      case ListKind::FxBoxes3: {
        take();
        // The kinds in the order format 4 numbers them (its groups' `t`): 1 colour, 2 rotation,
        // 3 translation, 4 effects.
        const int kind = static_cast<int>(list_) - static_cast<int>(ListKind::ColorBoxes3) + 1;
        events3_[static_cast<std::size_t>(list_)].push_back({number(f[0]), kEventBoxGroupType, kind});
        break;
      }
      case ListKind::TempoChanges3:
        take();
        tempoChanges_.push_back({number(f[0]), number(f[1])});
        break;
      case ListKind::Events4:
        take();
        eventEntries_.push_back({number(f[0]), indexOf(f[1])});
        break;
      case ListKind::Events4Data:
        take();
        eventData_.push_back({0, toInt(number(f[0])), toInt(number(f[1]))});
        break;
      case ListKind::Boosts4:
        take();
        boostEntries_.push_back({number(f[0]), indexOf(f[1])});
        break;
      case ListKind::Boosts4Data:
        take();
        boostData_.push_back(boostEvent(0, f[0]));
        break;
      case ListKind::BoxGroups4:
        take();
        boxGroups4_.push_back({number(f[0]), kEventBoxGroupType, toInt(number(f[1]))});
        break;
      case ListKind::Arcs2:
        take();
        arcs2_.push_back(generator::Arc{.hand = toInt(number(f[0])),
                                        .t = number(f[1]),
                                        .col = toInt(number(f[2])),
                                        .row = toInt(number(f[3])),
                                        .dir = generator::cutDirection(toInt(number(f[5]))),
                                        .headMult = multiplier(f[4]),
                                        .tailT = number(f[6]),
                                        .tailCol = toInt(number(f[7])),
                                        .tailRow = toInt(number(f[8])),
                                        .tailDir = generator::cutDirection(toInt(number(f[10]))),
                                        .tailMult = multiplier(f[9]),
                                        .midAnchor = toInt(number(f[11]))});
        break;
      case ListKind::BombNotes:
        take();
        bombEntries_.push_back({number(f[0]), indexOf(f[3]), {0, toInt(number(f[1])), toInt(number(f[2]))}});
        break;
      case ListKind::BombNotesData:
        take();
        bombData_.push_back({0, toInt(number(f[0])), toInt(number(f[1]))});
        break;
      case ListKind::Arcs3:
        take();
        arcs3_.push_back(generator::Arc{.hand = toInt(number(f[1])),
                                        .t = number(f[0]),
                                        .col = toInt(number(f[2])),
                                        .row = toInt(number(f[3])),
                                        .dir = generator::cutDirection(toInt(number(f[4]))),
                                        .headMult = multiplier(f[5]),
                                        .tailT = number(f[6]),
                                        .tailCol = toInt(number(f[7])),
                                        .tailRow = toInt(number(f[8])),
                                        .tailDir = generator::cutDirection(toInt(number(f[9]))),
                                        .tailMult = multiplier(f[10]),
                                        .midAnchor = toInt(number(f[11]))});
        break;
      case ListKind::Chains3:
        take();
        chains3_.push_back(generator::Chain{.hand = toInt(number(f[1])),
                                            .t = number(f[0]),
                                            .col = toInt(number(f[2])),
                                            .row = toInt(number(f[3])),
                                            .dir = generator::cutDirection(toInt(number(f[4]))),
                                            .tailT = number(f[5]),
                                            .tailCol = toInt(number(f[6])),
                                            .tailRow = toInt(number(f[7])),
                                            .slices = toInt(number(f[8])),
                                            .squish = number(f[9])});
        break;
      case ListKind::Arcs4:
        take();
        arcEntries_.push_back({number(f[0]), number(f[1]), indexOf(f[2]), indexOf(f[3]), indexOf(f[4])});
        break;
      case ListKind::ArcsData4:
        take();
        arcData_.push_back({multiplier(f[0]), multiplier(f[1]), toInt(number(f[2]))});
        break;
      case ListKind::Chains4:
        take();
        chainEntries_.push_back({number(f[0]), number(f[1]), indexOf(f[2]), 0, indexOf(f[3])});
        break;
      case ListKind::ChainsData4:
        take();
        chainData_.push_back({toInt(number(f[0])), toInt(number(f[1])), toInt(number(f[2])), number(f[3])});
        break;
      case ListKind::None:
        break;
    }
  }

  // A colour boost as format 2 writes it: type 5, value 1 on and 0 off.
  static Event boostEvent(double b, const LevelValue& on) { return {b, kColorBoostType, number(on) != 0 ? 1 : 0}; }

  const std::string& memberName_;
  std::size_t& budget_;
  int depth_ = 0;
  int skipDepth_ = 0;  // > 0: everything at this depth and below is skipped
  bool rootIsObject_ = false;
  ListKind topKey_ = ListKind::None;  // the list the current top-level key names
  ListKind list_ = ListKind::None;    // the list whose elements are being read
  int field_ = -1;                    // the known field the current element key names
  Fields fields_{};

  std::array<bool, kListKinds> present_{};  // the key is there and not null
  std::array<bool, kListKinds> isList_{};
  std::array<std::size_t, kListKinds> counts_{};
  bool versionKey_ = false;  // the current top-level key is "version"
  bool version4_ = false;    // and its value is a text starting with 4

  std::vector<Note> notes2_;
  std::vector<Wall> walls2_;
  std::vector<Event> events2_;
  std::vector<NoteEntry> colorNotes_;
  std::vector<Note> noteData_;
  std::vector<WallEntry> obstacles_;
  std::vector<Wall> wallData_;
  std::array<std::vector<Event>, kListKinds> events3_;  // by list: basic events, boosts, box groups
  std::vector<TempoChange> tempoChanges_;
  std::vector<IndexedEntry> eventEntries_;
  std::vector<Event> eventData_;
  std::vector<IndexedEntry> boostEntries_;
  std::vector<Event> boostData_;
  std::vector<Event> boxGroups4_;
  std::vector<generator::Bomb> bombs2_;
  std::vector<generator::Arc> arcs2_;
  std::vector<BombEntry> bombEntries_;
  std::vector<generator::Bomb> bombData_;
  std::vector<generator::Arc> arcs3_;
  std::vector<generator::Chain> chains3_;
  std::vector<SpanEntry> arcEntries_;
  std::vector<ArcShape> arcData_;
  std::vector<SpanEntry> chainEntries_;
  std::vector<ChainShape> chainData_;
};

DifficultyContent DifficultySax::finish(const TempoMap& levelTempo) {
  const auto has = [this](ListKind l) { return present_[static_cast<std::size_t>(l)]; };
  DifficultyContent c;
  // Format 2 is timed by its tempo events (type 100); its `_customData._BPMChanges` only draw an
  // editor's beat grid, the game times nothing by them.
  const TempoMap* tempo = &levelTempo;
  TempoMap ownTempo = levelTempo;
  if (has(ListKind::Notes2)) {
    c.notes = std::move(notes2_);
    c.walls = std::move(walls2_);
    c.events = std::move(events2_);
    c.bombs = std::move(bombs2_);
    c.arcs = std::move(arcs2_);
    if (!tempoChanges_.empty()) {
      ownTempo = TempoMap::fromChanges(levelTempo.infoBpm(), std::move(tempoChanges_));
      tempo = &ownTempo;
    }
  } else if (version4_ || has(ListKind::ColorNotesData) || has(ListKind::ObstaclesData) || has(ListKind::Events4Data) ||
             has(ListKind::Boosts4Data) || has(ListKind::BoxGroups4) || has(ListKind::BombNotesData) ||
             has(ListKind::ArcsData4) || has(ListKind::ChainsData4)) {
    // Format 4: positions live in the data lists, each entry naming its data by index; an entry
    // whose index names nothing takes the data of a record without keys.
    const Note noData = gridNote({}, {}, {}, {});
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
    c.events.reserve(eventEntries_.size() + boostEntries_.size() + boxGroups4_.size());
    for (const IndexedEntry& e : eventEntries_) {
      std::size_t at = 0;
      Event ev = pick(e.index, eventData_.size(), at) ? eventData_[at] : Event{};
      ev.t = e.b;
      c.events.push_back(ev);
    }
    for (const IndexedEntry& e : boostEntries_) {
      std::size_t at = 0;
      Event ev = pick(e.index, boostData_.size(), at) ? boostData_[at] : boostEvent(0, {});
      ev.t = e.b;
      c.events.push_back(ev);
    }
    c.events.insert(c.events.end(), boxGroups4_.begin(), boxGroups4_.end());
    for (const BombEntry& e : bombEntries_) {
      std::size_t at = 0;
      generator::Bomb b = pick(e.index, bombData_.size(), at) ? bombData_[at] : generator::Bomb{};
      b.t = e.b;
      c.bombs.push_back(b);
    }
    // Arcs and chains name their notes' data (cell, colour, cut) by index, as the notes do.
    const auto noteAt = [&](double index) {
      std::size_t at = 0;
      return pick(index, noteData_.size(), at) ? noteData_[at] : noData;
    };
    for (const SpanEntry& e : arcEntries_) {
      const Note head = noteAt(e.head), tail = noteAt(e.tail);
      std::size_t at = 0;
      const ArcShape shape = pick(e.data, arcData_.size(), at) ? arcData_[at] : ArcShape{};
      c.arcs.push_back(generator::Arc{.hand = head.hand,
                                      .t = e.hb,
                                      .col = head.col,
                                      .row = head.row,
                                      .dir = head.dir,
                                      .headMult = shape.headMult,
                                      .tailT = e.tb,
                                      .tailCol = tail.col,
                                      .tailRow = tail.row,
                                      .tailDir = tail.dir,
                                      .tailMult = shape.tailMult,
                                      .midAnchor = shape.midAnchor});
    }
    for (const SpanEntry& e : chainEntries_) {
      const Note head = noteAt(e.head);
      std::size_t at = 0;
      const ChainShape shape = pick(e.data, chainData_.size(), at) ? chainData_[at] : ChainShape{};
      c.chains.push_back(generator::Chain{.hand = head.hand,
                                          .t = e.hb,
                                          .col = head.col,
                                          .row = head.row,
                                          .dir = head.dir,
                                          .tailT = e.tb,
                                          .tailCol = shape.tailCol,
                                          .tailRow = shape.tailRow,
                                          .slices = shape.slices,
                                          .squish = shape.squish});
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
    for (std::vector<Event>& list : events3_) c.events.insert(c.events.end(), list.begin(), list.end());
    for (const BombEntry& e : bombEntries_) {
      generator::Bomb b = e.own;
      b.t = e.b;
      c.bombs.push_back(b);
    }
    c.arcs = std::move(arcs3_);
    c.chains = std::move(chains3_);
    // The file's own tempo changes time it, over those of the level.
    if (!tempoChanges_.empty()) {
      ownTempo = TempoMap::fromChanges(levelTempo.infoBpm(), std::move(tempoChanges_));
      tempo = &ownTempo;
    }
  }

  for (Note& n : c.notes) {
    n.t = tempo->seconds(n.t);
    n.col = std::clamp(n.col, 0, 3);
    n.row = std::clamp(n.row, 0, 2);
  }
  for (Wall& w : c.walls) {
    w.dur = tempo->duration(w.t, w.dur);
    w.t = tempo->seconds(w.t);
  }
  for (Event& e : c.events) e.t = tempo->seconds(e.t);
  for (generator::Bomb& b : c.bombs) {
    b.t = tempo->seconds(b.t);
    b.col = std::clamp(b.col, 0, 3);
    b.row = std::clamp(b.row, 0, 2);
  }
  // An arc or chain keeps its cells as the file gives them: the preview draws what is there.
  for (generator::Arc& x : c.arcs) {
    x.t = tempo->seconds(x.t);
    x.tailT = tempo->seconds(x.tailT);
  }
  for (generator::Chain& x : c.chains) {
    x.t = tempo->seconds(x.t);
    x.tailT = tempo->seconds(x.tailT);
  }
  std::stable_sort(c.bombs.begin(), c.bombs.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  std::stable_sort(c.arcs.begin(), c.arcs.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  std::stable_sort(c.chains.begin(), c.chains.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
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

DifficultyContent readDifficultyText(std::string_view text, const std::string& memberName, const TempoMap& tempo,
                                     std::size_t& objectBudget) {
  DifficultySax sax(memberName, objectBudget);
  try {
    SaxJson::sax_parse(text.begin(), text.end(), &sax);
  } catch (const SaxJson::exception& e) {
    throw ImportError(memberName + " is not valid JSON: " + jsonErrorText(e));
  }
  return sax.finish(tempo);
}

}  // namespace nw::level
