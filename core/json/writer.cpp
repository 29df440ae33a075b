#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The JavaScript engine's own number text is the shortest that reads back as the same double,
// laid out as the writer lays numbers out; it costs a fraction of musl's long-double printf.
// Returns the length written into out (at most cap - 1 bytes and a terminating zero).
EM_JS(int, nw_js_number_text, (double v, char* out, int cap), { return stringToUTF8(String(v), out, cap); });
#endif

namespace nw::json {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool shortestFloatDigits(float v, std::string& digits, int& exp10) {
  const double a = std::fabs(static_cast<double>(v));
  if (!(a > 0) || !std::isfinite(a)) return false;
  int e = static_cast<int>(std::floor(std::log10(a)));
  for (int p = 1; p <= 9; ++p) {
    // Scale so that p digits stand before the point; powers of ten up to 1e22 are exact doubles.
    const int k = p - 1 - e;
    if (k > 22 || k < -22) return false;
    const double scaled = k >= 0 ? a * kPow10[k] : a / kPow10[-k];
    double cand = std::nearbyint(scaled);
    const double back = k >= 0 ? cand / kPow10[k] : cand * kPow10[-k];
    if (static_cast<float>(back) != static_cast<float>(a)) continue;
    int exp = e;
    if (cand >= kPow10[p]) {  // rounding carried into one more digit: 9.99 -> 10.0
      cand /= 10;
      ++exp;
    }
    if (cand < kPow10[p - 1]) {  // the log10 estimate was one too high
      --exp;
    }
    digits = std::to_string(static_cast<long long>(cand));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    exp10 = exp;
    return true;
  }
  return false;
}

namespace {

// Shortest decimal digits that read back as the same value, and the decimal exponent of the
// first digit. Both routes give the same digits: the correctly rounded shortest form.
template <typename T>
void shortestDigits(T v, std::string& digits, int& exp10) {
  char buf[64];
#ifdef __EMSCRIPTEN__
  // musl's printf works in 128-bit long double and costs microseconds per number, and a record
  // holds hundreds of thousands of floats.
  if constexpr (sizeof(T) == 4) {
    if (shortestFloatDigits(v, digits, exp10)) return;
  }
#endif
#ifndef __EMSCRIPTEN__
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string text(buf, r.ptr);
#else
  // This libc++ has no floating-point to_chars: find the shortest precision that round-trips.
  std::string text;
  constexpr int maxDigits = sizeof(T) == 4 ? 9 : 17;
  for (int p = 0; p < maxDigits; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p, static_cast<double>(v));
    const T back =
        sizeof(T) == 4 ? static_cast<T>(std::strtof(buf, nullptr)) : static_cast<T>(std::strtod(buf, nullptr));
    if (back == v || p == maxDigits - 1) {
      text = buf;
      break;
    }
  }
#endif
  // text is like "-1.2345e+02"
  const std::size_t e = text.find('e');
  exp10 = std::atoi(text.c_str() + e + 1);
  digits.clear();
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Laid out the way JavaScript prints numbers, so the page and the native tools agree:
// plain decimals from 1e-6 up to 1e21, exponent form outside.
template <typename T>
std::string shortest(T v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return "0";  // also turns -0 into 0
#ifdef __EMSCRIPTEN__
  if constexpr (sizeof(T) == 8) {
    char text[40];
    const int n = nw_js_number_text(v, text, sizeof text);
    return std::string(text, static_cast<std::size_t>(n));
  }
#endif
  std::string digits;
  int exp10 = 0;
  shortestDigits(v, digits, exp10);
  std::string out;
  if (v < 0) out.push_back('-');
  const auto n = static_cast<int>(digits.size());
  // Appends only: GCC 12 warns falsely about operator+ on temporaries at -O3.
  if (exp10 >= 21 || exp10 < -6) {
    out.push_back(digits[0]);
    if (n > 1) out.append(".").append(digits, 1, std::string::npos);
    out.append(exp10 < 0 ? "e-" : "e+").append(std::to_string(exp10 < 0 ? -exp10 : exp10));
  } else if (exp10 < 0) {
    out.append("0.").append(static_cast<std::size_t>(-exp10 - 1), '0').append(digits);
  } else if (exp10 + 1 >= n) {
    out.append(digits).append(static_cast<std::size_t>(exp10 + 1 - n), '0');
  } else {
    const auto whole = static_cast<std::size_t>(exp10 + 1);
    out.append(digits, 0, whole).append(".").append(digits, whole, std::string::npos);
  }
  return out;
}

}  // namespace

std::string formatNumber(double v) { return shortest(v); }
std::string formatNumber(float v) { return shortest(v); }

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void Writer::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

Writer& Writer::beginObject() {
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}
Writer& Writer::endObject() {
  out_ += '}';
  first_.pop_back();
  return *this;
}
Writer& Writer::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
Writer& Writer::endArray() {
  out_ += ']';
  first_.pop_back();
  return *this;
}
Writer& Writer::key(std::string_view k) {
  separate();
  out_ += quote(k);
  out_ += ':';
  afterKey_ = true;
  return *this;
}
Writer& Writer::value(double v) {
  separate();
  out_ += formatNumber(v);
  return *this;
}
Writer& Writer::value(float v) {
  separate();
  out_ += formatNumber(v);
  return *this;
}
Writer& Writer::value(int v) {
  separate();
  out_ += std::to_string(v);
  return *this;
}
Writer& Writer::value(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}
Writer& Writer::value(std::string_view v) {
  separate();
  out_ += quote(v);
  return *this;
}
Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}
Writer& Writer::array(const std::vector<float>& v) {
  beginArray();
  for (float x : v) value(x);
  return endArray();
}
Writer& Writer::array(const std::vector<double>& v) {
  beginArray();
  for (double x : v) value(x);
  return endArray();
}

}  // namespace nw::json
