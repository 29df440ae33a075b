// Saber placement: which hand cuts each selected slot, in which cell and direction.
//
// Parity is the core: each hand alternates down and up swings, and restarts with a down swing
// after more than 2 s of rest. Down swings sit on row 0; up swings on the two-bar group's
// up-row (from the group's mean normalised pitch, 0.58 / 0.38 thresholds). Sides follow the
// group's motif, the slot's lead layer and pitch jumps; crossovers, diagonals and raised rows
// are drawn at rates scaled by variety. Notes within 0.4 s of the hand's last note stay within
// one column (and one row unless the move follows the swing). Bars go through the pattern memory.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/bar_groups.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/pattern_memory.h"
#include "core/generator/presets.h"
#include "core/generator/random.h"

namespace nw::generator {

struct HandState {
  int h = 0;
  double t = -9;  // time of its last note
  Parity par = Parity::Up;
  int col = -1;  // -1: the hand has not played yet
  int row = -1;
  double pitch = 0.5;  // normalised pitch of its last single note
  bool forceOuter = false;
  int innerRun = 0;                     // notes in a row on an inner column
  CutDirection dir = CutDirection::Up;  // cut of its last note: where its swing went
  bool used() const { return col >= 0; }
};

// "down" after more than 2 s of rest, else the swing that follows the last one.
Parity nextParity(const HandState& hand, double t);

// The diagonal cut of a hand's swing, leaning to its own side ("out") or the other ("in").
CutDirection diagonalFor(int hand, Parity par, bool out);

// Emits a note for the hand and updates its state; keeps close notes within reach.
Note emitNote(HandState& state, double t, int col, int row, CutDirection dir, Parity par, int hand,
              std::optional<double> pitch, int slot);

// How a two-bar group places its hands' sides; free: by the music alone.
enum class Motif { Free, Wave, UpDown, Accordion, Wide, Narrow };
// Per section, the 0.1 and 0.9 quantiles of the pitch track: the span its notes' heights follow.
using PitchRanges = std::vector<std::pair<double, double>>;
PitchRanges sectionPitchRanges(const analysis::AnalysisRecord& a);

inline constexpr Motif kMotifTable[6] = {Motif::Wave, Motif::UpDown, Motif::Accordion,
                                         Motif::Wide, Motif::Wave,   Motif::Narrow};

// One difficulty's placement state: hands, group rows and motifs, sweep kinds.
class SaberPlacer {
 public:
  SaberPlacer(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, const std::vector<int>& selected,
              const BarGrouping& grouping, const DifficultyPreset& preset, Mulberry32& rng, const Settings& settings,
              const PitchRanges* pitchRanges = nullptr);

  // The operations the pattern memory calls.
  void placeFresh(std::size_t listPos);
  // The swing reversed for a pattern replayed on the other parity (the movement's own flip).
  PatternItem flip(const PatternItem& item) const;
  bool fits(const std::vector<PatternItem>& items, const std::vector<int>& run) const;
  void replay(const std::vector<PatternItem>& items, const std::vector<int>& run);

  int upRowFor(int slot);
  Motif motifFor(int slot);
  double normalisedPitch(int slot) const;

  std::vector<Note>& notes() { return notes_; }
  HandState& hand(int h) { return hands_[h]; }
  int lastHand() const { return lastHand_; }

 private:
  struct Group {
    double pitchSum = 0;
    int pitchCount = 0;
    std::optional<int> upRow;
    std::optional<Motif> motif;
  };

  int groupKey(int slot) const;
  int swingRow(Parity p, int slot);
  bool accent(int slot) const;
  void placeDouble(std::size_t listPos);
  void placeSingle(std::size_t listPos);
  int lookAheadHand(std::size_t listPos, int j) const;
  // Whether the hand that played last plays again after a pause (one draw when it may).
  bool repeatsHand(std::size_t listPos);
  void placeSweep(int si, int j, Parity p, double H);
  // A single note's hand j and what both movements ask of it; a sweep note is placed at once
  // and gives none.
  struct Single {
    int si;
    double S, H, gap;
    Parity p;
    bool fast, big;
  };
  std::optional<Single> startSingle(std::size_t listPos, int j);
  // The natural movement's own placements (natural_placement.cpp).
  void placeDoubleNatural(std::size_t listPos);
  void placeSingleNatural(std::size_t listPos);
  int naturalHand(std::size_t listPos);
  int naturalRow(Parity p, int col, double lift, double jitter, bool big, const HandState& W) const;
  double lift(int slot, double H) const;
  // Moves hand j's next cut (its swing p) out of the cell it cut last and along a row and a
  // column at once, the way hands travel in human-made maps; vf is the variety's effect.
  void travel(int j, Parity p, CutDirection& dir, int& col, int& row, double vf);
  int sweepUpRow(int slot, int col, double H) const;
  // The side rules: whether hand W reaches for its outer column (draws for the lead layers).
  bool chooseOuter(int si, HandState& W, const HandState& O, bool fast, bool big, Motif motif, double H);

  const analysis::AnalysisRecord& a_;
  std::vector<BeatSlot>& slots_;
  const std::vector<int>& selected_;
  const BarGrouping& grouping_;
  const DifficultyPreset& preset_;
  Mulberry32& rng_;
  double variety_;
  Movement movement_;
  PitchRanges pitchRange_;
  std::map<int, Group> groups_;
  std::map<int, bool> sweepIsChain_;
  double bigHit_ = 9;
  HandState hands_[2];
  int lastHand_ = 1;
  std::vector<Note> notes_;
};

// Places the selected slots (time order) through the pattern memory; returns the notes.
// `pitchRanges`, when given, are sectionPitchRanges(a), measured once for every difficulty.
std::vector<Note> placeSaber(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots,
                             const std::vector<int>& selected, const BarGrouping& grouping,
                             const DifficultyPreset& preset, Mulberry32& rng, const Settings& settings,
                             const PitchRanges* pitchRanges = nullptr);

}  // namespace nw::generator
