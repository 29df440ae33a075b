/*
 * Writes option numbers and ranges as short text, to six significant digits without trailing
 * zeros: 0.60 becomes "0.6".
 */
#include "core/options/option_table.h"

#include <cstdio>

namespace nw::options {

std::string numberText(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

std::string rangeText(const NumberOption& o) {
  if (o.openEnds) return "above " + numberText(o.min) + " and below " + numberText(o.max);
  return numberText(o.min) + " to " + numberText(o.max);
}

}  // namespace nw::options
