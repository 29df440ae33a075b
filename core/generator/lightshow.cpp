#include "core/generator/lightshow.h"

namespace nw::generator {

std::vector<Event> buildLightshow(const analysis::AnalysisRecord&, const std::vector<Note>&,
                                  const std::vector<BeatSlot>&) {
  return {};
}

}  // namespace nw::generator
