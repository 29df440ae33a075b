/*
 * Builds a fixed list of named stereo songs in memory, each synthesised from a short spec and
 * copied into a Song, where a field the spec leaves out keeps its default.
 */
#include "bench/bench_songs.h"

#include "tests/fixtures/song.h"

namespace nw::bench {

std::vector<Song> synthesisedSongs() {
  std::vector<Song> songs;
  // Copies both channels, so the temporary song passed in may end with the call.
  const auto add = [&](const char* name, const fixtures::SynthSong& s) { songs.push_back({name, s.left, s.right}); };
  add("fixture", fixtures::fixtureSong());
  add("long-120s", fixtures::longSong(120));
  // Designated initialisers must follow the order in which the spec declares its fields.
  add("slow-87", fixtures::synthesizeSong({.bpm = 87, .sections = {{8, false}, {8, true}, {8, true}, {4, false}}}));
  add("fast-174", fixtures::synthesizeSong({.bpm = 174, .sections = {{8, false}, {16, true}, {8, false}}}));
  add("three-four", fixtures::synthesizeSong({.bpm = 120, .meter = 3, .pickupBeats = 2}));
  add("mono-no-offbeats",
      fixtures::synthesizeSong({.sections = {{4, false}, {8, true}, {8, true}}, .stereo = false, .offbeatHat = 0}));
  add("busy-100", fixtures::synthesizeSong({.bpm = 100,
                                            .sections = {{4, false}, {8, true}, {4, false}, {8, true}},
                                            .offbeatHat = 0.25,
                                            .sixteenthHat = 0.2}));
  return songs;
}

}  // namespace nw::bench
