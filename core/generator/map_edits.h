// Touch-ups over a generated map. The user's edits are kept apart from the generator's notes, as
// a list of moments whose notes the user replaced; every remap lays them over the fresh map again.
// An edit belongs to a beat-slot moment of the song (any position a slot can take within a beat,
// whatever the difficulty's template), so a Reroll keeps all of them, and a new beat grid (another
// tempo) keeps those whose moment is still on it and drops the rest.
#pragma once

#include <optional>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"

namespace nw::generator {

// A moment and a note, or two moments, closer than this are one: the page and the level files
// round times to the millisecond.
inline constexpr double kEditToleranceSeconds = 0.002;

struct EditedNote {
  int col = 0;
  int row = 0;
  int hand = 0;
  CutDirection dir = CutDirection::Down;
  bool operator==(const EditedNote&) const = default;
};

// The notes of the moment `t` replaced by `notes`; none means the moment's notes are deleted.
struct NoteEdit {
  double t = 0;
  std::vector<EditedNote> notes;
  bool operator==(const NoteEdit&) const = default;
};

// A note as the editor points at it.
struct NoteRef {
  double t = 0;
  int hand = 0;
  int col = 0;
  int row = 0;
  bool operator==(const NoteRef&) const = default;
};

enum class EditKind { Cut, Move, SwapHands, Mirror, Delete, Add };

struct EditAction {
  EditKind kind = EditKind::Cut;
  CutDirection dir = CutDirection::Down;  // Cut
  int dCol = 0, dRow = 0;                 // Move: cells to the right and up
  double t = 0;                           // Add: where the user clicked, s (put on the nearest slot)
  int col = 0, row = 0;                   // Add: the cell
};

// The slot moment at t (within the tolerance), or none when t is on no slot of the song's grid.
std::optional<double> slotMoment(const analysis::AnalysisRecord& a, double t);

// The slot moment nearest to t; none when the song has fewer than two beats.
std::optional<double> nearestSlotMoment(const analysis::AnalysisRecord& a, double t);

struct EditedMap {
  std::vector<Note> notes;     // time order; an edited note keeps the slot of the note it replaced
  std::vector<int> from;       // per note, the index of the generated note it is or replaced; -1 none
  std::vector<NoteEdit> kept;  // the edits laid over, on their slot moments
  int dropped = 0;             // edits whose moment is no longer a slot
};

// The generated notes (time order) with the edits laid over them, later edits of one moment
// winning.
EditedMap applyEdits(const analysis::AnalysisRecord& a, const std::vector<Note>& generated,
                     const std::vector<NoteEdit>& edits);

struct EditStep {
  std::vector<NoteEdit> edits;  // the edits with this action's moments replaced
  std::vector<NoteRef> picked;  // where the picked notes are now
};

// One action on the picked notes of the shown map (`shown`, the generated notes with `edits`
// laid over). A move that would put a note off the grid or onto another note of its moment leaves
// that note where it was; an added note on an occupied cell adds nothing.
EditStep editNotes(const analysis::AnalysisRecord& a, const std::vector<Note>& shown, std::vector<NoteEdit> edits,
                   const std::vector<NoteRef>& picked, const EditAction& action);

}  // namespace nw::generator
