// A bare section for hand-built generator test records.
#pragma once

#include "core/analysis/record.h"

namespace nw::generator {

inline analysis::Section section(double start, double end, SectionLevel level) {
  analysis::Section s;
  s.start = start;
  s.end = end;
  s.level = level;
  return s;
}

}  // namespace nw::generator
