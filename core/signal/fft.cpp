#include "core/signal/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace nw::signal {

Fft makeFft(std::size_t size) {
  if (size < 2 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
  Fft f;
  f.size = size;
  int bits = 0;
  while ((std::size_t{1} << bits) < size) ++bits;
  f.rev.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    f.rev[i] = r;
  }
  f.cosTable.resize(size / 2);
  f.sinTable.resize(size / 2);
  for (std::size_t k = 0; k < size / 2; ++k) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    f.cosTable[k] = std::cos(a);
    f.sinTable[k] = std::sin(a);
  }
  return f;
}

void Fft::transform(double* re, double* im) const {
  const std::size_t n = size;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = rev[i];
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  // Twiddle-major order: each table entry is read once per stage. Every butterfly does the
  // same arithmetic as in block order, so the result is bit for bit the same.
  for (std::size_t span = 2; span <= n; span <<= 1) {
    const std::size_t half = span / 2;
    const std::size_t step = n / span;
    for (std::size_t j = 0; j < half; ++j) {
      const double c = cosTable[j * step];
      const double s = sinTable[j * step];
      for (std::size_t a = j; a < n; a += span) {
        const std::size_t b = a + half;
        const double ur = re[b];
        const double ui = im[b];
        const double vr = ur * c + ui * s;
        const double vi = -ur * s + ui * c;
        re[b] = re[a] - vr;
        im[b] = im[a] - vi;
        re[a] += vr;
        im[a] += vi;
      }
    }
  }
}

}  // namespace nw::signal
