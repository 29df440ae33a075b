// How the maps move: for every song and difficulty, the figures that tell a person's map from a
// machine's (rows, columns, cut kinds, the turns and gaps of each hand, doubles, walls), for the
// natural and the classic movement side by side, with the same figures of human-made levels.
//
//   map_profile [--levels DIR]... [--seeds N] [--grid PREFIX] [audio files...]
//
// Without audio files it maps the synthesised songs; each file is decoded with FFmpeg and
// analysed like the command line does. Every --levels DIR is a folder of level folders (Info.dat
// and the difficulty files, no audio needed) or of level zips; their Expert and Expert+ maps of
// at least 100 notes make the human column: median and 10-90 % range over the maps. The summary
// gives the medians of Expert and Expert+ for each movement. Maps are made with the command
// line's defaults (walls 0.4), at seeds 1 to N (1 without --seeds). --grid writes the first song's
// Expert+ map, natural and classic, as a text grid of its 16 busiest bars to PREFIX-natural.txt
// and PREFIX-classic.txt.
//
// A second table gives the vocabulary beyond notes, per Hard, Expert and Expert+ map (human Hard
// maps included): bombs per minute and their kinds by where they lie (a reset between two swings
// of one hand the same way within a column of it, a blocker beside a note at its moment, else a
// pattern), walls per minute with their kinds (side lane, lean, crouch, other) and median length,
// and arcs and chains per 100 notes; then the medians per difficulty, bombs per minute taken
// over the maps that have bombs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_songs.h"
#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/presets.h"
#include "core/generator/rules.h"
#include "core/level/map_import.h"
#include "core/level/zip.h"
#include "native/audio_decode.h"

