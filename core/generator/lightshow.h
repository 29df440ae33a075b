// The lightshow of a map: the lighting events of the game, built from sections and notes.
//
// Each section start sets ring zoom and spin, centre and ring lights (red when the section is
// "high" or "peak", blue otherwise), both laser speeds (calm 1, mid 3, high 5, peak 7) and, when
// calm, a blue fade on the back lasers. Each note flashes its hand's rotating laser (red left,
// blue right; flash when bright, fade otherwise); strong kicks alternate blue and red back-laser
// flashes, bright snares flash the centre lights, doubles spin the rings and flash them red.
// Everything goes dark half a second after the active part ends.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"

namespace nw::generator {

// The game's lighting event types used here.
enum LightType : int {
  kBackLasers = 0,
  kRingLights = 1,
  kLeftLasers = 2,
  kRightLasers = 3,
  kCentreLights = 4,
  kRingSpin = 8,
  kRingZoom = 9,
  kLeftLaserSpeed = 12,
  kRightLaserSpeed = 13,
};

// Events sorted by time; events of one instant keep the order they were made in.
std::vector<Event> buildLightshow(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                                  const std::vector<BeatSlot>& slots);

}  // namespace nw::generator
