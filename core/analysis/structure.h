// Act, meter, downbeats, bars and song sections.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/record.h"
#include "core/signal/matrix.h"

namespace nw::analysis {

// What the structure stage reads besides the record's own fields
// (beatTimes, beatPeriod, duration, nFrames, loud, envs).
struct StructureInputs {
  const signal::Matrix* chroma = nullptr;  // nFrames x 12
  const signal::Matrix* logMel = nullptr;  // nFrames x 96
  const std::vector<float>* centers = nullptr;
  const std::array<Series, kLayerCount>* layerPow = nullptr;  // by Layer
};

// Sets actStart and actEnd from rec.loud.
void computeAct(AnalysisRecord& rec);

// Sets meter, downPhase and bars. requestedMeter: nullopt to detect. A requested meter of 2 or
// more becomes the record's meter; 3 takes the three-beat phase, any other value the four-beat
// phase (reduced below the meter). A requested value below 2 cannot make bars and counts as 4.
void computeMeterAndBars(AnalysisRecord& rec, const StructureInputs& in, std::optional<int> requestedMeter);

// Sets sections and preview.
void computeSections(AnalysisRecord& rec, const StructureInputs& in);

// --- The steps, exposed for tests ---

using Chroma12 = std::array<double, 12>;

// Sum of the chroma of frames floor(t0 · rate) .. ceil(t1 · rate) (excluded), clipped to the
// matrix, scaled to unit length (all zeros when the sum is zero).
Chroma12 chromaProfile(const signal::Matrix& chroma, double t0, double t1);

// How much beat `beat` sounds like a downbeat: kick and hit peaks plus the harmonic change.
double downbeatEvidence(const AnalysisRecord& rec, const signal::Matrix& chroma, std::size_t beat);

struct BarPhase {
  int phase = 0;
  double contrast = 0;
};

// The phase (0..meter-1) whose beats inside [actStart, actEnd] stand out most from the others.
BarPhase bestBarPhase(const std::vector<double>& evidence, const std::vector<double>& beatTimes, int meter,
                      double actStart, double actEnd);

// What marks a beat as the start of a bar, one value per beat, each cue on its own scale.
struct DownbeatCues {
  std::vector<double> accent;    // downbeatEvidence: kick, hit and harmonic change
  std::vector<double> backbeat;  // the snare strikes on the next beat rather than on this one
  std::vector<double> crash;     // bright ringing that starts on the beat (a crash or cymbal)
  std::vector<double> bass;      // the low band's spectrum changes shape (a new bass note)
  std::vector<double> change;    // the music changes bar against bar (a section boundary)
  std::vector<double> entry;     // the first strong onset after silence
  std::vector<double> lowOnset;  // the bass layer strikes a note (the "oom" of a waltz)
};

// The cues of every beat of the record for bars of `meter` beats.
DownbeatCues downbeatCues(const AnalysisRecord& rec, const StructureInputs& in, int meter);

// Mean evidence of the in-act beats of one phase less that of the others.
double phaseContrast(const std::vector<double>& evidence, const std::vector<double>& beatTimes, int meter, int phase,
                     double actStart, double actEnd);

// Each phase's contrast in units of the cue's spread over the in-act beats (0 for a flat cue).
std::vector<double> cuePhaseScores(const std::vector<double>& cue, const std::vector<double>& beatTimes, int meter,
                                   double actStart, double actEnd);

// The bar phase (0..meter-1) the weighted cues agree on most (the lowest phase of equals).
int bestDownbeatPhase(const DownbeatCues& cues, const std::vector<double>& beatTimes, int meter, double actStart,
                      double actEnd);

// 3 when the three-beat contrast clearly beats the four-beat one (by 1.35 times and above 0.05), else 4.
int meterFromContrasts(double contrast3, double contrast4);

inline constexpr int kBarFeatureCount = 29;
using BarFeatures = std::array<double, kBarFeatureCount>;

// Band levels, chroma, drum and melody activity and loudness of one bar.
BarFeatures barFeatures(const AnalysisRecord& rec, const StructureInputs& in, const Bar& bar);

// Foote novelty along the diagonal of a bars x bars similarity matrix (row-major).
std::vector<double> noveltyCurve(const std::vector<double>& similarity, int bars);

// Section boundaries from the novelty curve: 0, the accepted bars in increasing order, and the
// number of bars. actBar: the first bar that ends after actStart.
std::vector<int> sectionBoundaries(const std::vector<double>& novelty, int actBar, int meter, double beatPeriod);

// The n-th new label (0-based): "A" .. "Z", then "A" again.
std::string labelLetter(int n);

// Labels for sections described by their mean feature vectors: a section repeats the label of
// the first earlier section whose vector has cosine similarity above 0.85, else takes a new one.
std::vector<std::string> sectionLabels(const std::vector<std::vector<double>>& vectors);

// Peak from 0.82, high from 0.64, mid from 0.42, else calm.
SectionLevel levelOf(double intensity);

// Sets intensity, level, buildup and drop from each section's loud, drums, hats and times.
void rateSections(std::vector<Section>& sections);

}  // namespace nw::analysis
