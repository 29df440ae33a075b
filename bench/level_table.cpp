// Levels made elsewhere, as the importer reads them: per difficulty the notes, walls and events,
// the rates `check` prints, the last note's time and the flow issues per 100 notes, to set the
// flow checks against what people map.
//
//   build/bench/level_table FOLDER...
//
// Each FOLDER is a level folder (it holds Info.dat), or a folder of level folders and level
// zips. A level folder is packed into a zip in memory, so that the importer reads it as it reads
// any level; it needs no song (the import takes a level without one).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/generator/flow_checks.h"
#include "core/generator/map_stats.h"
#include "core/level/map_import.h"
#include "core/level/zip.h"

namespace {

namespace fs = std::filesystem;
using nw::level::Bytes;

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes zipFolder(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<nw::level::ZipMember> members;
  for (const fs::path& f : files) members.push_back({f.filename().string(), readFile(f)});
  return nw::level::writeZip(members);
}

bool isLevelFolder(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().size() == 8) {
      std::string name = e.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name == "info.dat") return true;
    }
  return false;
}

// The issue counts of a tally, largest first: "parity reset 12, big jump 3".
std::string issueKinds(const nw::generator::FlowTally& tally) {
  std::vector<std::pair<std::size_t, std::size_t>> kinds;
  for (std::size_t k = 0; k < nw::generator::kFlowIssueKinds; ++k)
    if (tally.counts[k] > 0) kinds.push_back({tally.counts[k], k});
  std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out;
  for (const auto& [count, kind] : kinds)
    out += (out.empty() ? "" : ", ") +
           std::string(nw::generator::flowIssueText(static_cast<nw::generator::FlowIssueKind>(kind))) + " " +
           std::to_string(count);
  return out;
}

void printLevel(const std::string& levelName, const Bytes& zip) {
  nw::level::ImportedLevel level;
  try {
    level = nw::level::importMapZip(zip);
  } catch (const std::exception& e) {
    std::printf("%-30.30s  could not import: %s\n", levelName.c_str(), e.what());
    return;
  }
  for (const nw::generator::MapRecord& m : level.maps) {
    const nw::generator::MapStats s = nw::generator::importedMapStats(m.notes);
    const nw::generator::FlowBadge flow = nw::generator::flowBadge(m);
    const double lastNote = m.notes.empty() ? 0 : m.notes.back().t;
    const double per100 = m.notes.empty() ? 0 : 100.0 * static_cast<double>(flow.issues.total()) / s.notes;
    std::printf("%-30.30s  %-44.44s %6d %6zu %7zu %6.2f %6.2f %7.1f %8.1f %8.1f  %s\n", levelName.c_str(),
                m.name.c_str(), s.notes, m.walls.size(), m.events.size(), s.nps, s.peakNps, s.doubles, lastNote, per100,
                issueKinds(flow.issues).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: level_table FOLDER...\n");
    return 2;
  }
  std::printf("%-30s  %-44s %6s %6s %7s %6s %6s %7s %8s %8s  %s\n", "level", "difficulty", "notes", "walls", "events",
              "NPS", "peak", "doubles", "last(s)", "iss/100", "issues by kind");
  for (int a = 1; a < argc; ++a) {
    const fs::path root = argv[a];
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
      std::fprintf(stderr, "level_table: %s is not a folder\n", root.string().c_str());
      return 1;
    }
    if (isLevelFolder(root)) {
      printLevel(root.filename().string(), zipFolder(root));
      continue;
    }
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(root)) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& e : entries) {
      if (fs::is_directory(e) && isLevelFolder(e))
        printLevel(e.filename().string(), zipFolder(e));
      else if (fs::is_regular_file(e) && e.extension() == ".zip")
        printLevel(e.filename().string(), readFile(e));
    }
  }
  return 0;
}
