#include <gtest/gtest.h>

#include <cmath>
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
      {1, "1"},         {0.25, "0.25"},     {12.354166666666666, "12.354166666666666"},
      {-0.0, "0"},      {1200, "1200"},     {0.1, "0.1"},
      {1e21, "1e+21"},  {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"},
      {123456789012, "123456789012"},       {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.v), c.want) << c.v;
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
