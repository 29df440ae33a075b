/*
 * Turns planar float audio into the bytes of one Ogg Vorbis stream through an encoder made by the
 * caller's factory. The encoder is configured once, with a quality chosen from the total length
 * and a serial hashed from the samples; then silence and song pass through it in chunks, and
 * finalize comes last. Each returned view is copied before the next encoder call, and the copies
 * are joined at the end.
 */
#include "core/encode/ogg_encode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "core/signal/frames.h"

namespace nw::encode {

namespace {

constexpr double kBudgetMb = 13.5;

class Collector {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) chunks_.emplace_back(bytes.begin(), bytes.end());  // copied at once
  }
  Bytes join() const {
    std::size_t total = 0;
    for (const Bytes& c : chunks_) total += c.size();
    Bytes out;
    out.reserve(total);
    for (const Bytes& c : chunks_) out.insert(out.end(), c.begin(), c.end());
    return out;
  }

 private:
  std::vector<Bytes> chunks_;
};

}  // namespace

std::uint32_t oggSerial(std::uint64_t seed, std::span<const std::span<const float>> channels) {
  // FNV-1a over 32-bit words, then a final mix; a few milliseconds for a whole song.
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  const auto add = [&](std::uint64_t word) {
    h ^= word;
    h *= 0x100000001b3ull;
  };
  // Counts go in ahead of the samples, so the same values split differently between channels feed
  // the hash differently.
  add(channels.size());
  for (std::span<const float> ch : channels) {
    add(ch.size());
    for (float v : ch) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      add(bits);
    }
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h & 0x7FFFFFFF);
}

int chooseVorbisQuality(double seconds) {
  // 600 s gives 14.06 at level 6, over budget, and 11.72 at level 5, so 5 is returned. Level 6
  // holds below 576 s; from 1728 s on even level 0 fails.
  for (int q = 6; q >= 0; --q)
    if (seconds * kQualityRates[q] / 8 / 1024 < kBudgetMb) return q;
  return -1;
}

Bytes encodeOgg(const EncoderFactory& create, std::span<const std::span<const float>> channels, int sampleRate,
                double pad, const ProgressFn& progress, std::uint64_t seed) {
  if (channels.empty()) throw EncodeError("No audio channels to encode");
  if (sampleRate <= 0) throw EncodeError("Invalid sample rate " + std::to_string(sampleRate));
  // The negated comparison also refuses NaN.
  if (!(pad >= 0) || !std::isfinite(pad)) throw EncodeError("Invalid lead-in " + std::to_string(pad));
  std::unique_ptr<OggEncoder> enc = create ? create() : nullptr;
  if (!enc) throw EncodeError("Could not create the Ogg Vorbis encoder");

  const std::size_t n = std::min<std::size_t>(channels.size(), 2);
  const std::size_t length = channels[0].size();
  // A longer second channel passes; its extra samples are hashed but not encoded.
  for (std::size_t c = 1; c < n; ++c)
    if (channels[c].size() < length) throw EncodeError("The audio channels differ in length");
  const double d = static_cast<double>(length) / sampleRate + pad;
  enc->configure(static_cast<int>(n), sampleRate, chooseVorbisQuality(d), oggSerial(seed, channels.first(n)));

  Collector out;
  std::array<const float*, 2> ptrs{};

  const auto silence = static_cast<std::size_t>(signal::roundHalfUp(pad * sampleRate));
  if (silence > 0) {
    const std::vector<float> zeros(std::min(silence, kChunkSamples), 0.0f);
    // A 1.5 s pad at 44100 Hz is 66150 samples, sent as 32768, 32768 and 614.
    for (std::size_t done = 0; done < silence; done += kChunkSamples) {
      const std::size_t len = std::min(kChunkSamples, silence - done);
      for (std::size_t c = 0; c < n; ++c) ptrs[c] = zeros.data();
      out.add(enc->encode(std::span<const float* const>(ptrs.data(), n), len));
    }
  }

  for (std::size_t s = 0; s < length; s += kChunkSamples) {
    const std::size_t len = std::min(length, s + kChunkSamples) - s;
    for (std::size_t c = 0; c < n; ++c) ptrs[c] = channels[c].data() + s;
    out.add(enc->encode(std::span<const float* const>(ptrs.data(), n), len));
    // Reports the start of the chunk just encoded, so the first value is 0 and 1 is never reached.
    if ((s / kChunkSamples) % 16 == 0 && progress) progress(static_cast<double>(s) / static_cast<double>(length));
  }

  out.add(enc->finalize());
  return out.join();
}

}  // namespace nw::encode
