#include "core/signal/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>

namespace nw::signal {

namespace {

constexpr double kCutoff = 0.97;     // of the lower rate's Nyquist frequency
constexpr int kZeroCrossings = 16;   // of the sinc, each side
constexpr double kKaiserBeta = 9.0;  // about 90 dB of stop-band attenuation
constexpr double kPi = 3.14159265358979323846;

// Four floats in one vector register (SSE natively, SIMD128 in WebAssembly); GCC and Clang both
// read this form, and each lane's arithmetic is plain IEEE float.
typedef float Lanes __attribute__((vector_size(16)));
inline Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Zeroth-order modified Bessel function of the first kind, by its power series.
double besselI0(double x) {
  double sum = 1, term = 1;
  const double q = x * x / 4;
  for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

}  // namespace

Resampler::Resampler(int fromRate, int toRate) : fromRate_(fromRate), toRate_(toRate) {
  for (int r : {fromRate, toRate})
    if (r < kMinResampleRate || r > kMaxResampleRate)
      throw std::invalid_argument("Cannot resample audio at " + std::to_string(r) + " Hz");
  const std::int64_t g = std::gcd(fromRate, toRate);
  up_ = toRate / g;
  down_ = fromRate / g;
  // The cut-off relative to the input's Nyquist frequency; downsampling narrows it and widens
  // the sinc in input samples.
  const double fc = kCutoff * std::min(1.0, static_cast<double>(toRate) / fromRate);
  half_ = static_cast<int>(std::ceil(kZeroCrossings / fc));
  taps_ = (2 * half_ + 7) / 8 * 8;
  phases_.assign(static_cast<std::size_t>(up_ * taps_), 0.0f);
  const double i0Beta = besselI0(kKaiserBeta);
  std::vector<double> row(static_cast<std::size_t>(taps_));
  for (std::int64_t r = 0; r < up_; ++r) {
    // Tap j reads input q - half_ + 1 + j, at distance t from the output's position q + r/L.
    const double frac = static_cast<double>(r) / static_cast<double>(up_);
    double sum = 0;
    for (int j = 0; j < 2 * half_; ++j) {
      const double t = static_cast<double>(j - half_ + 1) - frac;
      const double x = fc * t;
      const double sinc = x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double u = t / half_;
      const double w = std::fabs(u) >= 1 ? 0.0 : besselI0(kKaiserBeta * std::sqrt(1 - u * u)) / i0Beta;
      row[static_cast<std::size_t>(j)] = sinc * w;
      sum += row[static_cast<std::size_t>(j)];
    }
    float* dst = phases_.data() + r * taps_;
    for (int j = 0; j < 2 * half_; ++j) dst[j] = static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
  }
  // Leading silence: the first outputs read inputs before sample 0.
  window_.assign(static_cast<std::size_t>(half_ - 1), 0.0f);
  windowStart_ = -(half_ - 1);
}

void Resampler::push(std::span<const float> in, Series& out) {
  window_.insert(window_.end(), in.begin(), in.end());
  inputCount_ += static_cast<std::int64_t>(in.size());
  produce(out, false);
}

void Resampler::finish(Series& out) {
  // Trailing silence: enough for the last output's window.
  window_.insert(window_.end(), static_cast<std::size_t>(taps_), 0.0f);
  produce(out, true);
}

void Resampler::produce(Series& out, bool ending) {
  // ceil(inputCount·L/M) outputs in all, once the input has ended.
  const std::int64_t total = (inputCount_ * up_ + down_ - 1) / down_;
  const std::int64_t available = windowStart_ + static_cast<std::int64_t>(window_.size());
  // Before the end, an output waits until every input its window reads has arrived; at the end,
  // the silence appended by finish covers the last windows.
  while (!ending || next_ < total) {
    const std::int64_t pos = next_ * down_;
    const std::int64_t q = pos / up_;
    const std::int64_t r = pos % up_;
    const std::int64_t first = q - half_ + 1;
    if (first + taps_ > available) break;
    const float* x = window_.data() + (first - windowStart_);
    const float* h = phases_.data() + r * taps_;
    // Eight running sums in a fixed order, two vectors of four lanes: the same result on every
    // platform (no sum is reordered), four multiplications per instruction where there is SIMD.
    Lanes a{0, 0, 0, 0}, b{0, 0, 0, 0};
    for (int j = 0; j < taps_; j += 8) {
      a += load(x + j) * load(h + j);
      b += load(x + j + 4) * load(h + j + 4);
    }
    const Lanes c = a + b;
    out.push_back((c[0] + c[1]) + (c[2] + c[3]));
    ++next_;
  }
  // Drop the input no later output reads.
  const std::int64_t keepFrom = (next_ * down_) / up_ - half_ + 1;
  if (keepFrom > windowStart_) {
    const std::int64_t drop =
        std::min<std::int64_t>(keepFrom - windowStart_, static_cast<std::int64_t>(window_.size()));
    window_.erase(window_.begin(), window_.begin() + drop);
    windowStart_ += drop;
  }
}

void snapToPcm16(std::span<float> samples) {
  // Near full scale k / 32767 rounds to a float that is also a multiple of 1/32768, so the scale
  // is told from the whole channel: one positive sample off the 1/32768 grid gives it away.
  const auto offGrid = [](float s) {
    const double k = static_cast<double>(s) * 32768.0;
    return s > 0 && k != std::floor(k);
  };
  if (std::none_of(samples.begin(), samples.end(), offGrid)) return;
  for (float& s : samples)
    if (s > 0) s = static_cast<float>(roundHalfUp(static_cast<double>(s) * 32767.0) / 32768.0);
}

Series resample(std::span<const float> in, int fromRate, int toRate) {
  if (fromRate == toRate) return Series(in.begin(), in.end());
  Resampler r(fromRate, toRate);
  Series out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(in.size()) * toRate / fromRate) + 2);
  // In pieces, so the resampler's window stays small beside the whole song.
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t at = 0; at < in.size(); at += kPiece) r.push(in.subspan(at, std::min(kPiece, in.size() - at)), out);
  r.finish(out);
  return out;
}

}  // namespace nw::signal
