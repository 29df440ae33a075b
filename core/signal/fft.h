// Radix-2 complex FFT with its bit-reversal and twiddle tables built once per size.
// Unnormalised forward transform X[k] = sum x[n] e^(-2 pi i k n / N), in place on 64-bit arrays.
// The stages run two at a time (one pass over the data per pair), with exactly the radix-2
// butterflies and table twiddles, so the result is the textbook radix-2 one to the last bit.
#pragma once

#include <cstddef>
#include <vector>

namespace nw::signal {

struct Fft {
  std::size_t size = 0;
  std::vector<std::size_t> rev;  // log2(size) low bits reversed
  std::vector<double> cosTable;  // cos(2 pi k / size), k < size / 2
  std::vector<double> sinTable;
  // The same values laid out per stage (stage with half-span h at offset h - 1), so the inner
  // loop reads them contiguously.
  std::vector<double> stageCos;
  std::vector<double> stageSin;

  void transform(double* re, double* im) const;
  // The same transform for input already stored in bit-reversed order (entry i holds input
  // rev[i]), which a caller can do for free while filling the arrays.
  void transformReordered(double* re, double* im) const;
};

// size must be a power of two (at least 2).
Fft makeFft(std::size_t size);

}  // namespace nw::signal
