// Import and check of hostile level zips, as `notewright check` does them: CPU time and peak
// memory per zip, each in a child process of its own (the peak counted from after the zip is
// built, the zip included), and the time as a ratio to a baseline measured in the same run:
// reading one 20 MB deflated member (inflating it and checking its CRC-32).
//
//   build/bench/import_bench
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>

#include "core/generator/flow_checks.h"
#include "core/generator/map_stats.h"
#include "core/level/map_import.h"
#include "tests/hostile/hostile_zips.h"

namespace {

using namespace nw::testing;
using nw::level::Bytes;

// User plus system time of this process, so time spent waiting is left out. 1 s and 250,000 µs of
// user time with 500,000 µs of system time give 1.75.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double seconds = 0;
  double peakMb = 0;
  std::string outcome;
};

// Builds the zip, then imports and checks it in a child: its own time and peak memory, the
// zip's construction left out of both.
double peakMbSinceReset() {
  // Without this Linux file the peak is reported as 0.
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(f);
  return kb / 1024;
}

void resetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    // Writing 5 sets the peak back to the current resident size. If the file can't be opened, the
    // peak still includes building the zip.
    std::fputs("5", f);
    std::fclose(f);
  }
}
// Forks a child for each zip, because peak memory belongs to a process, and a child that dies
// leaves the parent running. The child answers through a pipe with one line: seconds, peak and
// outcome, separated by tabs.
Run measure(const std::function<Bytes()>& make, bool importIt) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFd[0]);
    const Bytes zip = make();
    // The reset and the clock start come after the zip is built; the zip itself stays in memory
    // and so counts in the peak.
    resetPeak();
    const double start = cpuSeconds();
    std::string outcome;
    if (importIt) {
      try {
        const nw::level::ImportedLevel lv = nw::level::importMapZip(zip);
        std::size_t issues = 0;
        for (const auto& m : lv.maps) {
          issues += nw::generator::flowBadge(m).issues.total();
          nw::generator::importedMapStats(m.notes);
        }
        outcome = std::to_string(lv.maps.size()) + " maps, " + std::to_string(issues) + " issues";
      } catch (const std::exception& e) {
        // A rejected zip is a result too: its message becomes the outcome, with the time and peak
        // up to that point.
        outcome = e.what();
      }
    } else {
      const nw::level::ZipTable t = nw::level::readZip(zip);
      outcome = std::to_string(nw::level::readMember(t.entries[0].second, std::size_t{64} << 20).size()) + " bytes";
    }
    char line[400];
    // The outcome is cut to 300 characters so that the line fits its buffer, and stands last so
    // that a tab inside it can't shift the numbers.
    std::snprintf(line, sizeof line, "%.6f\t%.1f\t%s", cpuSeconds() - start, peakMbSinceReset(),
                  outcome.substr(0, 300).c_str());
    if (write(pipeFd[1], line, std::strlen(line)) < 0) _exit(1);
    // _exit skips flushing the stdio buffers inherited from the parent; a plain exit could print
    // the table's pending rows twice.
    _exit(0);
  }
  // The parent must close its own write end, or the read loop below would never see the end of the
  // pipe.
  close(pipeFd[1]);
  char buf[512] = {};
  std::size_t got = 0;
  // Reads until the child's end closes. One byte is kept back, so the zeroed buffer stays
  // terminated.
  for (ssize_t n; (n = read(pipeFd[0], buf + got, sizeof buf - 1 - got)) > 0;) got += static_cast<std::size_t>(n);
  close(pipeFd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Run r;
  char* tab = std::strchr(buf, '\t');
  char* tab2 = tab ? std::strchr(tab + 1, '\t') : nullptr;
  // A child that died before writing leaves an empty buffer: both numbers become 0 and the outcome
  // "(no answer)".
  r.seconds = std::atof(buf);
  r.peakMb = tab ? std::atof(tab + 1) : 0;
  r.outcome = tab2 ? tab2 + 1 : "(no answer)";
  return r;
}

