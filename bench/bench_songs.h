// The synthesised songs the generator's benchmarks run when no audio file is given: the fixture
// song and songs of other tempos, meters, mixes and figures.
#pragma once

#include <string>
#include <vector>

#include "core/signal/frames.h"

namespace nw::bench {

struct Song {
  std::string name;
  Series left, right;
};

std::vector<Song> synthesisedSongs();

}  // namespace nw::bench
