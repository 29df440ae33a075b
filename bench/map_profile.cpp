// How the maps move: for every song and difficulty, the figures that tell a person's map from a
// machine's (rows, columns, cut kinds, the turns and gaps of each hand, doubles, walls), for the
// natural and the classic movement side by side, with the same figures of human-made levels.
//
//   map_profile [--levels DIR]... [--seeds N] [audio files...]
//
// Without audio files it maps the synthesised songs; each file is decoded with FFmpeg and
// analysed like the command line does. Every --levels DIR is a folder of level folders (Info.dat
// and the difficulty files, no audio needed) or of level zips; their Expert and Expert+ maps of
// at least 100 notes make the human column: median and 10-90 % range over the maps. The summary
// gives the medians of Expert and Expert+ for each movement. Maps are made with the command
// line's defaults (walls 0.4), at seeds 1 to N (1 without --seeds).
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

// The figures, in the order the tables print them.
enum Figure {
  kTop,
  kBottom,
  kOuter,
  kSideways,
  kDots,
  kUpDown,
  kTurn180,
  kTurn90,
  kHalfBeat,
  kDoubles,
  kWallsPerMinute,
  kFigureCount
};
constexpr const char* kFigureNames[kFigureCount] = {"top row",   "bottom row", "outer cols", "left/right",
                                                    "dots",      "up/down",    "turn 180",   "turn <=90",
                                                    "half-beat", "in doubles", "walls/min"};

// Human-made maps: the medians of 29 public Expert and Expert+ difficulties by individual
// mappers, and the 10-90 % range of each figure over the Expert and Expert+ maps of nine public
// levels (the top row's range is the 29 maps' own). Walls depend on the walls setting and have
// no range here.
struct Reference {
  double expert, expertPlus, lo, hi;
};
constexpr Reference kHuman[] = {
    {21, 20, 4, 29},     {50, 49, 38.4, 52.7}, {41, 44, 24.8, 47},   {11, 7, 7.4, 11.8},
    {6, 5, 0, 20.8},     {50, 45, 25.5, 62.6}, {51, 51, 27.7, 61.7}, {22, 10, 2, 29},
    {31, 33, 4.6, 41.1}, {35, 29, 18.9, 37.3}, {2.9, 0.7, NAN, NAN},
};
static_assert(std::size(kHuman) == kFigureCount);

struct Profile {
  double fig[kFigureCount] = {};
  int notes = 0;
  double nps = 0;
  int parityBreaks = 0;
  int flowIssues = 0;
};

double share(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0; }

// Figures of one map; beatAt gives a time's position in beats.
template <typename BeatAt>
Profile profile(const MapRecord& m, BeatAt beatAt) {
  Profile p;
  const std::vector<Note>& ns = m.notes;
  p.notes = static_cast<int>(ns.size());
  if (ns.empty()) return p;
  int top = 0, bottom = 0, outer = 0, side = 0, dots = 0, upDown = 0;
  for (const Note& n : ns) {
    top += n.row == 2;
    bottom += n.row == 0;
    outer += n.col == 0 || n.col == 3;
    side += n.dir == CutDirection::Left || n.dir == CutDirection::Right;
    dots += n.dir == CutDirection::Any;
    upDown += n.dir == CutDirection::Up || n.dir == CutDirection::Down;
  }
  int pairs = 0, turnPairs = 0, reversals = 0, tight = 0, half = 0;
  const Note* last[2] = {nullptr, nullptr};
  for (const Note& n : ns) {
    const int h = n.hand == 1 ? 1 : 0;
    if (const Note* q = last[h]; q && n.t > q->t) {
      ++pairs;
      if (std::fabs(beatAt(n.t) - beatAt(q->t) - 0.5) < 0.02) ++half;
      const int turn = nw::generator::turnDegrees(q->dir, n.dir);
      if (turn >= 0) {
        ++turnPairs;
        reversals += turn == 180;
        tight += turn <= 90;
      }
      if (nw::generator::breaksParity(h, q->dir, n.dir, n.t - q->t)) ++p.parityBreaks;
    }
    last[h] = &n;
  }
  int inDoubles = 0;
  for (std::size_t i = 0; i < ns.size();) {
    std::size_t j = i + 1;
    while (j < ns.size() && std::fabs(ns[j].t - ns[i].t) < 1e-4) ++j;
    if (j - i == 2 && ns[i].hand != ns[i + 1].hand) inDoubles += 2;
    i = j;
  }
  const double span = std::max(1.0, ns.back().t - ns.front().t);
  const int n = p.notes;
  p.fig[kTop] = share(top, n);
  p.fig[kBottom] = share(bottom, n);
  p.fig[kOuter] = share(outer, n);
  p.fig[kSideways] = share(side, n);
  p.fig[kDots] = share(dots, n);
  p.fig[kUpDown] = share(upDown, n);
  p.fig[kTurn180] = share(reversals, turnPairs);
  p.fig[kTurn90] = share(tight, turnPairs);
  p.fig[kHalfBeat] = share(half, pairs);
  p.fig[kDoubles] = share(inDoubles, n);
  p.fig[kWallsPerMinute] = static_cast<double>(m.walls.size()) * 60 / span;
  p.nps = n / span;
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
  for (double f : p.fig) std::printf(" %6.1f", f);
  std::printf(" %6d %6d\n", p.parityBreaks, p.flowIssues);
}

