#include "core/generator/walls.h"

namespace nw::generator {

void repairPositions(std::vector<Note>&, const std::vector<Wall>&, const DifficultyPreset&) {}

std::vector<Wall> buildWalls(const analysis::AnalysisRecord&, std::vector<Note>&, const DifficultyPreset&,
                             Mulberry32&, const Settings&) {
  return {};
}

}  // namespace nw::generator
