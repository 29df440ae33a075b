// Layer focus: which musical layers the notes follow, song-wide and per section.
//
// The automatic focus judges once per Analysis record which group leads each section:
//   1. per section and layer, the share of peak energy on the beat grid (`layerAlign`) and
//      the peaks per beat (`layerRate`); peaks reach 0.3 x the layer's 0.97 quantile and are
//      the largest within 6 frames;
//   2. the `pulse`: level x align^2 x rate factor x damp, best layer;
//   3. lead score = prior x rel^2 x (0.35 + 0.65 act) x (0.25 + 0.75 align^2), averaged over
//      sections of one label by duration; the best group leads, one within 78 % is co-lead;
//   4. `autoFocus` weights from each group's score relative to the lead, rounded to 0.05.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/options.h"

namespace nw::generator {

struct FocusPreset {
  std::string name;
  Focus weights;
};

// "Auto", "Drums", "Vocals", "Melody", "Bass".
const std::vector<FocusPreset>& focusPresets();
inline constexpr Focus kAutoFocus = {1, 1, 1, 1, 1, 1};

// Which lead group a layer belongs to.
analysis::LeadGroup leadGroupOf(analysis::Layer layer);
inline bool groupHasLayer(analysis::LeadGroup group, analysis::Layer layer) { return leadGroupOf(layer) == group; }

// Base weight of each layer in the lead judgement; vocals count less in a mono mix.
Focus leadPrior(bool stereoSplit);

// Writes layerAlign, layerRate, pulse, autoFocus, lead, lead2 and leadConf into every section.
void computeAutoFocus(analysis::AnalysisRecord& a);

// The focus that applies in a section: its own `focus`, else the song focus times its
// automatic focus (while following leads), clamped to 0..2.
Focus sectionFocus(const analysis::Section& section, const Settings& settings);

}  // namespace nw::generator
