#include "core/generator/saber_placement.h"

#include <algorithm>
#include <cmath>

#include "core/generator/measures.h"
#include "core/generator/rules.h"
#include "core/signal/stats.h"

namespace nw::generator {

using signal::clamp;

namespace {

// The tuned numbers of the placement, with why each is what it is. Times are seconds, chances are
// the share of draws below which the rule fires.

// Notes of one hand closer than this cannot jump: at most one column (and row) of travel.
constexpr double kReachWindow = 0.4;
// Hits at or above this quantile of the difficulty's notes count as big: they reach wide and high.
constexpr double kBigHitQuantile = 0.88;
// A section's pitch range: its low and high quantiles, so a few extreme frames do not squash it.
constexpr double kPitchLowQuantile = 0.1;
constexpr double kPitchHighQuantile = 0.9;
// A group's up-row from its mean normalised pitch: high above the first, middle above the second.
constexpr double kHighPitch = 0.58;
constexpr double kMiddlePitch = 0.38;
// Mean pitch of a group that has no notes yet: lands on the middle row.
constexpr double kNoPitch = 0.4;
// Per unit of variety: rotating a group's up-row, raising one up-swing a row.
constexpr double kRotateRowChance = 0.3;
constexpr double kRaiseRowChance = 0.15;
// Guard against a zero divisor when variety is tiny or a section's pitch is flat.
constexpr double kMotifEpsilon = 1e-9;
constexpr double kPitchEpsilon = 1e-6;
// The opening of a section that is not calm is an accent.
constexpr double kAccentWindow = 0.6;
// Double layouts: split on accents (more with variety), mirror most of the rest, else offset.
constexpr double kSplitBase = 0.5;
constexpr double kLayoutPerVariety = 0.4;
constexpr double kDoubleOuterChance = 0.65;
// An outer note of a double, or a lone outer note, sometimes cuts on the diagonal.
constexpr double kDoubleDiagonalChance = 0.2;
constexpr double kOuterDiagonalChance = 0.08;
// A single note's cut follows the hand's travel: more often the farther it travels.
constexpr double kFarTravelDiagonalChance = 0.55;
constexpr double kNearTravelDiagonalChance = 0.2;
// Looking ahead for a double: within this many list places and seconds.
constexpr std::size_t kDoubleLookAheadSlots = 4;
constexpr double kDoubleLookAhead = 1.6;
// The other hand takes over for a double only when it has rested this share of sameHand.
constexpr double kTakeOverRest = 0.9;
// The same hand plays again only after a pause (shares of sameHand) and then now and then.
constexpr double kRepeatAfterPrevious = 1.6;
constexpr double kRepeatAfterOwn = 2.2;
constexpr double kRepeatChance = 0.18;
// A hand coming back sooner than this share of sameHand is fast: it stays near where it was.
constexpr double kFastShare = 1.25;
// Crossovers need room: the hand's own gap, the other hand's rest, the next two notes' distance.
constexpr double kCrossGap = 0.45;
constexpr double kCrossOtherRest = 0.3;
constexpr double kCrossNext = 0.3;
constexpr double kCrossAfterNext = 0.5;
constexpr double kCrossChance = 0.35;
// Which side a leading layer reaches for: snare and hats wide, kick and bass narrow.
constexpr double kHighLayerOuterChance = 0.7;
constexpr double kLowLayerOuterChance = 0.35;
constexpr double kEvenChance = 0.5;
// A pitch jump larger than this moves the hand to its other side.
constexpr double kPitchJump = 0.12;
// Two hands close together: the same swing shares its row; opposite rows two apart meet at 1.
constexpr double kShareRowWindow = 0.6;
constexpr double kMeetRowWindow = 0.45;
// Below this rank (Normal) natural sweeps cut straight.
constexpr int kStraightSweepBelowRank = 3;
// Below this rank (Hard) the natural movement replays no bar figures.
constexpr int kFreshBelowRank = 5;
// A sweep's up swing rises off the bottom row (natural movement) only with this much time.
constexpr double kSweepRise = 0.3;

bool outerCol(int col) { return col == 0 || col == 3; }
CutDirection straightCut(Parity p) { return p == Parity::Down ? CutDirection::Down : CutDirection::Up; }
int sideCol(int hand, bool outer) { return hand == 0 ? (outer ? 0 : 1) : (outer ? 3 : 2); }

}  // namespace

Parity nextParity(const HandState& hand, double t) {
  if (t - hand.t > kArmResetRest) return Parity::Down;
  return hand.par == Parity::Down ? Parity::Up : Parity::Down;
}

CutDirection diagonalFor(int hand, Parity par, bool out) {
  const bool leansLeft = (hand == 0) == out;
  if (par == Parity::Down) return leansLeft ? CutDirection::DownLeft : CutDirection::DownRight;
  return leansLeft ? CutDirection::UpLeft : CutDirection::UpRight;
}

Note emitNote(HandState& w, double t, int col, int row, CutDirection dir, Parity par, int hand,
              std::optional<double> pitch, int slot) {
  if (w.used() && t - w.t < kReachWindow) {
    col = std::clamp(col, w.col - 1, w.col + 1);
    if (!rowMoveFollowsSwing(w.row, row, par, t - w.t)) row = std::clamp(row, w.row - 1, w.row + 1);
    if (row == 1 && (col == 1 || col == 2)) row = w.row == 2 ? 2 : 0;
  }
  w.t = t;
  w.par = par;
  w.col = col;
  w.row = row;
  if (pitch) w.pitch = *pitch;
  w.innerRun = outerCol(col) ? 0 : w.innerRun + 1;
  w.dir = dir;
  Note n;
  n.t = t;
  n.col = col;
  n.row = row;
  n.dir = dir;
  n.hand = hand;
  n.slot = slot;
  n.par = par;
  return n;
}

SaberPlacer::SaberPlacer(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots,
                         const std::vector<int>& selected, const BarGrouping& grouping, const DifficultyPreset& preset,
                         Mulberry32& rng, const Settings& settings, const PitchRanges* pitchRanges)
    : a_(a),
      slots_(slots),
      selected_(selected),
      grouping_(grouping),
      preset_(preset),
      rng_(rng),
      variety_(settings.variety),
      movement_(settings.movement) {
  hands_[0].h = 0;
  hands_[1].h = 1;
  pitchRange_ = pitchRanges ? *pitchRanges : sectionPitchRanges(a);
  std::vector<double> hits;
  for (int si : selected) {
    Group& g = groups_[groupKey(si)];
    g.pitchSum += normalisedPitch(si);
    ++g.pitchCount;
    hits.push_back(slots[si].hit);
  }
  if (!hits.empty()) {
    std::sort(hits.begin(), hits.end());
    bigHit_ = hits[static_cast<std::size_t>(std::floor(kBigHitQuantile * static_cast<double>(hits.size())))];
  }
}

int SaberPlacer::groupKey(int slot) const {
  const BeatSlot& s = slots_[slot];
  const int inSec = s.bar >= 0 ? grouping_.bars[s.bar].inSec : 0;
  return s.sec * 1000 + inSec / 2;
}

double SaberPlacer::normalisedPitch(int slot) const {
  const BeatSlot& s = slots_[slot];
  if (a_.pitch.empty()) return 0;
  const double last = static_cast<double>(a_.pitch.size()) - 1;
  const double p = a_.pitch[static_cast<std::size_t>(clamp(signal::roundHalfUp(s.t * kFps), 0, last))];
  if (s.sec < 0) return p;
  const auto [lo, hi] = pitchRange_[s.sec];
  return clamp((p - lo) / (hi - lo + kPitchEpsilon), 0, 1);
}

int SaberPlacer::upRowFor(int slot) {
  Group& g = groups_[groupKey(slot)];
  if (!g.upRow) {
    const double mean = g.pitchCount > 0 ? g.pitchSum / g.pitchCount : kNoPitch;
    int row = mean > kHighPitch ? 2 : (mean > kMiddlePitch ? 1 : 0);
    if (variety_ > 0 && rng_.next() < kRotateRowChance * variety_) row = (row + 1) % 3;
    g.upRow = row;
  }
  const int row = *g.upRow;
  const BeatSlot& s = slots_[slot];
  const bool oddBar = s.bar >= 0 && grouping_.bars[s.bar].inSec % 2 == 1;
  if (oddBar && motifFor(slot) == Motif::UpDown) return row == 2 ? 1 : 2;
  return row;
}

Motif SaberPlacer::motifFor(int slot) {
  if (slots_[slot].bar < 0 || variety_ <= 0) return Motif::Free;
  Group& g = groups_[groupKey(slot)];
  if (!g.motif) {
    const double H = rng_.next();
    if (H < 1 - variety_) {
      g.motif = Motif::Free;
    } else {
      const auto k = static_cast<long>(std::floor((H - (1 - variety_)) / (variety_ / 6 + kMotifEpsilon)));
      g.motif = kMotifTable[((k % 6) + 6) % 6];
    }
  }
  return *g.motif;
}

int SaberPlacer::swingRow(Parity p, int slot) { return p == Parity::Down ? 0 : upRowFor(slot); }

bool SaberPlacer::accent(int slot) const {
  const BeatSlot& s = slots_[slot];
  if (s.impact || s.chainLand != 0) return true;
  if (s.sec < 0) return false;
  const analysis::Section& sec = a_.sections[s.sec];
  return s.t - sec.start < kAccentWindow && sec.level != SectionLevel::Calm;
}

void SaberPlacer::placeFresh(std::size_t listPos) {
  if (movement_ == Movement::Natural) {
    if (slots_[selected_[listPos]].isDouble) {
      placeDoubleNatural(listPos);
    } else {
      placeSingleNatural(listPos);
    }
    return;
  }
  if (slots_[selected_[listPos]].isDouble) {
    placeDouble(listPos);
  } else {
    placeSingle(listPos);
  }
}

void SaberPlacer::placeDouble(std::size_t listPos) {
  const int si = selected_[listPos];
  BeatSlot& slot = slots_[si];
  const double S = slot.t;
  const Parity pa = nextParity(hands_[0], S);
  if (pa != nextParity(hands_[1], S)) {
    slot.isDouble = false;
    placeSingle(listPos);
    return;
  }
  const Parity p = pa;
  const int row = swingRow(p, si);
  enum { Split, Mirror, Offset } layout;
  const double r1 = rng_.next();
  if (accent(si) && r1 < kSplitBase + kLayoutPerVariety * variety_) {
    layout = Split;
  } else if (r1 < 1 - kLayoutPerVariety * variety_) {
    layout = Mirror;
  } else {
    layout = Offset;
  }
  const bool outer = rng_.next() < kDoubleOuterChance;
  const int highHand = rng_.next() < kEvenChance ? 0 : 1;
  const int outerHand = rng_.next() < kEvenChance ? 0 : 1;
  std::size_t idx[2];
  for (int h = 0; h < 2; ++h) {
    bool o = outer;
    int rw = row;
    if (layout == Split && p == Parity::Up) {
      o = true;
      rw = h == highHand ? 2 : 0;
    }
    if (layout == Offset) o = h == outerHand;
    if (rw == 1) o = true;
    CutDirection dir = straightCut(p);
    if (o && rng_.next() < kDoubleDiagonalChance) dir = diagonalFor(h, p, true);
    idx[h] = notes_.size();
    notes_.push_back(emitNote(hands_[h], S, sideCol(h, o), rw, dir, p, h, std::nullopt, si));
  }
  Note& left = notes_[idx[0]];
  Note& right = notes_[idx[1]];
  if (left.col >= right.col) {
    left.col = std::min(left.col, 1);
    right.col = std::max(right.col, 2);
    hands_[0].col = left.col;
    hands_[1].col = right.col;
  }
  lastHand_ = 0;
}

// Which starting hand lets an upcoming double find both hands on the same swing.
int SaberPlacer::lookAheadHand(std::size_t listPos, int j) const {
  std::size_t dbl = 0;
  for (std::size_t k = listPos + 1; k <= listPos + kDoubleLookAheadSlots && k < selected_.size(); ++k) {
    if (slots_[selected_[k]].isDouble) {
      dbl = k;
      break;
    }
  }
  const double S = slots_[selected_[listPos]].t;
  if (dbl == 0 || slots_[selected_[dbl]].t - S >= kDoubleLookAhead) return j;
  auto good = [&](int startHand) {
    double t[2] = {hands_[0].t, hands_[1].t};
    Parity par[2] = {hands_[0].par, hands_[1].par};
    for (std::size_t k = listPos; k < dbl; ++k) {
      const int h = (k - listPos) % 2 == 0 ? startHand : 1 - startHand;
      const double tk = slots_[selected_[k]].t;
      par[h] = tk - t[h] > kArmResetRest ? Parity::Down : oppositeParity(par[h]);
      t[h] = tk;
    }
    const double td = slots_[selected_[dbl]].t;
    auto next = [&](int h) { return td - t[h] > kArmResetRest ? Parity::Down : oppositeParity(par[h]); };
    return next(0) == next(1);
  };
  if (!good(j) && good(1 - j) && S - hands_[1 - j].t >= kTakeOverRest * preset_.sameHand) return 1 - j;
  return j;
}

std::optional<SaberPlacer::Single> SaberPlacer::startSingle(std::size_t listPos, int j) {
  Single s;
  s.si = selected_[listPos];
  const BeatSlot& slot = slots_[s.si];
  s.S = slot.t;
  s.H = normalisedPitch(s.si);
  s.gap = s.S - hands_[j].t;
  s.p = nextParity(hands_[j], s.S);
  s.fast = s.gap < kFastShare * preset_.sameHand;
  s.big = !s.fast && slot.hit >= bigHit_;
  if (slot.sweep) {
    placeSweep(s.si, j, s.p, s.H);
    return std::nullopt;
  }
  return s;
}

void SaberPlacer::placeSingle(std::size_t listPos) {
  int j = repeatsHand(listPos) ? lastHand_ : 1 - lastHand_;
  j = lookAheadHand(listPos, j);
  const std::optional<Single> single = startSingle(listPos, j);
  if (!single) return;
  const auto [si, S, H, gap, p, fast, big] = *single;
  BeatSlot& slot = slots_[si];
  HandState& W = hands_[j];
  HandState& O = hands_[1 - j];

  const Motif motif = motifFor(si);
  const analysis::Section* sec = slot.sec >= 0 ? &a_.sections[slot.sec] : nullptr;
  const bool calm = sec && sec->level == SectionLevel::Calm;

  const bool crossRoom = !fast && !big && variety_ > 0 && !calm && W.used() && gap >= kCrossGap &&
                         (outerCol(O.col) || !O.used()) && S - O.t >= kCrossOtherRest &&
                         (listPos + 1 >= selected_.size() || slots_[selected_[listPos + 1]].t - S >= kCrossNext) &&
                         (listPos + 2 >= selected_.size() || slots_[selected_[listPos + 2]].t - S >= kCrossAfterNext);
  if (crossRoom && rng_.next() < kCrossChance * variety_) {
    int row = swingRow(p, si);
    if (row == 1) row = 2;
    if (outerCol(O.col)) {
      O.forceOuter = true;
      notes_.push_back(emitNote(W, S, j == 0 ? 2 : 1, row, diagonalFor(j, p, false), p, j, H, si));
      slot.cross = true;
      lastHand_ = j;
      return;
    }
  }

  int col = sideCol(j, chooseOuter(si, W, O, fast, big, motif, H));

  int row = swingRow(p, si);
  if (p == Parity::Up) {
    if (big) {
      row = 2;
    } else if (!fast && variety_ > 0 && rng_.next() < kRaiseRowChance * variety_) {
      row = row == 2 ? 1 : row + 1;
    }
    if (fast) row = std::min(row, 1);
  }
  const bool acc = accent(si);
  if (O.used() && S - O.t < kShareRowWindow && O.par == p && !acc) {
    row = O.row;
  } else if (p == Parity::Up && O.used() && S - O.t < kMeetRowWindow && std::abs(row - O.row) == 2 && !acc && !big) {
    row = 1;
  }
  row = std::clamp(row, 0, 2);
  if (row == 1) col = sideCol(j, true);

  CutDirection dir = straightCut(p);
  bool diagonal = false;
  if (!fast && W.used() && col != W.col) {
    const double chance = std::abs(col - W.col) >= 2 ? kFarTravelDiagonalChance : kNearTravelDiagonalChance;
    if (rng_.next() < chance) {
      dir = diagonalFor(j, p, outerCol(col));
      diagonal = true;
    }
  }
  if (!diagonal && outerCol(col) && rng_.next() < kOuterDiagonalChance) dir = diagonalFor(j, p, true);

  notes_.push_back(emitNote(W, S, col, row, dir, p, j, H, si));
  lastHand_ = j;
}

bool SaberPlacer::repeatsHand(std::size_t listPos) {
  const double S = slots_[selected_[listPos]].t;
  const double prev = listPos > 0 ? slots_[selected_[listPos - 1]].t : -9;
  const double sameHand = preset_.sameHand;
  return S - prev >= kRepeatAfterPrevious * sameHand && S - hands_[lastHand_].t >= kRepeatAfterOwn * sameHand &&
         rng_.next() < kRepeatChance;
}

void SaberPlacer::placeSweep(int si, int j, Parity p, double H) {
  const SweepInfo& sw = *slots_[si].sweep;
  auto kind = sweepIsChain_.find(sw.id);
  if (kind == sweepIsChain_.end()) kind = sweepIsChain_.emplace(sw.id, sw.chain).first;
  int col;
  CutDirection dir;
  if (!kind->second) {
    const int u = ((sw.i / 2) % 2) ^ (sw.dir < 0 ? 1 : 0);
    col = j == 0 ? u : u + 2;
    // Cut towards where the sweep goes next.
    if (p == Parity::Down) {
      dir = u == 0 ? CutDirection::DownRight : CutDirection::DownLeft;
    } else {
      dir = u == 0 ? CutDirection::UpRight : CutDirection::UpLeft;
    }
  } else {
    col = j == 0 ? 1 : 2;
    dir = straightCut(p);
  }
  // A natural Easy sweeps with straight cuts: a beginner reads the side-to-side walk, not the slant.
  if (movement_ == Movement::Natural && preset_.rank < kStraightSweepBelowRank) dir = straightCut(p);
  // The natural movement lets an up swing of a sweep end high when the hand has the time.
  int row = 0;
  if (movement_ == Movement::Natural && p == Parity::Up && slots_[si].t - hands_[j].t >= kSweepRise)
    row = sweepUpRow(si, col, H);
  notes_.push_back(emitNote(hands_[j], slots_[si].t, col, row, dir, p, j, H, si));
  lastHand_ = j;
}

bool SaberPlacer::chooseOuter(int si, HandState& W, const HandState& O, bool fast, bool big, Motif motif, double H) {
  const BeatSlot& slot = slots_[si];
  if (W.forceOuter) {
    W.forceOuter = false;
    return true;
  }
  if (fast && W.used()) return outerCol(W.col) || (W.innerRun >= 2 && !outerCol(O.col));
  if (big || motif == Motif::Wide) return true;
  if (motif == Motif::Narrow) return false;
  if (motif == Motif::Wave) return !W.used() || !outerCol(W.col);
  if (motif == Motif::Accordion) return slot.barBeat < a_.meter / 2.0;
  if (slot.lead == Layer::Snare || slot.lead == Layer::Hat) return rng_.next() < kHighLayerOuterChance;
  if (slot.lead == Layer::Kick || slot.lead == Layer::Bass) return rng_.next() < kLowLayerOuterChance;
  if (W.used() && std::fabs(H - W.pitch) > kPitchJump) return !outerCol(W.col);
  return rng_.next() < kEvenChance;
}

bool SaberPlacer::fits(const std::vector<PatternItem>& items, const std::vector<int>& run) const {
  HandState copy[2] = {hands_[0], hands_[1]};
  for (const PatternItem& it : items) {
    if (it.i < 0 || it.i >= static_cast<int>(run.size())) return false;
    const double t = slots_[run[it.i]].t;
    if (nextParity(copy[it.hand], t) != it.par) return false;
    copy[it.hand].t = t;
    copy[it.hand].par = it.par;
  }
  return true;
}

void SaberPlacer::replay(const std::vector<PatternItem>& items, const std::vector<int>& run) {
  std::vector<int> uses(run.size(), 0);
  for (const PatternItem& it : items) {
    const int si = run[it.i];
    int row = it.row;
    // A replayed down swing starts on the top row only where the hand's up swing ended there.
    if (movement_ == Movement::Natural && it.par == Parity::Down && row == 2 && hands_[it.hand].row != 2) row = 0;
    notes_.push_back(
        emitNote(hands_[it.hand], slots_[si].t, it.col, row, it.dir, it.par, it.hand, normalisedPitch(si), si));
    lastHand_ = it.hand;
    ++uses[it.i];
  }
  for (std::size_t k = 0; k < run.size(); ++k) {
    slots_[run[k]].isDouble = uses[k] == 2;
    slots_[run[k]].replayed = true;
  }
}

PitchRanges sectionPitchRanges(const analysis::AnalysisRecord& a) {
  PitchRanges ranges;
  const long n = static_cast<long>(a.pitch.size());
  for (const analysis::Section& s : a.sections) {
    const long from = floorFrame(s.start);
    const long to = std::max(from + 2, std::min(n, ceilFrame(s.end)));
    ranges.emplace_back(quantileOfRange(a.pitch, from, to, kPitchLowQuantile),
                        quantileOfRange(a.pitch, from, to, kPitchHighQuantile));
  }
  return ranges;
}

std::vector<Note> placeSaber(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots,
                             const std::vector<int>& selected, const BarGrouping& grouping,
                             const DifficultyPreset& preset, Mulberry32& rng, const Settings& settings,
                             const PitchRanges* pitchRanges) {
  SaberPlacer placer(a, slots, selected, grouping, preset, rng, settings, pitchRanges);
  LayoutOps ops;
  ops.placeFresh = [&](std::size_t pos) { placer.placeFresh(pos); };
  ops.fits = [&](const std::vector<PatternItem>& items, const std::vector<int>& run) {
    return placer.fits(items, run);
  };
  ops.replay = [&](const std::vector<PatternItem>& items, const std::vector<int>& run) { placer.replay(items, run); };
  if (settings.movement == Movement::Natural) ops.flip = [&](const PatternItem& item) { return placer.flip(item); };
  // Beginners' natural maps are placed afresh bar by bar: with one or two notes a bar, a replayed
  // figure makes the whole map one loop.
  Settings memory = settings;
  if (settings.movement == Movement::Natural && preset.rank < kFreshBelowRank) memory.patternMemory = false;
  replayPatterns(slots, grouping, selected, placer.notes(), ops, memory);
  return std::move(placer.notes());
}

}  // namespace nw::generator
