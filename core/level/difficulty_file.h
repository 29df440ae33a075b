// One Map record as a difficulty file of the game's beatmap format 2.6.0: notes sorted by beat
// then column (stable), walls and events in the record's order, times in beats of the padded
// song through the level's Beat timing. Walls last at least a quarter beat. Bombs are written
// among the notes as type 3 (cut direction 0), arcs as `_sliders`.
//
// A varying tempo writes its tempo map twice: as tempo events (type 100, the tempo in
// `_floatValue`), which the game times the level by, ahead of the light events; and as
// `_customData._BPMChanges`, the form editors draw their beat grid from.
#pragma once

#include "core/generator/map_record.h"
#include "core/level/beat_timing.h"
#include "core/level/json_text.h"

namespace nw::level {

inline constexpr double kMinWallBeats = 0.25;
inline constexpr int kBombType = 3;

Json writeDifficultyFile(const generator::MapRecord& map, const BeatTiming& timing);

}  // namespace nw::level
