// Beats of a level file made anywhere turned into seconds of song time, honouring the tempo
// changes the level declares. One conversion serves notes, walls and events alike.
//
// Where the tempo changes come from:
// - format-2 difficulty files (2.5.0 on): `_events` of type 100, each from its `_time` on at the
//   tempo of its `_floatValue`;
// - format-3 difficulty files: `bpmEvents`, each {b, m}: from beat b on the tempo is m; before
//   the first the info file's tempo;
// - format-4 levels: the audio data file the info file names (`audio.audioDataFilename`), whose
//   `bpmData` regions tie beats to sample indices of the song (see fromAudioRegions);
// - everything else: the info file's tempo, constant.
// The older info files' `BPMInfo.dat` and format 2's `_customData._BPMChanges` are left alone:
// editors keep them as a grid aid, the game times nothing by them.
#pragma once

#include <cstddef>
#include <vector>

namespace nw::level {

// The `_type` of a format-2 event that changes the tempo rather than the lights.
inline constexpr int kTempoEventType = 100;

struct TempoChange {
  double beat = 0;
  double bpm = 0;
};

// One region of an audio data file: the beats sb..eb span the samples si..ei.
struct AudioRegion {
  double startSample = 0, endSample = 0;
  double startBeat = 0, endBeat = 0;
};

class TempoMap {
 public:
  // The info file's tempo throughout (it must be positive).
  explicit TempoMap(double bpm);

  // The info file's tempo until the first change, then each change from its beat on. Changes
  // whose tempo is not a positive number, or whose beat is not a number, are left out; the
  // last of several at one beat counts; changes before beat 0 count from beat 0.
  static TempoMap fromChanges(double bpm, std::vector<TempoChange> changes);

  // Inside a region, beat b is sample si + (b - sb) / (eb - sb) x (ei - si), at `frequency`
  // samples a second. Outside every region the info file's tempo carries on from the edge of
  // the region before (or, ahead of the first region, back from its start). Regions that span
  // no beats or go backwards are left out; without any region, or without a valid frequency,
  // the tempo is the info file's.
  static TempoMap fromAudioRegions(double bpm, double frequency, std::vector<AudioRegion> regions);

  double seconds(double beat) const;
  double infoBpm() const { return bpm_; }
  // The seconds from `beat` to `beat + beats` (negative when beats is); within one tempo as
  // beats x seconds per beat, so that a constant tempo gives what it always gave.
  double duration(double beat, double beats) const;
  bool constant() const { return pieces_.size() == 1; }

 private:
  // From `beat` on (until the next piece) time runs from `time` at `seconds` per `beats`: 60
  // per the tempo, so that a constant tempo times beats as beats x 60 / tempo, to the bit.
  struct Rate {
    double seconds = 60, beats = 0;
    double times(double b) const { return b * seconds / beats; }
  };
  struct Piece {
    double beat = 0, time = 0;
    Rate rate;
  };
  // The piece that times `beat`: its index, or -1 ahead of the first one.
  std::ptrdiff_t pieceAt(double beat) const;

  std::vector<Piece> pieces_;  // by beat, at least one
  Rate lead_;                  // before the first piece's beat
  double bpm_ = 0;
};

}  // namespace nw::level
