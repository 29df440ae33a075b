#include "core/signal/stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nw::signal {

namespace {

float quantileSorted(std::vector<float>& v, double q) {
  if (v.empty()) return 0.0f;
  std::sort(v.begin(), v.end());
  const double idx = roundHalfUp((static_cast<double>(v.size()) - 1) * q);
  const double last = static_cast<double>(v.size()) - 1;
  return v[static_cast<std::size_t>(clamp(idx, 0.0, last))];
}

}  // namespace

float quantile(const Series& list, double q) {
  std::vector<float> v(list);
  return quantileSorted(v, q);
}

float quantile(const std::vector<double>& list, double q) {
  std::vector<float> v(list.begin(), list.end());
  return quantileSorted(v, q);
}

double meanOf(const Series& list, std::size_t from, std::size_t to) {
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += list[i];
  return sum / static_cast<double>(to - from);
}

Series movingAverage(const Series& series, int width) {
  if (width <= 1) return series;
  const std::size_t n = series.size();
  Series out(n);
  if (n == 0) return out;
  const std::size_t half = static_cast<std::size_t>(width / 2);
  double sum = 0.0;
  std::size_t count = 0;
  // The window of output i is [i - half, i + half] clipped to the series.
  for (std::size_t k = 0; k <= std::min(half, n - 1); ++k) {
    sum += series[k];
    ++count;
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(sum / static_cast<double>(count));
    const std::size_t enter = i + half + 1;
    if (enter < n) {
      sum += series[enter];
      ++count;
    }
    if (i >= half) {
      sum -= series[i - half];
      --count;
    }
  }
  return out;
}

Series fractionalDelay(const Series& series, double d) {
  const std::size_t n = series.size();
  Series out(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) - d;
    const double jf = std::floor(x);
    const double f = x - jf;
    if (jf >= 0 && jf + 1 < static_cast<double>(n)) {
      const auto j = static_cast<std::size_t>(jf);
      out[i] = static_cast<float>(series[j] * (1.0 - f) + series[j + 1] * f);
    }
  }
  return out;
}

namespace {

// A window of values kept sorted in a caller's buffer; one value enters and one leaves per step.
// Windows are short (a few dozen values), so a place is found by counting the smaller values,
// a loop without branches that runs on whole vectors, rather than by a binary search whose
// every step is a branch the processor cannot predict.
struct SortedWindow {
  float* w = nullptr;
  std::size_t size = 0;

  std::size_t countBelow(float v) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i) n += w[i] < v ? 1 : 0;
    return n;
  }
  void insert(float v) {
    const std::size_t at = countBelow(v);
    std::copy_backward(w + at, w + size, w + size + 1);
    w[at] = v;
    ++size;
  }
  // The place of a leaving value. One that is not there (only a NaN can be missing) takes the
  // last place instead: the window keeps its size and never outgrows its buffer.
  std::size_t placeOf(float v) const {
    const std::size_t at = countBelow(v);
    return at < size && w[at] == v ? at : size - 1;
  }
  void remove(float v) {
    const std::size_t at = placeOf(v);
    std::copy(w + at + 1, w + size, w + at);
    --size;
  }
  // Where both happen, the values between the leaving and the entering value's places move by
  // one, in one pass; the window ends up as insert-then-remove leaves it.
  void replace(float enter, float leave) {
    const std::size_t at = placeOf(leave);
    const std::size_t to = countBelow(enter);
    if (enter >= w[at]) {
      const std::size_t end = std::max(to, at + 1);
      std::copy(w + at + 1, w + end, w + at);
      w[end - 1] = enter;
    } else {
      const std::size_t from = std::min(to, at);
      std::copy_backward(w + from, w + at, w + at + 1);
      w[from] = enter;
    }
  }
  float median() const { return w[(size - 1) / 2]; }
};

// Scratch for `lanes` windows of a given width, made once per call of the public functions.
struct MedianWindows {
  std::ptrdiff_t half;
  std::vector<float> buffer;
  std::vector<SortedWindow> windows;

  MedianWindows(std::size_t lanes, int width) : half((width - 1) / 2) {
    const auto capacity = static_cast<std::size_t>(2 * half + 2);
    buffer.resize(lanes * capacity);
    windows.resize(lanes);
    for (std::size_t c = 0; c < lanes; ++c) windows[c].w = buffer.data() + c * capacity;
  }
};

// Running medians of `lanes` interleaved series of length len (value i of lane c at
// in[i * lanes + c]), all windows advancing together.
void runningMedians(const float* in, float* out, std::size_t len, std::size_t lanes, MedianWindows& scratch,
                    const std::function<void(std::size_t)>& stepDone) {
  const std::ptrdiff_t half = scratch.half;
  const auto n = static_cast<std::ptrdiff_t>(len);
  SortedWindow* windows = scratch.windows.data();
  for (std::size_t c = 0; c < lanes; ++c) windows[c].size = 0;
  auto at = [&](std::ptrdiff_t i) { return in + static_cast<std::size_t>(i) * lanes; };

  for (std::ptrdiff_t k = 0; k <= std::min(half, n - 1); ++k) {
    const float* v = at(k);
    for (std::size_t c = 0; c < lanes; ++c) windows[c].insert(v[c]);
  }
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    float* o = out + static_cast<std::size_t>(i) * lanes;
    for (std::size_t c = 0; c < lanes; ++c) o[c] = windows[c].median();
    const std::ptrdiff_t enter = i + half + 1;
    const std::ptrdiff_t leave = i - half;
    if (enter < n && leave >= 0) {
      const float* e = at(enter);
      const float* l = at(leave);
      for (std::size_t c = 0; c < lanes; ++c) windows[c].replace(e[c], l[c]);
    } else if (enter < n) {
      const float* e = at(enter);
      for (std::size_t c = 0; c < lanes; ++c) windows[c].insert(e[c]);
    } else if (leave >= 0) {
      const float* l = at(leave);
      for (std::size_t c = 0; c < lanes; ++c) windows[c].remove(l[c]);
    }
    if (stepDone) stepDone(static_cast<std::size_t>(i));
  }
}

}  // namespace

void medianFilterColumns(const float* in, float* out, std::size_t rows, std::size_t cols, int width,
                         const std::function<void(std::size_t)>& rowDone) {
  if (rows == 0 || cols == 0) return;
  MedianWindows scratch(cols, width);
  runningMedians(in, out, rows, cols, scratch, rowDone);
}

void medianFilterRows(const float* in, float* out, std::size_t rows, std::size_t cols, int width) {
  if (rows == 0 || cols == 0) return;
  MedianWindows scratch(1, width);
  for (std::size_t r = 0; r < rows; ++r) runningMedians(in + r * cols, out + r * cols, cols, 1, scratch, {});
}

Series medianFilter(const Series& list, int width) {
  Series out(list.size());
  medianFilterRows(list.data(), out.data(), 1, list.size(), width);
  return out;
}

}  // namespace nw::signal
