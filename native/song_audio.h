// The song as it goes into the level package: decoded with FFmpeg at the file's own sample rate
// (above 48 kHz resampled to 48 kHz), as two planar float channels (a mono file's channel twice,
// more than two channels mixed down to two).
#pragma once

#include <string>
#include <vector>

namespace nw::native {

struct SongAudio {
  std::vector<float> left;
  std::vector<float> right;
  int sampleRate = 0;
  int sourceChannels = 0;
};

// Highest rate kept; a 30-minute song at 48 kHz holds about 0.7 GB of float samples.
inline constexpr int kMaxSongRate = 48000;

// Throws DecodeError (native/audio_decode.h) with the file's name and the reason.
SongAudio decodeSongAudio(const std::string& path);

}  // namespace nw::native
