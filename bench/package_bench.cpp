// The whole job of `notewright map` on a 4-minute song (decode, analysis, all five difficulties,
// Ogg Vorbis encoding with the lead-in, cover, packaging) against encoding alone with FFmpeg's
// libvorbis on the same file, measured in the same run. Prints both and their ratio.
//
// Usage: package_bench [SONG]   (without SONG: a synthesised 4-minute song as 44.1 kHz MP3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/level_output.h"
#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "native/audio_decode.h"
#include "tests/fixtures/song.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "nw-package-bench";
  fs::create_directories(dir);
  std::string song = argc > 1 ? argv[1] : "";
  if (song.empty()) {
    // Made before any timing: a 44.1 kHz stereo MP3, as songs usually come.
    const nw::fixtures::SynthSong s = nw::fixtures::longSong(240);
    const std::string wav = (dir / "song22k.wav").string();
    song = (dir / "song.mp3").string();
    if (!nw::fixtures::writeWav(wav, s.left, s.right) ||
        sh("ffmpeg -v error -y -i '" + wav + "' -ar 44100 -c:a libmp3lame -b:a 192k '" + song + "'") != 0) {
      std::fprintf(stderr, "could not make the benchmark song\n");
      return 1;
    }
  }
  const std::string ogg = (dir / "alone.ogg").string();
  const int runs = 3;
  double encodeBest = 1e9, jobBest = 1e9;
  for (int r = 0; r < runs; ++r) {
    // Encoding alone: decode and encode at quality 6, the level's quality for songs under 9.6 min.
    auto t0 = Clock::now();
    if (sh("ffmpeg -v error -y -i '" + song + "' -c:a libvorbis -q:a 6 '" + ogg + "'") != 0) return 1;
    encodeBest = std::min(encodeBest, secondsSince(t0));

    t0 = Clock::now();
    const nw::native::DecodedAudio audio = nw::native::decodeAudioFile(song);
    nw::analysis::AnalyzeOptions o;
    o.right = &audio.right;
    nw::analysis::AnalysisRecord a = nw::analysis::analyzeSamples(audio.left, o);
    const auto maps = nw::generator::generateMaps(a, {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"}, {});
    nw::cli::LevelOutputOptions opt;
    opt.title = "Bench";
    opt.out = (dir / "level.zip").string();
    const auto result = nw::cli::writeLevelZip(song, a, maps, {}, opt);
    jobBest = std::min(jobBest, secondsSince(t0));
    if (r == 0) std::printf("%s\n", result.status.c_str());
  }
  std::printf("encoding alone (ffmpeg -c:a libvorbis -q:a 6): %.2f s\n", encodeBest);
  std::printf("whole map job (decode, analysis, 5 difficulties, encode, package): %.2f s\n", jobBest);
  std::printf("ratio: %.2fx (target 1.3x)\n", jobBest / encodeBest);
  fs::remove_all(dir);
  return 0;
}
