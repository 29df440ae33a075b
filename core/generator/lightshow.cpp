/*
 * Builds the lighting in three batches, for sections, for notes and for the final blackout, and
 * then sorts them into one timeline. Section events are made first, so at a shared instant the
 * note flashes follow them. Notes reach their musical context through their slot index, and the
 * colour flag carries over from note to note, so notes are expected in time order.
 */
#include "core/generator/lightshow.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "core/generator/measures.h"

namespace nw::generator {

namespace {

// The table needs one entry per SectionLevel, in enum order.
int laserSpeed(SectionLevel level) {
  constexpr int speeds[] = {1, 3, 5, 7};  // by level, calm to peak
  return speeds[static_cast<int>(level)];
}

}  // namespace

std::vector<Event> buildLightshow(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                                  const std::vector<BeatSlot>& slots) {
  std::vector<Event> ev;
  auto emit = [&](double t, int type, int value) { ev.push_back(Event{t, type, value}); };

  for (const analysis::Section& s : a.sections) {
    const double T = std::max(0.0, s.start);
    const bool bright = isLoud(s.level);
    emit(T, kRingZoom, 0);
    emit(T, kRingSpin, 0);
    emit(T, kCentreLights, bright ? 5 : 1);
    emit(T, kRingLights, bright ? 3 : 1);
    emit(T, kLeftLaserSpeed, laserSpeed(s.level));
    emit(T, kRightLaserSpeed, laserSpeed(s.level));
    if (s.level == SectionLevel::Calm) emit(T, kBackLasers, 3);
  }

  // The kick flag runs across the whole song: kicks alternate, snares take its colour.
  bool flag = false;
  // Several notes of one hand at exactly the same time light up once.
  std::set<std::pair<double, int>> handled;
  for (const Note& n : notes) {
    if (!handled.emplace(n.t, n.hand).second) continue;
    // A note without a valid slot, such as an edit on an empty moment, still fires its hand's
    // laser, but as a fade.
    const BeatSlot* slot = n.slot >= 0 && n.slot < static_cast<int>(slots.size()) ? &slots[n.slot] : nullptr;
    const bool bright = slot && slot->sec >= 0 && slot->sec < static_cast<int>(a.sections.size()) &&
                        isLoud(a.sections[slot->sec].level);
    if (n.hand == 0) {
      emit(n.t, kLeftLasers, bright ? 6 : 7);
    } else {
      emit(n.t, kRightLasers, bright ? 2 : 3);
    }
    if (!slot) continue;
    if (slot->lead == Layer::Kick && slot->metric >= 0.6) {
      emit(n.t, kBackLasers, flag ? 6 : 2);
      flag = !flag;
    }
    // After a kick emits 2 the flag is true, so the snare repeats 2.
    if (slot->lead == Layer::Snare && bright) emit(n.t, kCentreLights, flag ? 2 : 6);
    if (slot->isDouble) {
      emit(n.t, kRingSpin, 0);
      emit(n.t, kRingLights, 6);
    }
  }

  const double end = a.actEnd + 0.5;
  for (int type : {kBackLasers, kRingLights, kLeftLasers, kRightLasers, kCentreLights}) emit(end, type, 0);

  sortByTime(ev);
  return ev;
}

}  // namespace nw::generator