namespace {

namespace fs = std::filesystem;
using nw::generator::CutDirection;
using nw::generator::MapRecord;
using nw::generator::Note;

// The figures, in the order the tables print them. A swing is one hand's notes within 70 ms of
// each other (a stack, tower, window or slider is one swing); a move is the way a hand's next
// swing starts from where its last one ended, in cells (columns plus rows).
enum Figure {
  kTop,
  kBottom,
  kMiddle,
  kOuter,
  kCentre,
  kSideways,
  kDots,
  kUpDown,
  kDiagonal,
  kTurn180,
  kTurn90,
  kHalfBeat,
  kDoubles,
  kMoveMean,
  kMoveFar,
  kMoveStay,
  kMoveAngled,
  kMultiNote,
  kOtherSide,
  kCrossover,
  kRests,
  kVariation,
  kBusyCalm,
  kRecur,
  kExactRepeat,
  kWallsPerMinute,
  kOutro,
  kFigureCount
};
constexpr const char* kFigureNames[kFigureCount] = {
    "top row",   "bottom row", "middle row", "outer cols", "centre",    "left/right", "dots",
    "up/down",   "diagonal",   "turn 180",   "turn <=90",  "half-beat", "in doubles", "move mean",
    "move 2+",   "same cell",  "row+col",    "multi-note", "far side",  "crossover",  "rests>2b",
    "cv 8 bars", "busy/calm",  "recurring",  "exact rep",  "walls/min", "outro s"};

// Human-made maps: the medians of public Expert and Expert+ difficulties by individual mappers,
// with their 10-90 % range where enough maps were measured (23 to 29 maps); NAN where a figure
// has no reference. Walls depend on the walls setting and have no range here.
struct Reference {
  double expert, expertPlus, lo, hi;
};
constexpr Reference kHuman[] = {
    {21, 20, 4, 29},      {50, 49, 38.4, 52.7},     {29, 29, 28, 43},       {41, 44, 24.8, 47},
    {6.7, 6.7, 1, 26},    {11, 7, 7.4, 11.8},       {6, 5, 0, 20.8},        {50, 45, 25.5, 62.6},
    {NAN, NAN, NAN, NAN}, {51, 51, 27.7, 61.7},     {22, 10, 2, 29},        {31, 33, 4.6, 41.1},
    {35, 29, 18.9, 37.3}, {1.67, 1.67, 1.07, 1.98}, {52, 52, 18, 70},       {12, 12, 3, 38},
    {51, 51, 31, 72},     {11, 11, 2, 37},          {5, 5, NAN, NAN},       {5.6, 5.6, NAN, NAN},
    {8, 8, NAN, NAN},     {0.29, 0.29, 0.21, 0.42}, {1.89, 1.89, NAN, NAN}, {22, 22, 0, 53},
    {NAN, NAN, NAN, NAN}, {2.9, 0.7, NAN, NAN},     {NAN, NAN, NAN, NAN},
};
static_assert(std::size(kHuman) == kFigureCount);

// What our natural maps aim at, per figure, for Expert and for Expert+ (NAN: no bound).
struct Target {
  double lo, hi;
};
constexpr double kNone = NAN;
constexpr Target kTargetExpert[] = {
    {kNone, kNone}, {kNone, kNone}, {28, 43},       {kNone, kNone}, {2, 8},         {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {20, 45},       {1.4, kNone},
    {35, 60},       {kNone, 18},    {40, kNone},    {2, 10},        {kNone, kNone}, {kNone, kNone}, {5, kNone},
    {0.25, 0.40},   {1.8, kNone},   {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {2, kNone},
};
constexpr Target kTargetExpertPlus[] = {
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {2, 8},         {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {1.4, kNone},
    {35, 60},       {kNone, 18},    {40, kNone},    {4, 15},        {kNone, kNone}, {1, 10},        {4, kNone},
    {0.25, 0.40},   {1.8, kNone},   {10, 35},       {kNone, kNone}, {kNone, kNone}, {2, kNone},
};
static_assert(std::size(kTargetExpert) == kFigureCount && std::size(kTargetExpertPlus) == kFigureCount);

// Beginners' maps: bounds for Easy and Normal (exact repeats, outer columns, diagonals).
constexpr Target kTargetEasy[] = {
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, 45},    {kNone, kNone}, {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, 25},    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, 35},    {kNone, kNone}, {2, kNone},
};
constexpr Target kTargetNormal[] = {
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone},
    {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, 25},    {kNone, kNone}, {2, kNone},
};
static_assert(std::size(kTargetEasy) == kFigureCount && std::size(kTargetNormal) == kFigureCount);

struct Profile {
  double fig[kFigureCount] = {};
  int notes = 0;
  double nps = 0;
  double doubles = 0;
  int parityBreaks = 0;
  int flowIssues = 0;
};

double share(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0; }

double quantile(std::vector<double> v, double q);

// One hand's notes within this of each other make one swing.
constexpr double kSwingWindow = 0.07;

// A 4-beat window's layout: each note's place in the window (twelfths of a beat), cell, cut and
// hand; `mirror` the same with the hands and sides swapped.
std::string windowKey(const std::vector<const Note*>& notes, double start, const auto& beatAt, bool mirror) {
  std::vector<std::array<int, 5>> items;
  for (const Note* n : notes) {
    const int at = static_cast<int>(std::lround((beatAt(n->t) - start) * 12));
    const int col = mirror ? 3 - n->col : n->col;
    const int dir = static_cast<int>(mirror ? nw::generator::mirrorDirection(n->dir) : n->dir);
    items.push_back({at, col, n->row, dir, mirror ? 1 - n->hand : n->hand});
  }
  std::sort(items.begin(), items.end());
  std::string key;
  for (const auto& it : items)
    for (int v : it) key += std::to_string(v) + ',';
  return key;
}

// Figures of one map; beatAt gives a time's position in beats, meter the beats of a bar, songEnd
// the song's length (NAN when there is no song).
template <typename BeatAt>
Profile profile(const MapRecord& m, BeatAt beatAt, int meter, double songEnd, int downPhase = 0) {
  Profile p;
  const std::vector<Note>& ns = m.notes;
  p.notes = static_cast<int>(ns.size());
  if (ns.empty()) return p;
  int top = 0, bottom = 0, middle = 0, outer = 0, centre = 0, side = 0, dots = 0, upDown = 0, otherSide = 0;
  for (const Note& n : ns) {
    top += n.row == 2;
    bottom += n.row == 0;
    middle += n.row == 1;
    outer += n.col == 0 || n.col == 3;
    centre += n.row == 1 && (n.col == 1 || n.col == 2);
    side += n.dir == CutDirection::Left || n.dir == CutDirection::Right;
    dots += n.dir == CutDirection::Any;
    upDown += n.dir == CutDirection::Up || n.dir == CutDirection::Down;
    otherSide += n.hand == 0 ? n.col == 3 : n.col == 0;
  }
  int pairs = 0, turnPairs = 0, reversals = 0, tight = 0, half = 0;
  int moves = 0, far = 0, stay = 0, angled = 0, rests = 0, multi = 0;
  double moveSum = 0;
  const Note* last[2] = {nullptr, nullptr};
  std::vector<char> inMulti(ns.size(), 0);
  for (std::size_t i = 0; i < ns.size(); ++i) {
    const Note& n = ns[i];
    const int h = n.hand == 1 ? 1 : 0;
    if (const Note* q = last[h]; q && n.t >= q->t) {
      if (n.t - q->t <= kSwingWindow) {
        inMulti[i] = 1;
        inMulti[static_cast<std::size_t>(q - ns.data())] = 1;
      } else {
        ++pairs;
        if (std::fabs(beatAt(n.t) - beatAt(q->t) - 0.5) < 0.02) ++half;
        if (beatAt(n.t) - beatAt(q->t) > 2 + 1e-3) ++rests;
        const int turn = nw::generator::turnDegrees(q->dir, n.dir);
        if (turn >= 0) {
          ++turnPairs;
          reversals += turn == 180;
          tight += turn <= 90;
        }
        if (nw::generator::breaksParity(h, q->dir, n.dir, n.t - q->t)) ++p.parityBreaks;
        const int dc = std::abs(n.col - q->col), dr = std::abs(n.row - q->row);
        ++moves;
        moveSum += dc + dr;
        far += dc + dr >= 2;
        stay += dc + dr == 0;
        angled += dc > 0 && dr > 0;
      }
    }
    last[h] = &n;
  }
  for (char c : inMulti) multi += c;
  int inDoubles = 0, twoHand = 0, crossed = 0;
  for (std::size_t i = 0; i < ns.size();) {
    std::size_t j = i + 1;
    while (j < ns.size() && std::fabs(ns[j].t - ns[i].t) < 1e-4) ++j;
    if (j - i == 2 && ns[i].hand != ns[i + 1].hand) inDoubles += 2;
    i = j;
  }
  // Two-hand moments: a note whose other hand cut within half a beat before it; crossed when
  // the left hand is then right of the right hand.
  const Note* latest[2] = {nullptr, nullptr};
  for (const Note& n : ns) {
    const int h = n.hand == 1 ? 1 : 0;
    if (const Note* o = latest[1 - h]; o && beatAt(n.t) - beatAt(o->t) <= 0.5 + 1e-3) {
      ++twoHand;
      crossed += h == 0 ? n.col > o->col : o->col > n.col;
    }
    latest[h] = &n;
  }
  // Density over 8-bar stretches from the first note: their variation and busiest against calmest.
  const double firstBeat = beatAt(ns.front().t), lastBeat = beatAt(ns.back().t);
  const double stretch = 8.0 * meter;
  std::vector<double> counts(static_cast<std::size_t>(std::max(0.0, std::floor((lastBeat - firstBeat) / stretch))), 0);
  for (const Note& n : ns) {
    const auto k = static_cast<std::size_t>((beatAt(n.t) - firstBeat) / stretch);
    if (k < counts.size()) ++counts[k];
  }
  std::erase(counts, 0.0);
  if (counts.size() >= 2) {
    double mean = 0, var = 0;
    for (double c : counts) mean += c;
    mean /= static_cast<double>(counts.size());
    for (double c : counts) var += (c - mean) * (c - mean);
    p.fig[kVariation] = std::sqrt(var / static_cast<double>(counts.size())) / mean;
    p.fig[kBusyCalm] = quantile(counts, 0.9) / quantile(counts, 0.1);
  } else {
    p.fig[kVariation] = p.fig[kBusyCalm] = NAN;
  }
  // Layouts of 4-beat windows from the first downbeat: how many recur (or mirrored) from earlier.
  std::map<int, std::vector<const Note*>> windows;
  for (const Note& n : ns) windows[static_cast<int>(std::floor((beatAt(n.t) - downPhase) / 4))].push_back(&n);
  std::map<std::string, int> seen;
  int recur = 0, exact = 0;
  for (const auto& [w, notes] : windows) {
    const std::string key = windowKey(notes, w * 4.0 + downPhase, beatAt, false);
    const std::string mirrored = windowKey(notes, w * 4.0 + downPhase, beatAt, true);
    exact += seen.count(key) > 0;
    recur += seen.count(key) > 0 || seen.count(mirrored) > 0;
    seen[key] = w;
  }
  double mapEnd = ns.back().t;
  for (const auto& wall : m.walls) mapEnd = std::max(mapEnd, wall.t + wall.dur);
  const double span = std::max(1.0, ns.back().t - ns.front().t);
  const int n = p.notes;
  p.fig[kTop] = share(top, n);
  p.fig[kBottom] = share(bottom, n);
  p.fig[kMiddle] = share(middle, n);
  p.fig[kOuter] = share(outer, n);
  p.fig[kCentre] = share(centre, n);
  p.fig[kSideways] = share(side, n);
  p.fig[kDots] = share(dots, n);
  p.fig[kUpDown] = share(upDown, n);
  p.fig[kDiagonal] = share(n - side - dots - upDown, n);
  p.fig[kTurn180] = share(reversals, turnPairs);
  p.fig[kTurn90] = share(tight, turnPairs);
  p.fig[kHalfBeat] = share(half, pairs);
  p.fig[kDoubles] = share(inDoubles, n);
  p.fig[kMoveMean] = moves > 0 ? moveSum / moves : NAN;
  p.fig[kMoveFar] = share(far, moves);
  p.fig[kMoveStay] = share(stay, moves);
  p.fig[kMoveAngled] = share(angled, moves);
  p.fig[kMultiNote] = share(multi, n);
  p.fig[kOtherSide] = share(otherSide, n);
  p.fig[kCrossover] = share(crossed, twoHand);
  p.fig[kRests] = share(rests, pairs);
  p.fig[kRecur] = share(recur, static_cast<int>(windows.size()));
  p.fig[kExactRepeat] = share(exact, static_cast<int>(windows.size()));
  p.fig[kWallsPerMinute] = static_cast<double>(m.walls.size()) * 60 / span;
  p.fig[kOutro] = songEnd - mapEnd;
  p.nps = n / span;
  p.doubles = share(inDoubles, n);
  p.flowIssues = static_cast<int>(nw::generator::checkFlow(ns).size());
  return p;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const double x = q * static_cast<double>(v.size() - 1);
  const auto k = static_cast<std::size_t>(x);
  if (k + 1 >= v.size()) return v.back();
  return v[k] + (x - static_cast<double>(k)) * (v[k + 1] - v[k]);
}

// Bombs, walls, arcs and chains of one map.
struct Vocabulary {
  double bombsPerMinute = 0;
  int bombs = 0, resets = 0, blockers = 0;
  double wallsPerMinute = 0;
  int walls = 0, side = 0, lean = 0, crouch = 0;
  double wallMedian = NAN;
  double arcsPer100 = 0, chainsPer100 = 0;
};

Vocabulary vocabulary(const MapRecord& m) {
  Vocabulary v;
  const std::vector<Note>& ns = m.notes;
  if (ns.empty()) return v;
  const double minutes = std::max(1.0, ns.back().t - ns.front().t) / 60;
  v.bombs = static_cast<int>(m.bombs.size());
  v.bombsPerMinute = v.bombs / minutes;
  for (const nw::generator::Bomb& b : m.bombs) {
    bool blocker = false, reset = false;
    const Note* last[2] = {nullptr, nullptr};
    for (const Note& n : ns) {
      if (std::fabs(n.t - b.t) < 0.02 && std::abs(n.col - b.col) <= 1 && std::abs(n.row - b.row) <= 1) blocker = true;
      const int h = n.hand == 1 ? 1 : 0;
      if (const Note* p = last[h]; p && p->t < b.t && n.t > b.t && std::abs(b.col - p->col) <= 1) {
        const auto was = nw::generator::swingParity(h, p->dir);
        if (was != nw::generator::Parity::None && was == nw::generator::swingParity(h, n.dir)) reset = true;
      }
      last[h] = &n;
      if (n.t > b.t + 5) break;
    }
    v.blockers += blocker;
    v.resets += !blocker && reset;
  }
  std::vector<double> lengths;
  for (const nw::generator::Wall& w : m.walls) {
    ++v.walls;
    lengths.push_back(w.dur);
    const bool overhead = w.type == 1 || (w.y && *w.y >= 2 && w.width >= 3);
    if (overhead) {
      ++v.crouch;
    } else if (w.width == 1 && (w.col == 0 || w.col == 3)) {
      ++v.side;
    } else if (w.col >= 1 && w.col + w.width - 1 <= 2) {
      ++v.lean;
    }
  }
  v.wallsPerMinute = v.walls / minutes;
  if (!lengths.empty()) {
    std::sort(lengths.begin(), lengths.end());
    v.wallMedian = lengths[lengths.size() / 2];
  }
  v.arcsPer100 = 100.0 * static_cast<double>(m.arcs.size()) / static_cast<double>(ns.size());
  v.chainsPer100 = 100.0 * static_cast<double>(m.chains.size()) / static_cast<double>(ns.size());
  return v;
}

using VocabularyCollection = std::map<std::pair<std::string, std::string>, std::vector<Vocabulary>>;
std::vector<std::string> vocabularyRows;

void addVocabulary(VocabularyCollection& out, const std::string& song, const std::string& who, const MapRecord& m,
                   const std::string& diff, bool print) {
  if (diff != "Hard" && diff != "Expert" && diff != "ExpertPlus") return;
  const Vocabulary v = vocabulary(m);
  out[{who, diff}].push_back(v);
  if (!print) return;
  char line[300];
  std::snprintf(line, sizeof line, "%-18s %-10s %-8s %6.1f %5d %5d %5d %6.2f %5d %5d %5d %5d %6.2f %6.1f %6.1f",
                song.c_str(), diff.c_str(), who.c_str(), v.bombsPerMinute, v.bombs, v.resets, v.blockers,
                v.wallsPerMinute, v.walls, v.side, v.lean, v.crouch, v.wallMedian, v.arcsPer100, v.chainsPer100);
  vocabularyRows.push_back(line);
}

VocabularyCollection vocabularies;

void vocabularySummary() {
  std::printf(
      "\nBombs, walls, arcs and chains per map: bombs/min, bombs, resets, blockers (the rest are patterns),\n"
      "walls/min, walls, side-lane, lean, crouch, median wall length (s), arcs and chains per 100 notes\n");
  std::printf("%-18s %-10s %-8s %6s %5s %5s %5s %6s %5s %5s %5s %5s %6s %6s %6s\n", "song", "difficulty", "who",
              "bomb/m", "bombs", "reset", "block", "wall/m", "walls", "side", "lean", "crch", "len", "arc%", "chain%");
  for (const std::string& row : vocabularyRows) std::printf("%s\n", row.c_str());
  std::printf(
      "\nmedians per difficulty (bombs/min over the maps with bombs)\n%-10s %-8s %5s %10s %9s %9s %7s %8s %7s %7s\n",
      "difficulty", "who", "maps", "with bombs", "bombs/m", "guiding%", "walls/m", "side%", "wall s", "arc%");
  for (const char* diff : {"Hard", "Expert", "ExpertPlus"}) {
    for (const char* who : {"human", "natural", "classic"}) {
      const auto it = vocabularies.find({who, diff});
      if (it == vocabularies.end()) continue;
      const std::vector<Vocabulary>& vs = it->second;
      std::vector<double> bombRate, guiding, wallRate, side, length, arcs;
      int withBombs = 0;
      for (const Vocabulary& v : vs) {
        if (v.bombs > 0) {
          ++withBombs;
          bombRate.push_back(v.bombsPerMinute);
          guiding.push_back(share(v.resets + v.blockers, v.bombs));
        }
        wallRate.push_back(v.wallsPerMinute);
        if (v.walls > 0) {
          side.push_back(share(v.side, v.walls));
          length.push_back(v.wallMedian);
        }
        arcs.push_back(v.arcsPer100);
      }
      std::printf("%-10s %-8s %5zu %10d %9.1f %9.1f %7.2f %8.1f %7.2f %7.1f\n", diff, who, vs.size(), withBombs,
                  quantile(bombRate, 0.5), quantile(guiding, 0.5), quantile(wallRate, 0.5), quantile(side, 0.5),
                  quantile(length, 0.5), quantile(arcs, 0.5));
    }
  }
}

// Profiles collected per (movement or "human", difficulty).
using Collection = std::map<std::pair<std::string, std::string>, std::vector<Profile>>;

void printRow(const std::string& song, const std::string& diff, const std::string& movement, const Profile& p) {
  std::printf("%-18s %-10s %-8s %5d %5.2f", song.c_str(), diff.c_str(), movement.c_str(), p.notes, p.nps);
  for (double f : p.fig) std::printf(" %6.2f", f);
  std::printf(" %6d %6d\n", p.parityBreaks, p.flowIssues);
}

void printHeader() {
  std::printf("%-18s %-10s %-8s %5s %5s", "song", "difficulty", "movement", "notes", "nps");
  for (const char* f : kFigureNames) std::printf(" %6.6s", f);
  std::printf(" %6s %6s\n", "parity", "flow");
}

// The difficulty ladder of one song: each difficulty's notes/s against the one below (at most
// 1.5x) and its share of notes in doubles (never below the one below's).
void ladder(const std::string& song, const char* movement, const std::vector<MapRecord>& maps, Collection& out) {
  std::printf("%-18s ladder     %-8s", song.c_str(), movement);
  for (std::size_t k = 1; k < maps.size(); ++k) {
    const auto nps = [](const MapRecord& m) {
      if (m.notes.empty()) return 0.0;
      return static_cast<double>(m.notes.size()) / std::max(1.0, m.notes.back().t - m.notes.front().t);
    };
    const double below = nps(maps[k - 1]), here = nps(maps[k]);
    const double ratio = below > 0 ? here / below : NAN;
    const auto dbl = [](const MapRecord& m) {
      int d = 0;
      for (const Note& n : m.notes) d += n.isDouble;
      return m.notes.empty() ? 0.0 : 100.0 * d / static_cast<double>(m.notes.size());
    };
    std::printf("  %s %.2fx dbl %.0f->%.0f%s", maps[k].name.c_str(), ratio, dbl(maps[k - 1]), dbl(maps[k]),
                dbl(maps[k]) + 1e-9 < dbl(maps[k - 1]) ? "!" : "");
    Profile r;
    r.fig[0] = ratio;
    r.doubles = dbl(maps[k]) - dbl(maps[k - 1]);
    out[{std::string(movement) + "-ladder", maps[k].name}].push_back(r);
  }
  std::printf("\n");
}

// A text grid of `bars` bars of one map from its busiest stretch, as an editor lays a map out:
// one line per instant with the three rows (top, middle, bottom) of four cells; "L" and "R" mark
// the hands, followed by the cut's arrow ("•" a dot).
void writeGrid(const std::string& path, const std::string& song, const MapRecord& m, const std::vector<double>& beats,
               int meter, int downPhase, int bars) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f || m.notes.empty() || beats.size() < 2) {
    if (f) std::fclose(f);
    return;
  }
  const auto beatAt = [&](double t) {
    auto it = std::upper_bound(beats.begin(), beats.end(), t);
    std::size_t k = it == beats.begin() ? 0 : static_cast<std::size_t>(it - beats.begin()) - 1;
    k = std::min(k, beats.size() - 2);
    return static_cast<double>(k) + (t - beats[k]) / (beats[k + 1] - beats[k]);
  };
  // The bar where the densest run of `bars` bars starts.
  const int span = bars * meter;
  int bestBar = 0, best = -1;
  const int lastBar = static_cast<int>(beatAt(m.notes.back().t) - downPhase) / meter;
  for (int b = 0; b <= lastBar; ++b) {
    int count = 0;
    for (const Note& n : m.notes) {
      const double x = beatAt(n.t) - downPhase - b * meter;
      count += x >= 0 && x < span;
    }
    if (count > best) {
      best = count;
      bestBar = b;
    }
  }
  static const char* kArrows[] = {"↑", "↓", "←", "→", "↖", "↗", "↙", "↘", "•"};
  std::fprintf(f, "%s, %s (%s movement): %d bars from bar %d, %d notes\n", song.c_str(), m.name.c_str(),
               nw::generator::movementName(m.movement), bars, bestBar + 1, best);
  std::fprintf(f, "bar.beat      top           middle        bottom\n");
  for (std::size_t i = 0; i < m.notes.size();) {
    std::size_t j = i;
    while (j < m.notes.size() && m.notes[j].t - m.notes[i].t < 1e-4) ++j;
    const double x = beatAt(m.notes[i].t) - downPhase - bestBar * meter;
    if (x >= 0 && x < span) {
      std::string cells[3][4];
      for (auto& row : cells)
        for (auto& c : row) c = " .";
      for (std::size_t k = i; k < j; ++k) {
        const Note& n = m.notes[k];
        const int d = static_cast<int>(n.dir);
        cells[n.row][n.col] = std::string(n.hand == 0 ? "L" : "R") + (d >= 0 && d <= 8 ? kArrows[d] : "?");
      }
      const int bar = bestBar + 1 + static_cast<int>(x) / meter;
      std::fprintf(f, "%3d.%-5.2f  ", bar, std::fmod(x, meter) + 1);
      for (int r = 2; r >= 0; --r) {
        std::fprintf(f, " [");
        for (int c = 0; c < 4; ++c) std::fprintf(f, "%s%s", cells[r][c].c_str(), c < 3 ? " " : "");
        std::fprintf(f, "]");
      }
      std::fprintf(f, "\n");
    }
    i = j;
  }
  std::fclose(f);
}

