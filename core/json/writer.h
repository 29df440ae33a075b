// A small ordered JSON writer: keys come out in the order they are written, numbers in the
// shortest form that reads back as the same value, whole numbers without a decimal point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nw::json {

class Writer {
 public:
  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view k);
  Writer& value(double v);
  Writer& value(float v);
  Writer& value(int v);
  Writer& value(bool v);
  Writer& value(std::string_view v);
  Writer& value(const char* v) { return value(std::string_view(v)); }
  Writer& null();
  Writer& array(const std::vector<float>& v);
  Writer& array(const std::vector<double>& v);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written into it yet
  bool afterKey_ = false;
};

// Shortest round-trip text of a number; non-finite numbers become null.
std::string formatNumber(double v);
std::string formatNumber(float v);
std::string quote(std::string_view s);

// Digits (no trailing zeros) and decimal exponent of the first digit of a float, found with
// double arithmetic and checked by reading back; false when the value is out of its range.
// The WebAssembly build uses it in place of printf.
bool shortestFloatDigits(float v, std::string& digits, int& exp10);

}  // namespace nw::json