Bytes baselineZip() {
  // A fixed seed gives the same bytes on each run, which keeps the baseline comparable.
  std::mt19937 rng(1);
  std::vector<std::uint8_t> data(20u << 20);
  // In each 251 bytes, 200 are letters from a to h and 51 are random, so the data deflates only in
  // part.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i % 251 < 200 ? 'a' + rng() % 8 : rng());
  return deflatedZip({{"song.egg", data}});
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    // Called in the child, so the parent never holds a built zip that later children would
    // inherit.
    std::function<Bytes()> make;
  };
  const std::vector<Case> cases = {
      {"3,000 maps of one 300-note file",
       [] {
         // One small member is named 3,000 times: reading it afresh for each map would mean
         // 900,000 notes.
         return levelZip({{"Info.dat", bytesOf(infoNaming(std::vector<std::string>(3000, "Expert.dat")))},
                          {"Expert.dat", bytesOf(notesJson(300))}});
       }},
      {"1,500 maps of one 20,000-note file",
       [] {
         return levelZip({{"Info.dat", bytesOf(infoNaming(std::vector<std::string>(1500, "Expert.dat")))},
                          {"Expert.dat", bytesOf(notesJson(20000))}});
       }},
      {"10,000 walls over 60,000 notes", [] { return wallsOverNotes(10000); }},
      {"256 MB array of zeros as Info.dat",
       [] {
         const Deflated d = zeroArray("[", 256u << 20, "0]");
         return withMember({}, "Info.dat", d, d.size);
       }},
      {"16 MB of zeros as notes",
       [] {
         const Deflated d = zeroArray(R"({"colorNotes":[)", 16u << 20, "0]}");
         return withMember({{"Info.dat", bytesOf(infoNaming({"Expert.dat"}))}}, "Expert.dat", d, d.size);
       }},
      {"16 MB of zeros in an unknown list",
       [] {
         // Here the zeros sit under a key other than the note list, which is empty.
         const Deflated d = zeroArray(R"({"_notes":[],"x":[)", 16u << 20, "0]}");
         return withMember({{"Info.dat", bytesOf(infoNaming({"Expert.dat"}))}}, "Expert.dat", d, d.size);
       }},
      {"60,000 notes and 2,000 walls",
       [] {
         std::string walls;
         // Walls start at 0, 30 and so on up to 59,970, each with duration 4.
         for (int w = 0; w < 2000; ++w)
           walls += std::string(w ? "," : "") + R"({"_time":)" + std::to_string(w * 30) +
                    R"(,"_duration":4,"_lineIndex":0,"_width":1,"_type":0})";
         return levelZip({{"Info.dat", bytesOf(infoNaming({"Expert.dat"}, 480))},
                          {"Expert.dat", bytesOf(notesJson(60000, walls))}});
       }},
      {"every bound at once", [] { return atEveryCap(); }},
      {"65,535 members",
       [] {
         std::vector<ZipMember> members = {{"Info.dat", bytesOf(infoNaming({"70.dat"}))},
                                           {"song.egg", Bytes(1000, 0x4F)}};
         // Two members are there already, so k runs from 0 to 65,532. The total, 65,535, is the
         // largest a zip's 16-bit entry count can hold.
         for (int k = 0; members.size() < 65535; ++k)
           members.push_back({"m/" + std::to_string(k) + ".dat", bytesOf(k == 70 ? notesJson(300) : "{}")});
         return nw::level::writeZip(members, nw::level::dosStamp(2025, 1, 1, 0, 0, 0));
       }},
  };
  const Run base = measure(baselineZip, false);
  std::printf("baseline: one 20 MB deflated member read and CRC-checked: %.3f s CPU, peak %.0f MB (%s)\n\n",
              base.seconds, base.peakMb, base.outcome.c_str());
  std::printf("%-38s %9s %8s %9s  %s\n", "zip", "CPU s", "ratio", "peak MB", "outcome");
  for (const Case& c : cases) {
    const Run r = measure(c.make, true);
    // A child taking 0.3 s against a baseline of 0.1 s shows 3.00; a baseline of 0 prints 0
    // instead of dividing.
    std::printf("%-38s %9.3f %8.2f %9.0f  %s\n", c.name, r.seconds, base.seconds > 0 ? r.seconds / base.seconds : 0,
                r.peakMb, r.outcome.c_str());
  }
}