std::string gridPath;

void mapSong(const nw::bench::Song& song, int seeds, Collection& out) {
  nw::analysis::AnalyzeOptions ao;
  ao.right = &song.right;
  nw::analysis::AnalysisRecord record = nw::analysis::analyzeSamples(song.left, ao);
  nw::generator::prepareForGeneration(record);
  const std::vector<double>& beats = record.beatTimes;
  // Position in beats, linear between beat times and by the edge periods outside them.
  const auto beatAt = [&](double t) {
    if (beats.size() < 2) return t * 2;
    auto it = std::upper_bound(beats.begin(), beats.end(), t);
    std::size_t k = it == beats.begin() ? 0 : static_cast<std::size_t>(it - beats.begin()) - 1;
    k = std::min(k, beats.size() - 2);
    return static_cast<double>(k) + (t - beats[k]) / (beats[k + 1] - beats[k]);
  };
  std::vector<std::string> names;
  for (const auto& p : nw::generator::difficultyPresets()) names.push_back(p.name);
  for (const char* movement : {"natural", "classic"}) {
    for (int seed = 1; seed <= seeds; ++seed) {
      const auto maps = nw::generator::generateMaps(record, names, {.seed = seed, .walls = 0.4, .movement = movement});
      for (const MapRecord& m : maps) {
        const Profile p = profile(m, beatAt, record.meter, record.duration, record.downPhase);
        if (seed == 1) printRow(song.name, m.name, movement, p);
        out[{movement, m.name}].push_back(p);
        addVocabulary(vocabularies, song.name, movement, m, m.name, seed == 1);
      }
      if (seed == 1) ladder(song.name, movement, maps, out);
      if (seed == 1 && !gridPath.empty()) {
        writeGrid(gridPath + "-" + movement + ".txt", song.name, maps.back(), beats, record.meter, record.downPhase,
                  16);
        if (std::string(movement) == "classic") gridPath.clear();
      }
    }
  }
}

