// Beat timing of the level files: the lead-in silence (`pad`) put in front of the song and the
// conversion of song seconds into beats of the file, shared by all difficulties of one level.
//
// Constant tempo: pad is the smallest shift that puts the first downbeat on a whole bar, plus
// whole bars until leadTime + pad >= 1.8 s; beats are snapped to 1/48 (halves, thirds, quarters,
// sixths, eighths, twelfths, sixteenths, twenty-fourths). Varying tempo: pad = max(0, 1.8 -
// leadTime), and a tempo map that puts every beat of the record on a whole beat of the file: a
// first tempo from the file's start to the first beat (a whole number of beats there), then the
// tempo of each beat interval, a change wherever it differs from the one before. Times between beats fall on the same
// fractions of the file's beats, snapped to 1/48 where that moves them by less than a tenth of a millisecond, else
// rounded to 4 decimals. A record whose beats cannot make such a map is timed at its mean tempo.
#pragma once

#include <vector>

#include "core/analysis/record.h"

namespace nw::level {

inline constexpr double kMinLeadSeconds = 1.8;

// From `beat` of the file on (at `time` s of the padded song), the tempo is `bpm`.
struct TempoSegment {
  double beat = 0;
  double time = 0;
  double bpm = 0;
};

struct BeatTiming {
  double pad = 0;               // seconds of silence before the song
  double bpm = 0;               // the tempo written into the info file
  bool snapped = true;          // constant tempo: beats on the 1/48 grid
  double secondsPerBeat = 0.5;  // constant tempo
  double beatsPerSecond = 2;    // varying tempo without a tempo map
  // Varying tempo: the file's tempo map, by beat, starting at beat 0; empty otherwise.
  std::vector<TempoSegment> tempoMap;
  int meter = 4;  // beats per bar, for editors that draw bars

  double toBeat(double t) const;    // song time -> beat of the padded file
  double durBeats(double x) const;  // duration in seconds -> beats, at the mean tempo
  // The beats from song time t to t + x: durBeats where the tempo is constant.
  double spanBeats(double t, double x) const;
};

// leadTime: the earliest note time minus 0.05 s (the export's choice); 2 when not given.
BeatTiming beatTiming(const analysis::AnalysisRecord& a, double leadTime = 2);

double snapBeats48(double x);
double roundBeats4(double x);

}  // namespace nw::level
