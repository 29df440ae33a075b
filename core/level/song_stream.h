// What a song file's first header says about its audio: the rate it is stored at and, for
// integer PCM, its sample size. The page has the platform decode at that rate, so every
// resampling is left to the core (the command line does the same after FFmpeg).
#pragma once

#include <cstdint>
#include <span>

namespace nw::level {

struct SongStream {
  int sampleRate = 0;  // 0: not known
  int pcmBits = 0;     // bits per sample of integer PCM (WAV, FLAC); 0 for other codings
};

// WAV (RIFF, RF64), FLAC (also after an ID3 tag), Ogg Vorbis and Opus, and MP3 (after an ID3
// tag); nothing known for any other container or for bytes too damaged to say. Never throws;
// reads no more than the headers.
SongStream songStream(std::span<const std::uint8_t> bytes);

}  // namespace nw::level
