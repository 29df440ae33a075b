/*
 * Checks how edits made by hand are laid over a generated map. slotMoment and nearestSlotMoment
 * tie a time to a position of the beat grid, editNotes turns one action on the picked notes into a
 * list of edits, and applyEdits puts those edits in place of the generated notes. The steps form a
 * loop: the notes that applyEdits returns and the picks of the last step are the input of the next
 * action. An edit holds the complete set of notes for its moment, so an empty one deletes that
 * moment.
 */
#include "core/generator/map_edits.h"

#include <gtest/gtest.h>

namespace nw::generator {
namespace {

// Beats every half second from 0 to 10 s: slots at every 1/8, 1/6 and 1/4 of a second.
analysis::AnalysisRecord grid(double period = 0.5, double offset = 0) {
  analysis::AnalysisRecord a;
  // 21 beats give 20 intervals, the last from 9.5 to 10 s. Multiplying instead of adding up the
  // period keeps the times exact for the comparisons with ==.
  for (int i = 0; i <= 20; ++i) a.beatTimes.push_back(offset + i * period);
  return a;
}

// The default slot of -1 stands for a note without a slot. par and isDouble keep the defaults of
// Note.
Note N(double t, int col, int row, int hand, CutDirection dir = CutDirection::Down, int slot = -1) {
  Note n;
  n.t = t;
  n.col = col;
  n.row = row;
  n.hand = hand;
  n.dir = dir;
  n.slot = slot;
  return n;
}

TEST(SlotMoment, FindsEveryPositionOfTheBeatAndNothingBetween) {
  const auto a = grid();
  struct Case {
    double t;
    std::optional<double> want;
  };
  // Around the beat at 1.0 the positions are 1.125, 1.167 and 1.25. 1.0011 is close enough to snap
  // to 1.0, while 1.06 and 1.4 (0.025 from 1.375) are not. 9.875 is the last position before the
  // final beat.
  const Case cases[] = {
      {1.0, 1.0},    {1.25, 1.25}, {1.125, 1.125}, {1.0 + 0.5 / 3, 1.0 + 0.5 / 3},
      {1.0011, 1.0}, {1.06, {}},   {1.4, {}},      {9.875, 9.875},
      {-3, {}},      {10.0, {}},   {12, {}},  // the last beat starts no slots
  };
  for (const Case& c : cases) {
    const auto got = slotMoment(a, c.t);
    // Once both sides agree on having a value, checking got alone is enough before both are
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.t;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.t;
    }
  }
  EXPECT_FALSE(slotMoment(analysis::AnalysisRecord{}, 1.0));
}

TEST(SlotMoment, NearestTakesTheClosestPosition) {
  const auto a = grid();
  EXPECT_DOUBLE_EQ(*nearestSlotMoment(a, 1.07), 1.0 + 0.125);  // 1.125 is 0.055 away, 1.0 is 0.07
  EXPECT_DOUBLE_EQ(*nearestSlotMoment(a, 1.45), 1.5);
  // Times before the first beat go to that beat, where slotMoment gives nothing.
  EXPECT_DOUBLE_EQ(*nearestSlotMoment(a, -1), 0.0);
}

TEST(ApplyEdits, ReplacesTheNotesOfEachEditedMomentOnly) {
  const auto a = grid();
  const std::vector<Note> generated = {N(1.0, 1, 0, 0, CutDirection::Down, 7), N(1.0, 2, 0, 1, CutDirection::Down, 7),
                                       N(1.5, 2, 1, 1, CutDirection::Up, 8), N(2.0, 0, 0, 0, CutDirection::Left, 9)};
  const std::vector<NoteEdit> edits = {
      {1.0, {{3, 2, 1, CutDirection::Right}}},                               // the double becomes one right note
      {1.5, {}},                                                             // deleted
      {2.25, {{0, 0, 0, CutDirection::Any}, {3, 0, 1, CutDirection::Any}}},  // added as a double
  };
  // The result is in time order: the edited note at 1.0, the untouched one at 2.0, then the added
  // double at 2.25. from gives each note's index in generated, or -1 for a note that was added.
  const EditedMap out = applyEdits(a, generated, edits);
  ASSERT_EQ(out.notes.size(), 4u);
  EXPECT_EQ(out.dropped, 0);
  EXPECT_EQ(out.kept.size(), 3u);
  const Note& one = out.notes[0];
  EXPECT_EQ(one.t, 1.0);
  EXPECT_EQ(one.col, 3);
  EXPECT_EQ(one.hand, 1);
  EXPECT_EQ(one.dir, CutDirection::Right);
  EXPECT_EQ(one.slot, 7);  // keeps the slot of the notes it replaced
  // Worked out anew from the edit: the two notes at 1.0 became one, so it is no longer a double.
  EXPECT_FALSE(one.isDouble);
  EXPECT_EQ(out.from[0], 0);
  EXPECT_EQ(out.notes[1], generated[3]);  // untouched
  EXPECT_EQ(out.from[1], 3);
  EXPECT_EQ(out.notes[2].t, 2.25);
  EXPECT_TRUE(out.notes[2].isDouble && out.notes[3].isDouble);
  EXPECT_EQ(out.notes[2].hand, 0);
  EXPECT_EQ(out.from[2], -1);
  EXPECT_EQ(out.notes[2].par, Parity::None);
}

TEST(ApplyEdits, KeepsWhatIsStillOnTheGridAndCountsTheRest) {
  const std::vector<Note> generated = {N(1.0, 1, 0, 0), N(1.6, 2, 0, 1)};
  const std::vector<NoteEdit> edits = {
      {1.0, {}}, {1.6, {{0, 0, 0, CutDirection::Up}}}, {1.25, {{1, 1, 0, CutDirection::Up}}}};
  // The grid moved by 0.1 s (another tempo heard): 1.6 is still a beat, 1.0 and 1.25 are on no slot.
  EXPECT_EQ(applyEdits(grid(0.5, 0.1), generated, edits).dropped, 2);
  // On the unshifted grid 1.6 is no slot, yet the generated note there stays, because no edit
  // names its moment. With the one added at 1.25 that makes two.
  const EditedMap same = applyEdits(grid(), generated, {{1.0, {}}, {1.25, {{1, 1, 0, CutDirection::Up}}}});
  EXPECT_EQ(same.dropped, 0);
  ASSERT_EQ(same.notes.size(), 2u);
  EXPECT_EQ(same.notes[0].t, 1.25);
  // Two edits of one moment: the later wins.
  const EditedMap twice = applyEdits(grid(), generated, {{1.0, {{3, 0, 1, CutDirection::Up}}}, {1.0, {}}});
  ASSERT_EQ(twice.notes.size(), 1u);
  EXPECT_EQ(twice.notes[0].t, 1.6);
}

TEST(EditNotes, EachActionChangesThePickedNotesAndWhereTheyArePicked) {
  const auto a = grid();
  const std::vector<Note> shown = {N(1.0, 1, 0, 0, CutDirection::Down), N(1.0, 2, 0, 1, CutDirection::DownRight),
                                   N(2.0, 3, 2, 1, CutDirection::Up)};
  // The fields are time, hand, column and row, so left is hand 0 in column 1, row 0.
  const NoteRef left{1.0, 0, 1, 0}, right{1.0, 1, 2, 0}, high{2.0, 1, 3, 2};
  struct Case {
    const char* name;
    EditAction action;
    std::vector<NoteRef> picked;
    std::vector<NoteEdit> want;
  };
  const auto act = [](EditKind k) {
    EditAction x;
    x.kind = k;
    return x;
  };
  EditAction cut = act(EditKind::Cut);
  cut.dir = CutDirection::Left;
  EditAction right1 = act(EditKind::Move);
  right1.dCol = 1;
  EditAction up1 = act(EditKind::Move);
  up1.dRow = 1;
  EditAction add = act(EditKind::Add);
  // Deliberately off the grid: the add case expects the note at 3.0.
  add.t = 3.02;
  add.col = 0;
  add.row = 1;
  // An edit lists every note left at its moment, so deleting the right note of the double still
  // writes the left one. Mirroring turns column c into 3 - c, changes the hand and flips the cut
  // sideways: DownRight in column 2 becomes DownLeft in column 1. A move that would leave the grid
  // keeps the note in its cell.
  const Case cases[] = {
      {"cut", cut, {high}, {{2.0, {{3, 2, 1, CutDirection::Left}}}}},
      // The left note cannot step onto the right one; the right one steps on.
      {"move", right1, {left, right}, {{1.0, {{1, 0, 0, CutDirection::Down}, {3, 0, 1, CutDirection::DownRight}}}}},
      {"move off the grid", up1, {high}, {{2.0, {{3, 2, 1, CutDirection::Up}}}}},
      {"swap", act(EditKind::SwapHands), {high}, {{2.0, {{3, 2, 0, CutDirection::Up}}}}},
      // A mirrored double trades places: each note is changed once.
      {"mirror",
       act(EditKind::Mirror),
       {left, right},
       {{1.0, {{2, 0, 1, CutDirection::Down}, {1, 0, 0, CutDirection::DownLeft}}}}},
      {"delete", act(EditKind::Delete), {right, high}, {{1.0, {{1, 0, 0, CutDirection::Down}}}, {2.0, {}}}},
      {"add", add, {}, {{3.0, {{0, 1, 0, CutDirection::Down}}}}},
  };
  for (const Case& c : cases) {
    // There are no earlier edits, so the returned list must be exactly what this one action made.
    const EditStep step = editNotes(a, shown, {}, c.picked, c.action);
    EXPECT_EQ(step.edits, c.want) << c.name;
    // What is picked afterwards is where the notes went.
    const EditedMap after = applyEdits(a, shown, step.edits);
    for (const NoteRef& r : step.picked) {
      const bool there = std::any_of(after.notes.begin(), after.notes.end(), [&](const Note& n) {
        return n.t == r.t && n.hand == r.hand && n.col == r.col && n.row == r.row;
      });
      EXPECT_TRUE(there) << c.name;
    }
  }
}

TEST(EditNotes, AddingOnATakenCellOrWithoutABeatGridChangesNothing) {
  const std::vector<Note> shown = {N(1.0, 1, 0, 0)};
  EditAction add;
  add.kind = EditKind::Add;
  // Snaps to 1.0, where column 1, row 0 is already taken.
  add.t = 1.01;
  add.col = 1;
  add.row = 0;
  // Not empty, so the test can tell edits handed back unchanged from edits that were lost.
  const std::vector<NoteEdit> before = {{2.0, {}}};
  EXPECT_EQ(editNotes(grid(), shown, before, {}, add).edits, before);
  EXPECT_EQ(editNotes(analysis::AnalysisRecord{}, shown, before, {}, add).edits, before);
}

TEST(EditNotes, ALaterActionOnAnEditedMomentReplacesItsEdit) {
  const auto a = grid();
  const std::vector<Note> generated = {N(1.0, 1, 0, 0)};
  EditAction cut;
  cut.kind = EditKind::Cut;
  cut.dir = CutDirection::Up;
  EditStep one = editNotes(a, generated, {}, {{1.0, 0, 1, 0}}, cut);
  EditAction swap;
  swap.kind = EditKind::SwapHands;
  // The second action has to see the notes as the first left them, with its picks. The cut gives
  // Up in hand 0 and the swap then gives Up in hand 1, so the single edit for 1.0 carries both
  // changes.
  const EditStep two = editNotes(a, applyEdits(a, generated, one.edits).notes, one.edits, one.picked, swap);
  ASSERT_EQ(two.edits.size(), 1u);
  EXPECT_EQ(two.edits[0], (NoteEdit{1.0, {{1, 0, 1, CutDirection::Up}}}));
}

}  // namespace
}  // namespace nw::generator
