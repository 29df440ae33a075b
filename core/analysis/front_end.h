// Spectral front end and layer envelopes.
//
// Steps: one 2048-point FFT per 256-sample hop carries both channels (left in the real part,
// right in the imaginary part); the mid power goes through the 96-band mel bank, the
// centre-panned part (mid power times the cube of the channels' similarity) likewise, and the
// mid power per pitch class gives the chroma. A median-filter split (31 frames along time,
// 9 bands across) separates harmonic from percussive power. Each layer's onset envelope is the
// positive spectral flux of its log-compressed source over its bands, with the running mean
// removed, scaled so its 98th percentile is 1, capped at 2.5 and delayed by the layer's typical
// attack delay. Input: high-passed samples at 22050 Hz. Digital silence gives envelope 0 and
// `loud` -100 dB.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/analysis/record.h"
#include "core/signal/matrix.h"
#include "core/signal/tasks.h"

namespace nw::analysis {

using signal::Matrix;

// Reports (fraction of the stage done, 0..1); stage-relative, the driver maps it to the overall bar.
using StageProgress = std::function<void(double)>;

struct Spectrum {
  Matrix mel;     // nFrames x 96, mid power
  Matrix cmel;    // nFrames x 96, centre-panned mid power
  Matrix chroma;  // nFrames x 12
  int nFrames = 0;
  std::vector<float> centers;  // 96 band centres, Hz
  double width = 0;            // stereo width, 0 for identical channels
};

// right may be null: the left channel then stands for both.
Spectrum spectralFrontEnd(const Series& left, const Series* right, const StageProgress& progress = {},
                          const signal::TaskRunner& runner = {});

struct HarmonicPercussive {
  Matrix harm;
  Matrix perc;
};

HarmonicPercussive separateHarmonicPercussive(const Matrix& mel, const StageProgress& progress = {});

// A runner may cut the frames into runs that go side by side; the cells are the same.
Matrix logCompress(const Matrix& x, double peak, const signal::TaskRunner& runner = {});

Series bandFlux(const Matrix& logS, int firstBand, int endBand, int lag, int spread);

Series normalizeEnvelope(const Series& x);

// A layer's source of power and its half-open band range. The matrix lives in LayerFeatures.
struct LayerSource {
  const Matrix* matrix = nullptr;
  int b0 = 0;
  int b1 = 0;
};

// Everything the envelope and feature step makes; later stages read it.
// Not copyable: layerSrc points into its own matrices and into the harmonic/percussive split.
// The centre and side matrices exist only with a stereo split (otherwise both are the harmonic
// part itself). Of the log matrices only log mel is kept: the others are read only by the
// envelopes made here.
struct LayerFeatures {
  bool stereoSplit = false;
  double peak = 0;
  Matrix logMel;
  Matrix centreHarm, sideHarm;
  std::array<LayerSource, kLayerCount> layerSrc{};  // by Layer
  std::array<Series, kLayerCount> layerPow{};       // by Layer
  Envelopes envs;
  Series loud;
  Series timbre;  // nFrames x 12
  Series pitch;

  LayerFeatures() = default;
  LayerFeatures(const LayerFeatures&) = delete;
  LayerFeatures& operator=(const LayerFeatures&) = delete;
};

// Fills `out` from the spectrum and its harmonic/percussive split (which it keeps pointers to).
void computeLayerFeatures(const Spectrum& spec, const HarmonicPercussive& hp, LayerFeatures& out,
                          const signal::TaskRunner& runner = {});

// Delay of each envelope in seconds, by Env.
inline constexpr std::array<double, kEnvCount> envelopeDelays = {0.029, 0.028, 0.025, 0.017,
                                                                 0.018, 0.018, 0.018, 0.029};

}  // namespace nw::analysis
