#include "core/signal/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace nw::signal {

namespace {

// One run of butterflies between the halves a and b of a block.
void butterflies(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                 const double* __restrict cs, const double* __restrict sn, std::size_t half) {
  for (std::size_t j = 0; j < half; ++j) {
    const double ur = br[j];
    const double ui = bi[j];
    const double vr = ur * cs[j] + ui * sn[j];
    const double vi = -ur * sn[j] + ui * cs[j];
    br[j] = ar[j] - vr;
    bi[j] = ai[j] - vi;
    ar[j] += vr;
    ai[j] += vi;
  }
}

}  // namespace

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
  f.stageCos.resize(size > 1 ? size - 1 : 0);
  f.stageSin.resize(f.stageCos.size());
  for (std::size_t half = 1; half < size; half <<= 1) {
    const std::size_t step = size / (2 * half);
    for (std::size_t j = 0; j < half; ++j) {
      f.stageCos[half - 1 + j] = f.cosTable[j * step];
      f.stageSin[half - 1 + j] = f.sinTable[j * step];
    }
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
  transformReordered(re, im);
}

void Fft::transformReordered(double* re, double* im) const {
  const std::size_t n = size;
  // Block order with each stage's twiddles contiguous, so the inner loop vectorises. Every
  // butterfly does exactly the arithmetic of the plain radix-2 form.
  for (std::size_t half = 1; half < n; half <<= 1) {
    const double* cs = stageCos.data() + half - 1;
    const double* sn = stageSin.data() + half - 1;
    if (half <= 2) {
      // Short blocks: walk them in one loop rather than one call per block.
      for (std::size_t block = 0; block < n; block += 2 * half)
        for (std::size_t j = 0; j < half; ++j) {
          const std::size_t a = block + j, b = a + half;
          const double ur = re[b], ui = im[b];
          const double vr = ur * cs[j] + ui * sn[j];
          const double vi = -ur * sn[j] + ui * cs[j];
          re[b] = re[a] - vr;
          im[b] = im[a] - vi;
          re[a] += vr;
          im[a] += vi;
        }
      continue;
    }
    for (std::size_t block = 0; block < n; block += 2 * half)
      butterflies(re + block, im + block, re + block + half, im + block + half, cs, sn, half);
  }
}

}  // namespace nw::signal
