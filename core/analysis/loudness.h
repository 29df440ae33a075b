// The loudness curve of a song that has no analysis (a level made elsewhere, opened for preview):
// what the timeline draws behind its notes.
#pragma once

#include <span>

#include "core/signal/frames.h"

namespace nw::analysis {

// Frames at the analysis frame rate over samples at `rate`: each frame the mean power of its
// samples in dB, shifted so that the loudest frame is 0 dB (silence at about -100 dB below the
// loudest). Empty for no samples or a rate too low for one sample a frame.
Series loudnessCurve(std::span<const float> samples, double rate);

}  // namespace nw::analysis
