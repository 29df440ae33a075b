// The natural movement's figures beyond the single swing, laid over a placed map: notes in the
// centre of the view, multi-note swings (stacks, towers and windows: one hand's notes at one
// instant, in the line of its cut) and crossovers (a hand reaching past the other one). Each
// change is kept only where the flow checks find nothing new around it, walls included.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/bar_groups.h"
#include "core/generator/map_record.h"
#include "core/generator/presets.h"
#include "core/generator/random.h"

namespace nw::generator {

// Kinds of change, each with its own rule table entry (natural_figures.cpp).
enum class FigureKind { Centre, Stack, Crossover };

// Changes `notes` (time order kept) of one difficulty; draws from `rng`. `variety` scales every
// chance; 0 leaves the map as it is.
// Bars of a cluster whose figure is replayed elsewhere keep their figure as it was placed, so
// that the repetition reads.
void addNaturalFigures(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, const BarGrouping& grouping,
                       std::vector<Note>& notes, const std::vector<Wall>& walls, const DifficultyPreset& preset,
                       double variety, Mulberry32& rng);

// Adds two-hand moments (the other hand's note mirrored beside a strong single note) until
// `share` of the notes are in doubles, where the flow checks allow: a harder difficulty never has
// a smaller share of doubles than the one below it.
void topUpDoubles(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<Note>& notes,
                  const std::vector<Wall>& walls, const DifficultyPreset& preset, double share);

// Drops the notes and shortens the walls of the last `outro` seconds of the song, so that the
// music plays on after the last thing to cut or dodge.
void keepOutro(double duration, double outro, std::vector<Note>& notes, std::vector<Wall>& walls);

}  // namespace nw::generator
