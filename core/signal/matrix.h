// A frame-major matrix of 32-bit values: all values of frame 0, then of frame 1, ...
#pragma once

#include <cstddef>
#include <vector>

namespace nw::signal {

struct Matrix {
  std::size_t frames = 0;
  std::size_t cols = 0;
  std::vector<float> data;

  Matrix() = default;
  Matrix(std::size_t frameCount, std::size_t colCount)
      : frames(frameCount), cols(colCount), data(frameCount * colCount, 0.0f) {}

  float* row(std::size_t f) { return data.data() + f * cols; }
  const float* row(std::size_t f) const { return data.data() + f * cols; }
  float& at(std::size_t f, std::size_t c) { return data[f * cols + c]; }
  float at(std::size_t f, std::size_t c) const { return data[f * cols + c]; }
};

}  // namespace nw::signal
