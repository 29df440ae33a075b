// One Map record as a difficulty file of the game's beatmap format 2.6.0: notes sorted by beat
// then column (stable), walls and events in the record's order, times in beats of the padded
// song through the level's Beat timing. Walls last at least a quarter beat. Bombs are written
// among the notes as type 3 (cut direction 0), arcs as `_sliders`.
#pragma once

#include "core/generator/map_record.h"
#include "core/level/beat_timing.h"
#include "core/level/json_text.h"

namespace nw::level {

inline constexpr double kMinWallBeats = 0.25;
inline constexpr int kBombType = 3;

Json writeDifficultyFile(const generator::MapRecord& map, const BeatTiming& timing);

}  // namespace nw::level
