/*
 * Turns beats into seconds through a list of pieces sorted by beat, each with its start beat,
 * start time and rate. Both factories begin with the constant map and store start times already
 * summed up, so a lookup takes one binary search and one multiplication. Beats ahead of the first
 * piece run backwards from it at the lead rate.
 */
#include "core/level/tempo_map.h"

#include <algorithm>
#include <cmath>

namespace nw::level {

TempoMap::TempoMap(double bpm) : pieces_{{0, 0, {60, bpm}}}, lead_{60, bpm}, bpm_(bpm) {}

TempoMap TempoMap::fromChanges(double bpm, std::vector<TempoChange> changes) {
  // Written as !(bpm > 0) so that a NaN tempo, which fails the comparison, is dropped as well.
  std::erase_if(changes, [](const TempoChange& c) { return !std::isfinite(c.beat) || !(c.bpm > 0); });
  for (TempoChange& c : changes) c.beat = std::max(c.beat, 0.0);
  // Stable, so changes at one beat keep their given order and the last one given wins below.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.beat < b.beat; });
  TempoMap map(bpm);
  for (const TempoChange& c : changes) {
    Piece& last = map.pieces_.back();
    if (c.beat == last.beat) {
      last.rate = {60, c.bpm};  // a later change at the same beat replaces it
    } else {
      // From 120 with a change to 60 at beat 4, the new piece starts at 4 x 60 / 120 = 2 s, and
      // beat 6 falls at 4 s.
      map.pieces_.push_back({c.beat, last.time + last.rate.times(c.beat - last.beat), {60, c.bpm}});
    }
  }
  // A change at beat 0 sets the tempo of the whole start, also of anything placed before it.
  map.lead_ = map.pieces_.front().rate;
  return map;
}

TempoMap TempoMap::fromAudioRegions(double bpm, double frequency, std::vector<AudioRegion> regions) {
  TempoMap map(bpm);
  if (!(frequency > 0) || !std::isfinite(frequency)) return map;
  std::erase_if(regions, [](const AudioRegion& r) {
    return !std::isfinite(r.startBeat) || !std::isfinite(r.endBeat) || !std::isfinite(r.startSample) ||
           !std::isfinite(r.endSample) || !(r.endBeat > r.startBeat) || r.endSample < r.startSample;
  });
  std::stable_sort(regions.begin(), regions.end(),
                   [](const AudioRegion& a, const AudioRegion& b) { return a.startBeat < b.startBeat; });
  std::vector<Piece> pieces;
  double reachedBeat = -INFINITY;
  for (const AudioRegion& r : regions) {
    if (r.startBeat < reachedBeat) continue;  // overlaps the region before: the earlier one counts
    const double start = r.startSample / frequency, end = r.endSample / frequency;
    // When regions touch, the closing piece of the one before would span no beats; dropping it
    // keeps one piece per beat.
    if (!pieces.empty() && pieces.back().beat == r.startBeat) pieces.pop_back();  // no gap to carry over
    pieces.push_back({r.startBeat, start, {end - start, r.endBeat - r.startBeat}});
    pieces.push_back({r.endBeat, end, {60, bpm}});  // until the next region, if any
    reachedBeat = r.endBeat;
  }
  if (pieces.empty()) return map;
  map.pieces_ = std::move(pieces);
  map.lead_ = {60, bpm};
  return map;
}

std::ptrdiff_t TempoMap::pieceAt(double beat) const {
  // The first piece starting after `beat`, less one, so a beat exactly on a boundary belongs to
  // the piece that starts there.
  const auto after =
      std::upper_bound(pieces_.begin(), pieces_.end(), beat, [](double b, const Piece& p) { return b < p.beat; });
  return (after - pieces_.begin()) - 1;
}

double TempoMap::seconds(double beat) const {
  const std::ptrdiff_t at = pieceAt(beat);
  if (at < 0) {
    const Piece& first = pieces_.front();
    return first.time - lead_.times(first.beat - beat);
  }
  const Piece& p = pieces_[static_cast<std::size_t>(at)];
  return beat == p.beat ? p.time : p.time + p.rate.times(beat - p.beat);
}

double TempoMap::duration(double beat, double beats) const {
  const std::ptrdiff_t at = pieceAt(beat);
  // Equal indices include -1 twice, where both ends lie in the lead. Only a span that crosses a
  // boundary needs the difference of two absolute times, with its rounding.
  if (at == pieceAt(beat + beats)) return (at < 0 ? lead_ : pieces_[static_cast<std::size_t>(at)].rate).times(beats);
  return seconds(beat + beats) - seconds(beat);
}

}  // namespace nw::level
