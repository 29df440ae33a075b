// The encoding driver of the level's song: the lead-in silence, then the song, fed in chunks of
// 32768 samples per channel to an Ogg Vorbis encoder, at a quality that keeps the file near
// 13.5 MB (BeatSaver takes 15 MB per level, and the rest of the level needs room).
//
// The encoder itself sits behind `OggEncoder`: libvorbis natively, a compiled module in the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace nw::encode {

using Bytes = std::vector<std::uint8_t>;

// A refused configuration, an encoder that cannot be made or reports an error.
struct EncodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One Ogg Vorbis stream. Returned byte views are valid only until the next call.
class OggEncoder {
 public:
  virtual ~OggEncoder() = default;
  // channels 1 or 2, vbrQuality -1 to 10; throws EncodeError on a value it refuses. `serial`
  // is the Ogg stream's serial number.
  virtual void configure(int channels, int sampleRate, int vbrQuality, std::uint32_t serial) = 0;
  // One planar chunk: one array per configured channel, all `samples` long.
  virtual std::span<const std::uint8_t> encode(std::span<const float* const> channels, std::size_t samples) = 0;
  // Ends the stream and gives its last pages.
  virtual std::span<const std::uint8_t> finalize() = 0;
};

using EncoderFactory = std::function<std::unique_ptr<OggEncoder>()>;
using ProgressFn = std::function<void(double p)>;

inline constexpr std::size_t kChunkSamples = 32768;

// Bit rate assumed for quality levels 6 down to 0, kbit/s.
inline constexpr int kQualityRates[7] = {64, 80, 96, 112, 128, 160, 192};  // index = level

// The highest level from 6 down to 0 whose estimated size is below 13.5 MB; -1 when none is.
int chooseVorbisQuality(double seconds);

// The stream's serial number: a hash of the seed and the samples, so that the same song and
// seed give the same bytes (a serial is only needed to tell streams apart). 31 bits.
std::uint32_t oggSerial(std::uint64_t seed, std::span<const std::span<const float>> channels);

// `pad` seconds of silence, then the channels (at most the first two are used; all as long as
// the first). Progress s / L after each song chunk whose index is a multiple of 16.
Bytes encodeOgg(const EncoderFactory& create, std::span<const std::span<const float>> channels, int sampleRate,
                double pad, const ProgressFn& progress = {}, std::uint64_t seed = 0);

}  // namespace nw::encode
