/*
 * Lays the user's note edits over a generated map and turns editor actions into new edits.
 * editNotes works on the shown map and returns a changed edit list, which applyEdits then lays
 * over the generated notes to make the next shown map. Both treat a moment as a unit: an edit
 * holds the complete set of notes for its time, so notes the user didn't touch must be carried
 * along. Times are matched with a tolerance rather than exactly, and applyEdits snaps them to the
 * song's slots.
 */
#include "core/generator/map_edits.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/generator/beat_slots.h"

namespace nw::generator {

namespace {

constexpr int kColumns = 4;
constexpr int kRows = 3;

bool sameMoment(double a, double b) { return std::abs(a - b) <= kEditToleranceSeconds; }

// The beats whose slots can lie near t: the beat t falls in and the one before it.
template <typename Visit>
void slotsNear(const analysis::AnalysisRecord& a, double t, Visit visit) {
  // The loop also takes the beat after t's, so a time just short of a beat still finds the slot on
  // it. With beats at 0, 0.5, 1 and 1.5 and t = 0.6, it visits the slots of beats 0, 1 and 2.
  // Before the first beat it starts at beat 0; past the last it uses the final interval.
  const auto& beats = a.beatTimes;
  if (beats.size() < 2) return;
  const auto after = std::upper_bound(beats.begin(), beats.end(), t);
  const std::size_t i = after == beats.begin() ? 0 : static_cast<std::size_t>(after - beats.begin() - 1);
  for (std::size_t b = i == 0 ? 0 : i - 1; b <= i + 1 && b + 1 < beats.size(); ++b) {
    for (const SlotPosition& p : slotPositions()) visit(slotTime(a, b, p.frac));
  }
}

bool isOnGrid(int col, int row) { return col >= 0 && col < kColumns && row >= 0 && row < kRows; }

EditedNote editedOf(const Note& n) { return {n.col, n.row, n.hand, n.dir}; }

// The cut direction is not compared, so a reference still finds its note after a new cut.
bool refers(const NoteRef& r, double t, const EditedNote& n) {
  return sameMoment(r.t, t) && r.hand == n.hand && r.col == n.col && r.row == n.row;
}

}  // namespace

// Returns the slot's own time, not t, so edits that differ by rounding get the same map key in
// applyEdits.
std::optional<double> slotMoment(const analysis::AnalysisRecord& a, double t) {
  std::optional<double> found;
  slotsNear(a, t, [&](double s) {
    if (!found && sameMoment(s, t)) found = s;
  });
  return found;
}

std::optional<double> nearestSlotMoment(const analysis::AnalysisRecord& a, double t) {
  std::optional<double> best;
  slotsNear(a, t, [&](double s) {
    // On a tie the slot visited first stays. No distance limit applies, so a click far past the
    // last beat still gets a slot.
    if (!best || std::abs(s - t) < std::abs(*best - t)) best = s;
  });
  return best;
}

EditedMap applyEdits(const analysis::AnalysisRecord& a, const std::vector<Note>& generated,
                     const std::vector<NoteEdit>& edits) {
  // The last edit of each moment, in time order.
  std::map<double, const NoteEdit*> byMoment;
  EditedMap out;
  for (const NoteEdit& e : edits) {
    const std::optional<double> at = slotMoment(a, e.t);
    if (!at) {
      ++out.dropped;
      continue;
    }
    // A later edit overwrites the pointer; the overwritten one is counted neither as dropped nor
    // as kept.
    byMoment[*at] = &e;
  }
  // The number beside each note is its generated index, or a negative code once it comes from an
  // edit.
  std::vector<std::pair<Note, int>> notes;
  notes.reserve(generated.size() + edits.size());
  for (std::size_t i = 0; i < generated.size(); ++i) notes.emplace_back(generated[i], static_cast<int>(i));
  for (const auto& [t, edit] : byMoment) {
    // The replaced notes leave; the first of them lends the new ones its slot.
    int slot = -1, from = -1;
    std::erase_if(notes, [&, at = t](const std::pair<Note, int>& n) {
      if (n.second < 0 || !sameMoment(n.first.t, at)) return false;
      if (from < 0) {
        from = n.second;
        slot = n.first.slot;
      }
      return true;
    });
    // An edit with notes for both hands marks all of them as doubles, whatever the replaced notes
    // were.
    bool hands[2] = {false, false};
    for (const EditedNote& e : edit->notes) hands[e.hand == 1] = true;
    for (const EditedNote& e : edit->notes) {
      Note n;
      n.t = t;
      n.col = e.col;
      n.row = e.row;
      n.hand = e.hand;
      n.dir = e.dir;
      n.par = directionParity(e.dir);
      n.slot = slot;
      n.isDouble = hands[0] && hands[1];
      // Marked so that a later edit of the same moment does not take it for a generated note.
      notes.emplace_back(n, -2 - from);
    }
    // An edit without notes is kept too, so a deletion survives the next remap.
    out.kept.push_back({t, edit->notes});
  }
  std::stable_sort(notes.begin(), notes.end(), [](const auto& x, const auto& y) {
    return x.first.t < y.first.t || (x.first.t == y.first.t && x.first.hand < y.first.hand);
  });
  out.notes.reserve(notes.size());
  out.from.reserve(notes.size());
  for (const auto& [n, from] : notes) {
    out.notes.push_back(n);
    out.from.push_back(from >= 0 ? from : -2 - from);
  }
  return out;
}

EditStep editNotes(const analysis::AnalysisRecord& a, const std::vector<Note>& shown, std::vector<NoteEdit> edits,
                   const std::vector<NoteRef>& picked, const EditAction& action) {
  // The shown notes of every moment the action touches, to be changed in place.
  std::map<double, std::vector<EditedNote>> moments;
  // Finds a moment by tolerance, since the map's own lookup is exact, or starts one with all shown
  // notes of that time. The returned reference stays valid while further moments are added, which
  // the pointers in targets rely on.
  const auto momentOf = [&](double t) -> std::pair<const double, std::vector<EditedNote>>& {
    for (auto& m : moments)
      if (sameMoment(m.first, t)) return m;
    auto& m = *moments.emplace(t, std::vector<EditedNote>{}).first;
    for (const Note& n : shown)
      if (sameMoment(n.t, t)) m.second.push_back(editedOf(n));
    return m;
  };
  EditStep step;
  if (action.kind == EditKind::Add) {
    const std::optional<double> at = nearestSlotMoment(a, action.t);
    // Without a usable slot or cell, the edits and the selection go back unchanged.
    if (!at || !isOnGrid(action.col, action.row)) return {std::move(edits), picked};
    auto& notes = momentOf(*at).second;
    const bool taken = std::any_of(notes.begin(), notes.end(),
                                   [&](const EditedNote& n) { return n.col == action.col && n.row == action.row; });
    if (taken) return {std::move(edits), picked};
    // Columns 0 and 1 go to hand 0, columns 2 and 3 to hand 1.
    const EditedNote added{action.col, action.row, action.col < kColumns / 2 ? 0 : 1, CutDirection::Down};
    notes.push_back(added);
    step.picked.push_back({*at, added.hand, added.col, added.row});
  } else {
    // Every picked note found first, so that one changed note is never taken for another.
    std::vector<std::pair<std::pair<const double, std::vector<EditedNote>>*, std::size_t>> targets;
    for (const NoteRef& r : picked) {
      auto& m = momentOf(r.t);
      for (std::size_t i = 0; i < m.second.size(); ++i) {
        const bool already =
            std::any_of(targets.begin(), targets.end(), [&](const auto& x) { return x.first == &m && x.second == i; });
        // Two references to one note claim it once, and a reference that matches nothing drops out
        // of the selection.
        if (!already && refers(r, m.first, m.second[i])) {
          targets.emplace_back(&m, i);
          break;
        }
      }
    }
    std::vector<std::pair<std::pair<const double, std::vector<EditedNote>>*, std::size_t>> gone;
    for (const auto& [m, i] : targets) {
      std::vector<EditedNote>& notes = m->second;
      EditedNote& n = notes[i];
      switch (action.kind) {
        case EditKind::Cut:
          n.dir = action.dir;
          break;
        case EditKind::Move: {
          const int col = n.col + action.dCol, row = n.row + action.dRow;
          bool taken = false;
          for (std::size_t o = 0; o < notes.size(); ++o)
            taken = taken || (o != i && notes[o].col == col && notes[o].row == row);
          if (isOnGrid(col, row) && !taken) {
            n.col = col;
            n.row = row;
          }
          break;
        }
        case EditKind::SwapHands:
          n.hand = 1 - n.hand;
          break;
        case EditKind::Mirror:
          // Column 0 trades with 3 and 1 with 2.
          n.col = kColumns - 1 - n.col;
          n.dir = mirrorDirection(n.dir);
          n.hand = 1 - n.hand;
          break;
        case EditKind::Delete:
          // Erasing here would shift the indices that later targets hold. The continue also keeps
          // the deleted note out of the new selection.
          gone.emplace_back(m, i);
          continue;
        case EditKind::Add:
          break;
      }
      step.picked.push_back({m->first, n.hand, n.col, n.row});
    }
    // Deleted from the back of each moment, so that the indices still hold.
    std::sort(gone.begin(), gone.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    for (const auto& [m, i] : gone) m->second.erase(m->second.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (auto& [t, notes] : moments) {
    // Older edits of this moment can go, because the new one was built from the shown notes, which
    // already include them. A moment left empty is stored as well, and applyEdits reads that as a
    // deletion.
    std::erase_if(edits, [at = t](const NoteEdit& e) { return sameMoment(e.t, at); });
    edits.push_back({t, std::move(notes)});
  }
  std::stable_sort(edits.begin(), edits.end(), [](const NoteEdit& x, const NoteEdit& y) { return x.t < y.t; });
  step.edits = std::move(edits);
  return step;
}

}  // namespace nw::generator
