/*
 * Reduces values of mixed JSON kinds to plain numbers. Both default rules first decide whether the
 * fallback applies and otherwise defer to number, which yields a finite result for every kind.
 */
#include "core/level/level_value.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/signal/frames.h"

namespace nw::level {

LevelValue LevelValue::text(const std::string& s) {
  LevelValue v{Kind::Text, 0, s.empty()};
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // The whole text must be a finite number: "12" gives 12, while "12abc" and "inf" leave raw at 0.
  if (end != s.c_str() && *end == '\0' && std::isfinite(d)) v.raw = d;
  return v;
}

double number(const LevelValue& v) {
  switch (v.kind) {
    case LevelValue::Kind::Number:
      return std::isfinite(v.raw) ? v.raw : 0;
    case LevelValue::Kind::True:
      return 1;
    case LevelValue::Kind::Text:
      return v.raw;
    default:
      return 0;
  }
}

double orDefault(const LevelValue& v, double d) {
  switch (v.kind) {
    case LevelValue::Kind::Missing:
    case LevelValue::Kind::Null:
    case LevelValue::Kind::False:
      return d;
    case LevelValue::Kind::Number:
      return v.raw == 0 ? d : number(v);
    // The text "0" is not empty, so it gives 0, whereas the number 0 gives d.
    case LevelValue::Kind::Text:
      return v.emptyText ? d : number(v);
    default:
      return number(v);
  }
}

double elseDefault(const LevelValue& v, double d) {
  return v.kind == LevelValue::Kind::Missing || v.kind == LevelValue::Kind::Null ? d : number(v);
}

int toInt(double x) {
  const double r = signal::roundHalfUp(x);
  // NaN would pass through clamp, and casting it to int is undefined.
  if (std::isnan(r)) return 0;
  return static_cast<int>(std::clamp(r, -1e9, 1e9));
}

}  // namespace nw::level
