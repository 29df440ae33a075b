// Audio file decoding for native programs: any format FFmpeg reads, rendered to two
// channels at 22050 Hz. FFmpeg's own error texts stay inside this adapter.
#pragma once

#include <stdexcept>
#include <string>

#include "core/signal/frames.h"

namespace nw::native {

struct DecodedAudio {
  Series left;
  Series right;
  int sourceChannels = 0;
  int sourceRate = 0;
};

// The reason names the file and what went wrong; the caller adds its own prefix.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Longest song accepted, so that a mislabelled hours-long stream cannot eat the machine's memory.
inline constexpr double kMaxSongSeconds = 30 * 60;

// Mono files give two equal channels; more than two channels are mixed down to two.
DecodedAudio decodeAudioFile(const std::string& path);

}  // namespace nw::native