nw::level::Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return nw::level::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A level folder packed as a zip in memory, so that the importer reads it as it reads any level.
nw::level::Bytes zipFolder(const fs::path& dir) {
  std::vector<nw::level::ZipMember> members;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) members.push_back({e.path().filename().string(), readFile(e.path())});
  return nw::level::writeZip(members);
}

void readLevels(const fs::path& root, Collection& out) {
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(root)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& e : entries) {
    const bool folder = fs::is_directory(e);
    if (!folder && e.extension() != ".zip") continue;
    try {
      const nw::level::Bytes zip = folder ? zipFolder(e) : readFile(e);
      const nw::level::ImportedLevel level = nw::level::importMapZip(zip);
      const double bpm = level.bpm > 0 ? level.bpm : 120;
      for (const MapRecord& m : level.maps) {
        const bool expertPlus =
            m.name.find("Expert+") != std::string::npos || m.name.find("ExpertPlus") != std::string::npos;
        const bool expert = !expertPlus && m.name.find("Expert") != std::string::npos;
        const bool hard = m.name.find("Hard") != std::string::npos;
        const bool standard = m.name.find("Lawless") == std::string::npos;
        if (standard && m.notes.size() >= 100 && (hard || expert || expertPlus))
          addVocabulary(vocabularies, e.filename().string().substr(0, 18), "human", m,
                        expertPlus ? "ExpertPlus"
                        : expert   ? "Expert"
                                   : "Hard",
                        true);
        if ((!expert && !expertPlus) || m.notes.size() < 100) continue;
        const Profile p = profile(
            m, [&](double t) { return t * bpm / 60; }, 4, NAN);
        printRow(e.filename().string().substr(0, 18), expertPlus ? "ExpertPlus" : "Expert", "human", p);
        out[{"human", expertPlus ? "ExpertPlus" : "Expert"}].push_back(p);
      }
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "map_profile: %s: %s\n", e.string().c_str(), ex.what());
    }
  }
}

