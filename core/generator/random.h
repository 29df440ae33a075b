// The generator's only randomness: Mulberry32 sources with a 32-bit state, three per difficulty
// (notes, walls, bombs), seeded from the user's seed and the difficulty's rank.
#pragma once

#include <cstdint>

namespace nw::generator {

class Mulberry32 {
 public:
  explicit Mulberry32(std::uint32_t seed) : state_(seed) {}

  // The next number in [0, 1).
  double next() {
    state_ += 1831565813u;
    std::uint32_t t = state_;
    t = (t ^ (t >> 15)) * (t | 1u);
    t = (t + (t ^ (t >> 7)) * (t | 61u)) ^ t;
    ++draws_;
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }

  // How many numbers were drawn so far; lets tests pin where draws happen.
  std::uint64_t draws() const { return draws_; }

 private:
  std::uint32_t state_;
  std::uint64_t draws_ = 0;
};

// (seed * 7919 + rank) mod 2^32: draws of the sweeps and the placement.
inline Mulberry32 noteSource(std::uint32_t seed, int rank) {
  return Mulberry32(seed * 7919u + static_cast<std::uint32_t>(rank));
}

// (seed * 104729 + rank) mod 2^32: draws of the walls only.
inline Mulberry32 wallSource(std::uint32_t seed, int rank) {
  return Mulberry32(seed * 104729u + static_cast<std::uint32_t>(rank));
}

// (seed * 15485863 + rank) mod 2^32: draws of the bombs only, so switching them on or
// off changes nothing else.
inline Mulberry32 bombSource(std::uint32_t seed, int rank) {
  return Mulberry32(seed * 15485863u + static_cast<std::uint32_t>(rank));
}

}  // namespace nw::generator