void printHeader() {
  std::printf("%-18s %-10s %-8s %5s %5s", "song", "difficulty", "movement", "notes", "nps");
  for (const char* f : kFigureNames) std::printf(" %6.6s", f);
  std::printf(" %6s %6s\n", "parity", "flow");
}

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
        const Profile p = profile(m, beatAt);
        if (seed == 1) printRow(song.name, m.name, movement, p);
        out[{movement, m.name}].push_back(p);
        addVocabulary(vocabularies, song.name, movement, m, m.name, seed == 1);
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
        const Profile p = profile(m, [&](double t) { return t * bpm / 60; });
        printRow(e.filename().string().substr(0, 18), expertPlus ? "ExpertPlus" : "Expert", "human", p);
        out[{"human", expertPlus ? "ExpertPlus" : "Expert"}].push_back(p);
      }
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "map_profile: %s: %s\n", e.string().c_str(), ex.what());
    }
  }
}

void summary(const Collection& all) {
  for (const char* diff : {"Expert", "ExpertPlus"}) {
    const bool plus = std::string(diff) == "ExpertPlus";
    std::printf("\n%s: median (10-90 %%)\n%-11s %18s %18s %18s %18s  %s\n", diff, "figure", "human (reference)",
                "human (--levels)", "natural", "classic", "natural: in the human range / half-way from classic");
    const auto get = [&](const char* who) {
      auto it = all.find({who, diff});
      return it == all.end() ? std::vector<Profile>{} : it->second;
    };
    const std::vector<Profile> human = get("human"), natural = get("natural"), classic = get("classic");
    for (int f = 0; f < kFigureCount; ++f) {
      const auto values = [&](const std::vector<Profile>& ps) {
        std::vector<double> v;
        for (const Profile& p : ps) v.push_back(p.fig[f]);
        return v;
      };
      const std::vector<double> h = values(human), n = values(natural), c = values(classic);
      const auto cell = [](double median, double lo, double hi) {
        char buf[40];
        if (std::isnan(median)) return std::string("-");
        if (std::isnan(lo)) {
          std::snprintf(buf, sizeof buf, "%.1f", median);
        } else {
          std::snprintf(buf, sizeof buf, "%.1f (%.1f-%.1f)", median, lo, hi);
        }
        return std::string(buf);
      };
      const auto measured = [&](const std::vector<double>& v) {
        return cell(quantile(v, 0.5), quantile(v, 0.1), quantile(v, 0.9));
      };
      const Reference& r = kHuman[f];
      const double hm = plus ? r.expertPlus : r.expert;
      std::string verdict = "-";
      if (!n.empty() && !std::isnan(r.lo)) {
        const double nm = quantile(n, 0.5), cm = quantile(c, 0.5);
        const bool inside = nm >= r.lo && nm <= r.hi;
        const bool halfWay = std::fabs(hm - nm) <= std::fabs(hm - cm) / 2 + 1e-9;
        verdict = std::string(inside ? "inside" : "OUTSIDE") + " / " + (halfWay ? "yes" : "no");
      }
      std::printf("%-11s %18s %18s %18s %18s  %s\n", kFigureNames[f], cell(hm, r.lo, r.hi).c_str(), measured(h).c_str(),
                  measured(n).c_str(), measured(c).c_str(), verdict.c_str());
    }
    const auto total = [](const std::vector<Profile>& ps, int Profile::*field) {
      int s = 0;
      for (const Profile& p : ps) s += p.*field;
      return s;
    };
    std::printf("parity breaks by the swing model: natural %d, classic %d; flow issues: natural %d, classic %d\n",
                total(natural, &Profile::parityBreaks), total(classic, &Profile::parityBreaks),
                total(natural, &Profile::flowIssues), total(classic, &Profile::flowIssues));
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
