/*
 * Turns a finished analysis record into the indented text shown to the user. analysisSummary
 * appends one labelled line after another and leaves tempo and times to the two formatters; the
 * result is returned, not printed.
 */
#include "cli/summary.h"

#include <cmath>
#include <cstdio>

#include "core/options/option_table.h"

namespace nw::cli {

std::string formatTempo(double bpm) {
  char buf[64];
  // Rounding comes before the whole-number test, so 127.998 becomes 128 and reads "128 BPM", not
  // "128.00 BPM".
  const double rounded = std::round(bpm * 100.0) / 100.0;
  if (rounded == std::round(rounded))
    std::snprintf(buf, sizeof buf, "%.0f BPM", rounded);
  else
    std::snprintf(buf, sizeof buf, "%.2f BPM", rounded);
  return buf;
}

std::string formatClock(double seconds) {
  if (seconds < 0) seconds = 0;
  // Cut, not rounded, as the page cuts its whole seconds: 63.96 s is 1:03.9 here and 1:03 there.
  const double tenths = std::floor(seconds * 10.0 + 1e-6);
  // Splitting whole tenths keeps the seconds under 60: 119.97 s is 1199 tenths, giving 1:59.9,
  // where rounding the remainder would print 1:60.0.
  const long minutes = static_cast<long>(tenths / 600.0);
  const double rest = (tenths - minutes * 600.0) / 10.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld:%04.1f", minutes, rest);
  return buf;
}

std::string analysisSummary(const std::string& songName, const analysis::AnalysisRecord& rec) {
  char buf[256];
  std::string out = songName + "\n";
  std::string grid;
  if (!rec.constantTempo) {
    grid = "live tempo";
  } else if (rec.gridFit) {
    // A tempo the song does not keep (one typed in) says so rather than claim a locked grid.
    const double p90 = rec.gridFit->p90;
    const char* name = p90 < options::kLockedGridSeconds  ? "locked grid"
                       : p90 < options::kLooseGridSeconds ? "loose grid"
                                                          : "grid misses the beats";
    // The two escaped bytes are the plus-minus sign in UTF-8; p90 is in seconds, so 0.012 shows as
    // 12 ms.
    std::snprintf(buf, sizeof buf, "%s \xC2\xB1 %.0f ms", name, p90 * 1000.0);
    grid = buf;
  } else {
    // A constant tempo with no fit measured is reported as locked, without a figure.
    grid = "locked grid";
  }
  out += "  Tempo     " + formatTempo(rec.bpm) + ", " + grid + "\n";
  std::snprintf(buf, sizeof buf, "  Meter     %d/4", rec.meter);
  out += buf;
  // front() on an empty list is undefined, so a song without bars just leaves the downbeat out.
  if (!rec.bars.empty()) out += ", first downbeat at " + formatClock(rec.bars.front().start);
  out += "\n";
  std::snprintf(buf, sizeof buf, "  Sections  %zu\n", rec.sections.size());
  out += buf;
  for (const analysis::Section& s : rec.sections) {
    const std::string level(analysis::levelName(s.level));
    std::snprintf(buf, sizeof buf, "    %-2s %-5s %s - %s\n", s.label.c_str(), level.c_str(),
                  formatClock(s.start).c_str(), formatClock(s.end).c_str());
    out += buf;
  }
  out += "  Duration  " + formatClock(rec.duration) + "\n";
  return out;
}

}  // namespace nw::cli
