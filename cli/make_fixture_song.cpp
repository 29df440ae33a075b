// Writes a synthesised song with known beats to a WAV file, for the demo run and benchmarks.
// Usage: make_fixture_song OUT.wav [SECONDS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fixtures/song.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: make_fixture_song OUT.wav [SECONDS]\n");
    return 2;
  }
  const nw::fixtures::SynthSong song =
      argc == 3 ? nw::fixtures::longSong(std::atof(argv[2])) : nw::fixtures::fixtureSong();
  if (!nw::fixtures::writeWav(argv[1], song.left, song.right)) {
    std::fprintf(stderr, "make_fixture_song: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
