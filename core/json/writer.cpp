#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace nw::json {

namespace {

template <typename T>
std::string shortest(T v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return "0";  // also turns -0 into 0
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string formatNumber(double v) { return shortest(v); }
std::string formatNumber(float v) { return shortest(v); }

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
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
