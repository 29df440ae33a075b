// Chains and sweeps: the flourishes of the harder difficulties.
//
// Chains. On the sixteenth grid (four points per beat, beat + q x beat length / 4) each layer
// of the chain weights (snare 1, kick 0.9, vocals 1, melody 0.9, bass 0.7, hat 0.35) marks the
// sixteenths it clearly strikes:
//   strength = min(1.5, envelopePeak(env, t, 0.025 s) / 0.97 quantile of env),
//   on = strength >= 0.42 and the peak frame is the largest within floor(0.45 x P/4 x fps) frames.
// Maximal runs of 4 to 16 on sixteenths that end right before a beat, in a section that is not
// calm, with steady timbre (mean neighbour cosine >= 0.88), even strengths (cv <= 0.45) and a
// quiet lead-in (at most 4 on of the 8 before) score
//   weight x mean strength x sim x (1 - before / 8) x (1 + 0.15 min(L, 8)), x1.3 onto a downbeat.
// The best runs, at most max(1, round((0.4 + 1.4 variety) x minutes)), one per section, 8 s
// apart, replace the notes around them; the beat after a chain becomes an impact double.
// Only from rank 5 and only while a sixteenth (P/4) is at least 0.98 x max(0.085 s, 0.72 minGap).
//
// Sweeps. Every chain is a sweep (ids from 1001). Runs of at least 4 evenly spaced single notes
// (interval <= 1.3 sameHand, within 12 % of the first) in loud sections become sweeps (ids
// from 1) with probability 0.2 + 0.75 variety. Draws come from the note source: one direction
// per chain, then per eligible run one chance draw and, when taken, one direction draw.
#pragma once

#include <array>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/random.h"

namespace nw::generator {

// A run of on sixteenths in one layer that can become a chain.
struct ChainRun {
  int first = 0, last = 0;  // sixteenth grid indices, both included
  int length = 0;
  Layer layer = Layer::Snare;
  double t0 = 0, t1 = 0;  // times of the first and the last sixteenth
  int landing = -1;       // grid index of the sixteenth after the run
  double landingT = 0;
  int sec = -1;
  double score = 0;
};

// True when the difficulty can play sixteenths at this beat period: rank 5 or more and
// P / 4 >= 0.98 x max(0.085, 0.72 x minGap).
bool chainsPlayable(double beatPeriod, const DifficultyPreset& preset);

// The runs that qualify as chains, layer by layer in chain-weight order (not yet ranked).
// Empty when chains are off (variety < 0.15, rank < 5, no timbre, tempo too fast).
// `layerScale`, when given, is each layer's 0.97 envelope quantile over the song (as the scoring
// measures it once per record); otherwise it is measured here.
std::vector<ChainRun> findChainRuns(const analysis::AnalysisRecord& a, const DifficultyPreset& preset,
                                    const Settings& settings,
                                    const std::array<double, kLayerCount>* layerScale = nullptr);

// Clears chain marks, then lays the accepted runs over the selection (indices into `slots`,
// time order): members replace the notes around them, landings join as impact doubles.
void addChains(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
               const DifficultyPreset& preset, const Settings& settings,
               const std::array<double, kLayerCount>* layerScale = nullptr);

// Sets `sweep` on the selected slots: every chain, then runs of evenly spaced single notes.
void addSweeps(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
               const DifficultyPreset& preset, const Settings& settings, Mulberry32& noteRng);

// Column offset 0..2 of a sweep step, for layouts that walk the sweep across the grid.
int sweepColumn(const SweepInfo& sweep);

}  // namespace nw::generator
