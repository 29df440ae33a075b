// Audio file decoding for native programs: any format FFmpeg reads, rendered to two planar
// float channels at a chosen rate (the analysis' 22050 Hz, or the file's own rate for the level
// package). FFmpeg's own error texts stay inside this adapter.
#pragma once

#include <stdexcept>
#include <string>

#include "core/signal/frames.h"

namespace nw::native {

struct DecodedAudio {
  Series left;
  Series right;        // as long as left; a mono file's channel again
  int sampleRate = 0;  // rate of left and right
  int sourceChannels = 0;
  int sourceRate = 0;
};

// The reason names the file and what went wrong; the caller adds its own prefix.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Longest song accepted, so that a mislabelled hours-long stream cannot eat the machine's memory.
inline constexpr double kMaxSongSeconds = 30 * 60;

// The rate the analysis reads.
inline constexpr int kAnalysisRate = 22050;
// Asks decodeAudioFile for the file's own rate.
inline constexpr int kSourceRate = 0;
// Highest rate kept at the file's own rate; a 30-minute song at 48 kHz holds about 0.7 GB of
// float samples.
inline constexpr int kMaxSongRate = 48000;

// Decodes the whole file at `outRate` Hz (kSourceRate: the file's own rate, above kMaxSongRate
// resampled to kMaxSongRate). FFmpeg decodes at the file's rate; another rate comes from the
// core's resampler (resampleAudio). Mono files give two equal channels; more than two channels are
// mixed down to two. The stream may change its channel layout or rate midway (chained Ogg
// files, MP3s with mono frames); the output keeps one rate and two channels throughout.
// Refuses anything but a regular file (a FIFO or a device would block or never end).
DecodedAudio decodeAudioFile(const std::string& path, int outRate = kAnalysisRate);

// The same channels at another rate, through the core's resampler.
DecodedAudio resampleAudio(const DecodedAudio& audio, int outRate);

// Throws DecodeError unless `path` names a regular, non-empty file.
void requireSongFile(const std::string& path);

}  // namespace nw::native
