// Beat timing of the level files: the lead-in silence (`pad`) put in front of the song and the
// conversion of song seconds into beats of the file, shared by all difficulties of one level.
//
// Constant tempo: pad is the smallest shift that puts the first downbeat on a whole bar, plus
// whole bars until leadTime + pad >= 1.8 s; beats are snapped to 1/48 (halves, thirds, quarters,
// sixths, eighths, twelfths, sixteenths, twenty-fourths). Varying tempo: pad = max(0, 1.8 -
// leadTime) and beats at the record's mean tempo, rounded to 4 decimals.
#pragma once

#include "core/analysis/record.h"

namespace nw::level {

inline constexpr double kMinLeadSeconds = 1.8;

struct BeatTiming {
  double pad = 0;               // seconds of silence before the song
  double bpm = 0;               // the tempo written into the info file
  bool snapped = true;          // constant tempo: beats on the 1/48 grid
  double secondsPerBeat = 0.5;  // constant tempo
  double beatsPerSecond = 2;    // varying tempo

  double toBeat(double t) const;    // song time -> beat of the padded file
  double durBeats(double x) const;  // duration in seconds -> beats
};

// leadTime: the earliest note time minus 0.05 s (the export's choice); 2 when not given.
BeatTiming beatTiming(const analysis::AnalysisRecord& a, double leadTime = 2);

double snapBeats48(double x);
double roundBeats4(double x);

}  // namespace nw::level
