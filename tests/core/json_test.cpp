/*
 * Pins down the JSON text that numbers and nested values turn into. A table fixes formatNumber's
 * result value by value, and one chained Writer call covers commas, escapes and empty objects. The
 * last test feeds generated floats to shortestFloatDigits, rebuilds each number from the returned
 * digits and exponent, and compares the digits with those of std::to_chars.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/json/writer.h"

namespace nw::json {
namespace {

TEST(JsonNumbers, ShortestRoundTripInJavaScriptLayout) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {
      {1, "1"},
      {0.25, "0.25"},
      {12.354166666666666, "12.354166666666666"},
      {-0.0, "0"},
      {1200, "1200"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {123456789012, "123456789012"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.v), c.want) << c.v;
  // A float needs digits for its own precision: widened to double, 0.1f would print as
  // 0.10000000149011612.
  EXPECT_EQ(formatNumber(0.1f), "0.1");
  EXPECT_EQ(formatNumber(86.1328125f), "86.13281");  // enough digits to read back the same float
  EXPECT_EQ(formatNumber(-100.0f), "-100");
}

TEST(JsonWriter, OrderedKeysEscapesAndNesting) {
  Writer w;
  w.beginObject().key("b").value(1).key("a").beginArray().value(true).null().value("x\"\n\x01").endArray();
  w.key("e").beginObject().endObject().key("f").array(std::vector<float>{0.5f, 2.0f}).endObject();
  EXPECT_EQ(w.str(), R"({"b":1,"a":[true,null,"x\"\n\u0001"],"e":{},"f":[0.5,2]})");
}

}  // namespace
}  // namespace nw::json

namespace nw::json {
namespace {

// The WebAssembly build's float digits must read back as the same float and be no longer than
// the shortest form: checked natively against std::to_chars over values like a record's.
TEST(JsonNumbers, FloatDigitsByDoubleArithmeticRoundTrip) {
  // A fixed seed and wrapping 32-bit arithmetic give the same 200000 values on every run, so a
  // failure can be repeated.
  std::uint32_t s = 12345;
  int checked = 0, sameDigits = 0;
  for (int i = 0; i < 200000; ++i) {
    s = s * 1664525u + 1013904223u;
    const double unit = (s >> 8) / 16777216.0;
    // By i % 4 the values fall in [0, 2.5), [-100, 10), [0, 1e-12) and [0, 3000), which mixes
    // signs and magnitudes.
    const float v = static_cast<float>(
        i % 4 == 0 ? unit * 2.5 : (i % 4 == 1 ? -100 + 110 * unit : (i % 4 == 2 ? unit * 1e-12 : unit * 3000)));
    std::string digits;
    int exp10 = 0;
    if (!shortestFloatDigits(v, digits, exp10)) continue;
    ++checked;
    // exp10 is the exponent of the first digit, so digits "125" with exp10 0 become "0.125e1",
    // which is 1.25. The digits carry no sign, hence the comparison with fabs(v).
    const std::string text = "0." + digits + "e" + std::to_string(exp10 + 1);
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), std::fabs(v)) << v << " as " << text;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string want(buf, r.ptr);
    // Reduces "1.25e+00" to "125", the form that shortestFloatDigits returns.
    want = want.substr(0, want.find('e'));
    want.erase(std::remove(want.begin(), want.end(), '.'), want.end());
    while (want.size() > 1 && want.back() == '0') want.pop_back();
    ASSERT_LE(digits.size(), want.size()) << v;
    if (digits == want) ++sameDigits;
  }
  EXPECT_GT(checked, 199000);
  EXPECT_EQ(sameDigits, checked);
}

}  // namespace
}  // namespace nw::json