std::string cell(double median, double lo, double hi) {
  char buf[40];
  if (std::isnan(median)) return "-";
  if (std::isnan(lo)) {
    std::snprintf(buf, sizeof buf, "%.2f", median);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f)", median, lo, hi);
  }
  return buf;
}

std::string bounds(const Target& t) {
  if (std::isnan(t.lo) && std::isnan(t.hi)) return "-";
  char buf[32];
  if (std::isnan(t.hi)) {
    std::snprintf(buf, sizeof buf, ">= %g", t.lo);
  } else if (std::isnan(t.lo)) {
    std::snprintf(buf, sizeof buf, "<= %g", t.hi);
  } else {
    std::snprintf(buf, sizeof buf, "%g-%g", t.lo, t.hi);
  }
  return buf;
}

std::vector<double> values(const std::vector<Profile>& ps, int f) {
  std::vector<double> v;
  for (const Profile& p : ps)
    if (!std::isnan(p.fig[f])) v.push_back(p.fig[f]);
  return v;
}

void summary(const Collection& all) {
  const auto get = [&](const std::string& who, const char* diff) {
    auto it = all.find({who, diff});
    return it == all.end() ? std::vector<Profile>{} : it->second;
  };
  const auto measured = [](const std::vector<double>& v) {
    return cell(quantile(v, 0.5), quantile(v, 0.1), quantile(v, 0.9));
  };
  for (const char* diff : {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"}) {
    const std::string d = diff;
    const Target* target = d == "Expert"       ? kTargetExpert
                           : d == "ExpertPlus" ? kTargetExpertPlus
                           : d == "Easy"       ? kTargetEasy
                           : d == "Normal"     ? kTargetNormal
                                               : nullptr;
    const bool expertish = d == "Expert" || d == "ExpertPlus";
    std::printf("\n%s: median (10-90 %%)\n%-11s %22s %22s %22s %22s %9s  %s\n", diff, "figure", "human (reference)",
                "human (--levels)", "natural", "classic", "target", "natural median");
    const std::vector<Profile> human = get("human", diff), natural = get("natural", diff),
                               classic = get("classic", diff);
    for (int f = 0; f < kFigureCount; ++f) {
      const std::vector<double> n = values(natural, f);
      std::string hm = "-";
      if (expertish) {
        const Reference& r = kHuman[f];
        hm = cell(d == "ExpertPlus" ? r.expertPlus : r.expert, r.lo, r.hi);
      }
      std::string verdict = "-";
      const Target t = target ? target[f] : Target{kNone, kNone};
      if (!n.empty() && !(std::isnan(t.lo) && std::isnan(t.hi))) {
        const double nm = quantile(n, 0.5);
        const bool inside = (std::isnan(t.lo) || nm >= t.lo) && (std::isnan(t.hi) || nm <= t.hi);
        verdict = inside ? "on target" : "OFF TARGET";
      }
      std::printf("%-11s %22s %22s %22s %22s %9s  %s\n", kFigureNames[f], hm.c_str(),
                  measured(values(human, f)).c_str(), measured(n).c_str(), measured(values(classic, f)).c_str(),
                  bounds(t).c_str(), verdict.c_str());
    }
    const auto total = [](const std::vector<Profile>& ps, int Profile::*field) {
      int s = 0;
      for (const Profile& p : ps) s += p.*field;
      return s;
    };
    std::printf("parity breaks by the swing model: natural %d, classic %d; flow issues: natural %d, classic %d\n",
                total(natural, &Profile::parityBreaks), total(classic, &Profile::parityBreaks),
                total(natural, &Profile::flowIssues), total(classic, &Profile::flowIssues));
    if (d != "Easy") {
      for (const char* movement : {"natural", "classic"}) {
        const std::vector<Profile> steps = get(std::string(movement) + "-ladder", diff);
        std::vector<double> ratio;
        int falls = 0;
        for (const Profile& p : steps) {
          if (!std::isnan(p.fig[0])) ratio.push_back(p.fig[0]);
          falls += p.doubles < -1e-9;
        }
        std::printf("ladder from the one below (%s): notes/s x%s (target <= 1.5), doubles share falls on %d of %zu\n",
                    movement, measured(ratio).c_str(), falls, steps.size());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::vector<std::string> levels;
  int seeds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--levels" && i + 1 < argc) {
      levels.push_back(argv[++i]);
    } else if (arg == "--grid" && i + 1 < argc) {
      gridPath = argv[++i];
    } else if (arg == "--seeds" && i + 1 < argc) {
      seeds = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(arg);
    }
  }
  std::printf(
      "figures are %% of notes, but turns (%% of a hand's consecutive arrows), half-beat (%% of a hand's\n"
      "consecutive notes half a beat apart) and walls per minute of the mapped span\n\n");
  printHeader();
  Collection all;
  for (const std::string& dir : levels) readLevels(dir, all);
  if (files.empty()) {
    for (const nw::bench::Song& s : nw::bench::synthesisedSongs()) mapSong(s, seeds, all);
  }
  for (const std::string& f : files) {
    try {
      nw::native::DecodedAudio audio = nw::native::decodeAudioFile(f);
      mapSong({fs::path(f).filename().string(), std::move(audio.left), std::move(audio.right)}, seeds, all);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "map_profile: %s: %s\n", f.c_str(), e.what());
    }
  }
  summary(all);
  vocabularySummary();
  return 0;
}
