#include "core/signal/stats.h"

#include <algorithm>
#include <cmath>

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

void medianFilterStrided(const float* in, float* out, std::size_t n, std::size_t stride, int width) {
  if (n == 0) return;
  const std::ptrdiff_t half = (width - 1) / 2;
  const auto len = static_cast<std::ptrdiff_t>(n);
  // The window is kept sorted; one value enters and one leaves per step.
  std::vector<float> window;
  window.reserve(static_cast<std::size_t>(2 * half + 2));
  auto insert = [&](float v) { window.insert(std::lower_bound(window.begin(), window.end(), v), v); };
  auto remove = [&](float v) {
    auto it = std::lower_bound(window.begin(), window.end(), v);
    if (it != window.end() && *it == v) window.erase(it);
  };
  // Where both happen, the values between the leaving and the entering value's places move by
  // one, in one pass; the window ends up as insert-then-remove leaves it.
  auto replace = [&](float enter, float leave) {
    float* w = window.data();
    float* end = w + window.size();
    float* at = std::lower_bound(w, end, leave);
    if (at == end || *at != leave) {
      insert(enter);
      return;
    }
    if (enter >= leave) {
      float* to = std::lower_bound(at + 1, end, enter);
      std::copy(at + 1, to, at);
      *(to - 1) = enter;
    } else {
      float* to = std::lower_bound(w, at, enter);
      std::copy_backward(to, at, at + 1);
      *to = enter;
    }
  };
  for (std::ptrdiff_t k = 0; k <= std::min(half, len - 1); ++k) insert(in[static_cast<std::size_t>(k) * stride]);
  for (std::ptrdiff_t i = 0; i < len; ++i) {
    out[static_cast<std::size_t>(i) * stride] = window[(window.size() - 1) / 2];
    const std::ptrdiff_t enter = i + half + 1;
    const std::ptrdiff_t leave = i - half;
    if (enter < len && leave >= 0)
      replace(in[static_cast<std::size_t>(enter) * stride], in[static_cast<std::size_t>(leave) * stride]);
    else if (enter < len)
      insert(in[static_cast<std::size_t>(enter) * stride]);
    else if (leave >= 0)
      remove(in[static_cast<std::size_t>(leave) * stride]);
  }
}

Series medianFilter(const Series& list, int width) {
  Series out(list.size());
  medianFilterStrided(list.data(), out.data(), list.size(), 1, width);
  return out;
}

}  // namespace nw::signal
