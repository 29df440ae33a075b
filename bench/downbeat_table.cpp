// Where the bars start: per synthesised song, the tempo and meter found, the first downbeat's
// error and the downbeat F-measure (bar starts within 70 ms of the song's downbeats), from the
// whole analysis. A song heard at twice its tempo counts its half bars (beats 1 and 3).
//
//   downbeat_table
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/analysis/analyze.h"
#include "tests/fixtures/song.h"

int main() {
  std::printf("%-40s %7s %7s %5s %5s %10s %7s %6s\n", "song", "bpm", "found", "meter", "found", "first err", "beats",
              "F");
  for (const nw::fixtures::NamedSong& s : nw::fixtures::downbeatSongs()) {
    const nw::fixtures::SynthSong song = nw::fixtures::synthesizeSong(s.spec);
    nw::analysis::AnalyzeOptions o;
    o.right = &song.right;
    const nw::analysis::AnalysisRecord rec = nw::analysis::analyzeSamples(song.left, o);
    std::vector<double> starts;
    for (const nw::analysis::Bar& b : rec.bars) starts.push_back(b.start);
    const nw::fixtures::DownbeatScore score = nw::fixtures::scoreDownbeats(nw::fixtures::expectedBars(s, song), starts);
    std::printf("%-40s %7.1f %7.1f %5d %5d %+9.3fs %+7.2f %6.3f\n", s.name, song.bpm, rec.bpm, song.meter, rec.meter,
                score.firstError, score.firstError / (60.0 / song.bpm), score.f);
  }
  return 0;
}
