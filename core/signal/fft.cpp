#include "core/signal/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "core/signal/vector_clones.h"

namespace nw::signal {

namespace {

// Two radix-2 stages at once (half-spans h and 2h) over one block of 4h values, held as its four
// quarters a, b, c, d. Every butterfly is the radix-2 one with its own table twiddle, so the
// result is bit for bit that of the stages done one by one; each value is loaded and stored once
// per two stages instead of twice. c1/s1: the h-stage twiddles, c2/s2: the 2h-stage twiddles.
[[gnu::always_inline]] inline void twoStages(double* __restrict ar, double* __restrict ai, double* __restrict br,
                                             double* __restrict bi, double* __restrict cr, double* __restrict ci,
                                             double* __restrict dr, double* __restrict di, const double* __restrict c1,
                                             const double* __restrict s1, const double* __restrict c2,
                                             const double* __restrict s2, std::size_t h) {
  for (std::size_t j = 0; j < h; ++j) {
    // Stage h: (a, b) and (c, d), both with twiddle j.
    const double vr = br[j] * c1[j] + bi[j] * s1[j];
    const double vi = -br[j] * s1[j] + bi[j] * c1[j];
    const double wr = dr[j] * c1[j] + di[j] * s1[j];
    const double wi = -dr[j] * s1[j] + di[j] * c1[j];
    const double a1r = ar[j] + vr, a1i = ai[j] + vi;
    const double b1r = ar[j] - vr, b1i = ai[j] - vi;
    const double c1r = cr[j] + wr, c1i = ci[j] + wi;
    const double d1r = cr[j] - wr, d1i = ci[j] - wi;
    // Stage 2h: (a, c) with twiddle j, (b, d) with twiddle j + h.
    const double xr = c1r * c2[j] + c1i * s2[j];
    const double xi = -c1r * s2[j] + c1i * c2[j];
    const double yr = d1r * c2[h + j] + d1i * s2[h + j];
    const double yi = -d1r * s2[h + j] + d1i * c2[h + j];
    ar[j] = a1r + xr;
    ai[j] = a1i + xi;
    cr[j] = a1r - xr;
    ci[j] = a1i - xi;
    br[j] = b1r + yr;
    bi[j] = b1i + yi;
    dr[j] = b1r - yr;
    di[j] = b1i - yi;
  }
}

// One radix-2 stage of half-span `half` over the whole array.
[[gnu::always_inline]] inline void oneStage(double* re, double* im, const double* cs, const double* sn, std::size_t n,
                                            std::size_t half) {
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

NW_VECTOR_CLONES void Fft::transformReordered(double* re, double* im) const {
  const std::size_t n = size;
  std::size_t half = 1;
  // An odd number of stages: the first (whose twiddle is 1) alone, then pairs.
  int stages = 0;
  while ((std::size_t{1} << stages) < n) ++stages;
  if (stages % 2 == 1) {
    oneStage(re, im, stageCos.data(), stageSin.data(), n, 1);
    half = 2;
  }
  for (; half < n; half *= 4) {
    const double* c1 = stageCos.data() + half - 1;
    const double* s1 = stageSin.data() + half - 1;
    const double* c2 = stageCos.data() + 2 * half - 1;
    const double* s2 = stageSin.data() + 2 * half - 1;
    for (std::size_t block = 0; block < n; block += 4 * half) {
      double* r = re + block;
      double* i = im + block;
      twoStages(r, i, r + half, i + half, r + 2 * half, i + 2 * half, r + 3 * half, i + 3 * half, c1, s1, c2, s2, half);
    }
  }
}

}  // namespace nw::signal
