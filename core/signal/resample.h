// Band-limited resampling between two whole sample rates, the one way every front door brings a
// song to the analysis rate: the command line after FFmpeg's decoding and the page after the web
// platform's, so the same samples at the file's rate give the same analysis samples everywhere.
//
// Steps: the rate ratio is reduced to L/M; output sample k sits at input position k·M/L, whose
// whole part picks the input window and whose remainder (k·M mod L) picks one of L precomputed
// phases of a Kaiser-windowed sinc (beta 9, 16 zero crossings each side, cut off at 97% of the
// lower rate's Nyquist frequency). Each phase is scaled to sum to 1, so a constant passes
// unchanged. Inputs before the first and after the last sample count as silence. The output
// holds ceil(n·L/M) samples, the input's duration at the new rate rounded up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "core/signal/frames.h"

namespace nw::signal {

// Rates the resampler takes: what audio files carry, with room on both sides.
inline constexpr int kMinResampleRate = 1000;
inline constexpr int kMaxResampleRate = 768000;

// One channel, fed in pieces of any size: the output does not depend on how the input was cut.
class Resampler {
 public:
  // Throws std::invalid_argument for a rate outside kMinResampleRate..kMaxResampleRate.
  Resampler(int fromRate, int toRate);

  // Appends to `out` every output sample the input so far completes.
  void push(std::span<const float> in, Series& out);
  // Ends the input and appends the remaining output samples.
  void finish(Series& out);

  int fromRate() const { return fromRate_; }
  int toRate() const { return toRate_; }

 private:
  void produce(Series& out, bool ending);

  int fromRate_, toRate_;
  std::int64_t up_, down_;  // L and M
  int half_;                // input samples each side of an output's position
  int taps_;                // 2·half_, rounded up to a multiple of 8
  Series phases_;           // up_ rows of taps_ coefficients
  Series window_;           // input from sample `windowStart_` on (negative: leading silence)
  std::int64_t windowStart_ = 0;
  std::int64_t inputCount_ = 0;
  std::int64_t next_ = 0;  // index of the next output sample
};

// The whole channel at once; the same samples as feeding it in pieces.
Series resample(std::span<const float> in, int fromRate, int toRate);

// The samples of a 16-bit file as FFmpeg gives them, k / 32768, whichever scale the platform's
// decoder used: some divide positive values by 32767 instead, which would move every positive
// sample by up to one part in 32768 and the analysis with it. A channel whose samples are all
// multiples of 1/32768 stays as it is.
void snapToPcm16(std::span<float> samples);

}  // namespace nw::signal
