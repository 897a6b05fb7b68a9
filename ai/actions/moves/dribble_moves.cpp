/*
 * Fills g_dribbleMoves from the animation bank and answers look-ups for a dribble touch that suits
 * a request. Building clears the tables, scans the touch cell for touch moves, binds the named
 * moves, scans the cell again for keyed touches, sorts those and resolves the move groups. The
 * clip side and the request side pack their values with the same DRIBBLE_makeTouchKey, so a change
 * to the packing or to a bin limit moves both together. Look-ups walk the key rows from the front,
 * so the sort matters for which of several equal rows is met first. Before the build, or after a
 * clear, they return null.
 */
#include "ai/actions/moves/dribble_moves.h"

#include <algorithm>
#include <cmath>

#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/core/maths.h"
#include "platform/core/sys.h"

using Animation::Sequence;

DribbleMoveTables g_dribbleMoves;

// Entry i belongs to DribbleMoveId i, so a new move goes in at the same place here, in the enum
// and in the alternates. One string too many fails to compile, but one too few leaves a null name
// at the end.
const char* const g_dribbleMoveNames[DRIBBLE_MOVE_COUNT] = {
    "7SP_DRIBBLE_TOUCH",
    "D_JOG_7_9_TRANSITION_STAR",
    "D_JOG_7_9_TRANSITION_GOOD",
    "D_JOG_7_9_TRANSITION_BAD",
    "7SP_DRIBBLE_TURN_67L_GOOD",
    "7SP_DRIBBLE_TURN_67R_GOOD",
    "7SP_DRIBBLE_TURN_112L_GOOD",
    "7SP_DRIBBLE_TURN_112R_GOOD",
    "7SP_DRIBBLE_TURN_157L_GOOD",
    "7SP_DRIBBLE_TURN_157R_GOOD",
    "7SP_DRIBBLE_TURN_STRETCH_45L",
    "7SP_DRIBBLE_TURN_STRETCH_45R",
    "7SP_DRIBBLE_TURN_STRETCH_90L",
    "7SP_DRIBBLE_TURN_STRETCH_90R",
    "7SP_DRIBBLE_TURN_LONG45L",
    "7SP_DRIBBLE_TURN_LONG45R",
    "7SP_DRIBBLE_TURN_LONG90L",
    "7SP_DRIBBLE_TURN_LONG90R",
    "7SP_DRIBBLE_TURN_LONG135L",
    "7SP_DRIBBLE_TURN_LONG135R",
    "7SP_DRIBBLE_TURN_LONG180L",
    "7SP_DRIBBLE_TURN_LONG180R",
    "9SP_DRIBBLE_TURN_23L_LEFTFOOT",
    "9SP_DRIBBLE_TURN_23L_RIGHTFOOT",
    "9SP_DRIBBLE_TURN_23R_LEFTFOOT",
    "9SP_DRIBBLE_TURN_23R_RIGHTFOOT",
    "9SP_DRIBBLE_TURN_23L_FAR_LEFTFOOT",
    "9SP_DRIBBLE_TURN_23L_FAR_RIGHTFOOT",
    "9SP_DRIBBLE_TURN_23R_FAR_LEFTFOOT",
    "9SP_DRIBBLE_TURN_23R_FAR_RIGHTFOOT",
    "9SP_DRIBBLE_TURN_135L_GOOD",
    "9SP_DRIBBLE_TURN_135R_GOOD",
    "9SP_DRIBBLE_TURN_180_GOOD",
    "9SP_DRIBBLE_TURN_180_BAD",
    "7SP_FOOT_TRAP_RLEG_BI_CHASE",
    "3SP_FOOT_TRAP_RLEG_BI_CHASE",
    "7SP_CLOSE_TRAP_BI_CHASE",
    "3SP_CLOSE_TRAP_RLEG_BI_CHASE",
};

// Placed by index: 34 nulls cover every move before DM_CHASE_7SP_FOOT, and of the four chase moves
// the third has no alternate. A move inserted earlier needs its own null here, or the left-leg
// names slide onto the wrong moves.
const char* const g_dribbleMoveAlternates[DRIBBLE_MOVE_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    "7SP_FOOT_TRAP_LLEG_BI_CHASE",
    "3SP_FOOT_TRAP_LLEG_BI_CHASE",
    nullptr,
    "3SP_CLOSE_TRAP_LLEG_BI_CHASE",
};

namespace {

constexpr float kMaxTouchStartSpeed = 8.0f;
// Lies above the 14 flag bits a key keeps, so two clips differing by it would get equal keys; the
// key scan therefore has to drop these clips itself.
constexpr uint32_t kKeyIgnoredFlag = 0x2000000u;
constexpr uint32_t kKeySpeedCheckedFlag = 0x8u;
constexpr uint32_t kFacingBinsFlag = 0x2000u;
// Also outside the 14 key bits: a clip and its counterpart with this bit share one key, which is
// why DRIBBLE_findKeyedTouchBest tests the bit on the clip.
constexpr uint32_t kMirrorFlag = 0x4000u;
constexpr uint32_t kFacingBinsMask = 0x7u << 19;

float wrap(float a) { return Animation::SEQ_wrap(a); }

Animation::CannedSequence* canned(Sequence* s) { return Animation::SEQ_asCanned(s); }

// Speed, move-turn of the clip's start motion (the record it links) and of its end (its own record).
float startSpeedOf(const Sequence* s) {
  // A clip whose motion data is no move-group target counts as starting at speed 0, which puts it
  // in band 0 and under the start speed limit.
  const auto* m = Animation::AsMoveGroupTarget(s->GetMotionData());
  return m != nullptr ? m->StartSpeed() : 0.0f;
}
float startMoveTurnOf(const Sequence* s) {
  const auto* m = Animation::AsMoveGroupTarget(s->GetMotionData());
  return m != nullptr ? m->HeadingOffset() : 0.0f;
}
float endSpeedOf(const Sequence* s) {
  const auto* m = Animation::AsMoveGroupTarget(s->GetMotionTarget());
  return m != nullptr ? m->StartSpeed() : 0.0f;
}
float endMoveTurnOf(const Sequence* s) {
  const auto* m = Animation::AsMoveGroupTarget(s->GetMotionTarget());
  return m != nullptr ? m->HeadingOffset() : 0.0f;
}

const Animation::SequenceEvent* directionEvent(const Sequence* s) { return s != nullptr ? s->FindEvent(21) : nullptr; }

// The first pole of a contact-pole group, or null.
Sequence* firstPole(Sequence* s) {
  if (s == nullptr) return nullptr;
  const int32_t kind = s->GetKind();
  if (kind != 3 && kind != 7) return nullptr;
  auto* g = static_cast<Animation::SequenceGroup*>(s);
  // Null members and members of another kind are passed over; a group without a pole gives null,
  // which leaves the record's clip null.
  for (int32_t i = 0; i < g->memberCount; ++i)
    if (g->members[i] != nullptr && g->members[i]->GetKind() == 3) return g->members[i];
  return nullptr;
}

// How far the clip turns the body's facing, less how it turns the way it moves.
float facingChangeOf(Sequence* s) {
  Animation::CannedSequence* c = canned(s);
  const float change = c != nullptr ? c->GetHeadingChange(0.0f, c->GetEndTime(), false) : 0.0f;
  // Zero when body and movement turn together: a heading change of 0.25 with an end heading of
  // 0.25 and no move-turn at either end gives 0. A heading change of 0.5 with the same other
  // values leaves 0.25.
  return wrap(change - endMoveTurnOf(s) - (s->motion.endHeading - startMoveTurnOf(s)));
}

bool keysEqual(uint32_t a, uint32_t b, uint32_t flags) {
  // Without 0x2000 in the request's flags the facing bin, bits 19-21, is masked out of both keys.
  // All other bits must be equal, flags included: a clip with one extra low flag does not match.
  const uint32_t mask = (flags & kFacingBinsFlag) != 0 ? ~0u : ~kFacingBinsMask;
  return (a & mask) == (b & mask);
}

}  // namespace

int32_t DRIBBLE_directionBin8(float angle) {
  float a = angle - std::floor(angle);  // into [0, 1)
  // A tiny negative angle minus its floor of -1 can round to exactly 1.0 in float, so it is
  // brought back to 0.
  if (a >= 1.0f) a = 0.0f;
  // Adding half a bin before truncating rounds to the nearest bin, and the modulo closes the
  // circle: 0.97 gives 1.0325 * 8 = 8.26, so 8, so bin 0.
  return static_cast<int32_t>((a + 1.0f / 16.0f) * 8.0f) % 8;
}

float DRIBBLE_binAngle(int32_t bin) { return wrap(static_cast<float>(bin) * 0.125f); }

int32_t DRIBBLE_speedBand(float speed) {
  if (speed > 8.0f) return 3;
  if (speed > 5.5f) return 2;
  if (speed >= 3.0f) return 1;
  return 0;
}

// For example direction 0.25 is bin 2, speed 6.0 is band 2 (2 << 3 = 16), flags 0x2 give 2 << 5 =
// 64 and a facing change of 0.5 is bin 4 (4 << 19 = 0x200000), together 0x200052.
uint32_t DRIBBLE_makeTouchKey(float direction, float startSpeed, uint32_t flags, float facingChange) {
  return static_cast<uint32_t>(DRIBBLE_directionBin8(direction)) |
         static_cast<uint32_t>(DRIBBLE_speedBand(startSpeed)) << 3 | (flags & 0x3fffu) << 5 |
         static_cast<uint32_t>(DRIBBLE_directionBin8(facingChange)) << 19;
}

int32_t DRIBBLE_compareKeys(const DribbleTouchKey* a, const DribbleTouchKey* b) {
  // A key uses 22 bits, so the difference fits a signed int and its sign gives the order. Wider
  // keys would need a real comparison.
  return static_cast<int32_t>(a->key - b->key);
}

// Both refusals come before the record is reset, which is what keeps it untouched on false.
bool DRIBBLE_fillTouchMove(DribbleTouchMove* record, Sequence* sequence) {
  const Animation::SequenceEvent* e = directionEvent(sequence);
  if (e == nullptr) return false;
  const float start = startSpeedOf(sequence);
  if (start > kMaxTouchStartSpeed) return false;
  *record = DribbleTouchMove{};
  CONTACTMOVE_fill(sequence, &record->move, nullptr);
  // Set after CONTACTMOVE_fill, so the row holds 0 whatever that call stored.
  record->move.startMoveTurn = 0.0f;
  record->direction = e->Float(0);
  record->clipStartSpeed = start;
  record->clipEndSpeed = endSpeedOf(sequence);
  record->clip = sequence;
  return true;
}

// Unlike DRIBBLE_fillTouchMove this refuses nothing: a fast clip is kept, and one without a
// direction event keeps direction 0. A missing name leaves clip null, which users of the named
// table must expect.
void DRIBBLE_bindTouchMove(DribbleTouchMove* record, const char* name, const char* alternateName) {
  *record = DribbleTouchMove{};
  CONTACTMOVE_bind(name, &record->move, alternateName);
  Sequence* s = record->move.sequence;
  if (s == nullptr) return;
  if (record->move.kind == CONTACTMOVE_POLE_GROUP) {
    // A pole group plays its first pole; the pole picked at play time gives the direction.
    record->clip = firstPole(s);
    if (record->clip != nullptr) {
      if (const Animation::SequenceEvent* e = directionEvent(static_cast<Animation::ContactPoleSequence*>(
              record->clip)->Reference()))
        record->direction = e->Float(0);
      // The pole group's start speed comes from the bound contact move, not from the motion
      // record; clipEndSpeed stays 0 on this path.
      record->clipStartSpeed = record->move.startSpeed;
    }
    return;
  }
  record->clip = s;
  if (const Animation::SequenceEvent* e = directionEvent(s)) record->direction = e->Float(0);
  record->clipStartSpeed = startSpeedOf(s);
  record->clipEndSpeed = endSpeedOf(s);
}

void DRIBBLE_clearTouchMoves() { g_dribbleMoves = DribbleMoveTables{}; }

void DRIBBLE_initTouchMoves(Animation::SequenceBank* bank) {
  // Clearing first makes a second build start from empty tables instead of appending, and leaves
  // them empty when there is no bank.
  DRIBBLE_clearTouchMoves();
  if (bank == nullptr) return;
  DribbleMoveTables& t = g_dribbleMoves;
  // The touch moves: one per head of a variant group in the touch cell.
  bool full = false;
  // FindNext takes no arguments and carries on from the last FindFirst, so this scan has to finish
  // before the key scan below starts its own.
  for (Sequence* s = bank->FindFirst(DRIBBLE_TOUCH_KIND, DRIBBLE_TOUCH_CATEGORY, DRIBBLE_TOUCH_MOVE_MASK, false);
       s != nullptr; s = bank->FindNext()) {
    if (!s->IsFirstVariant()) continue;
    DribbleTouchMove record;
    if (!DRIBBLE_fillTouchMove(&record, s)) continue;
    // Tested after the fill, so clips the table would refuse anyway do not set off the message.
    if (t.touchMoveCount >= DRIBBLE_TOUCH_MOVES_MAX) {
      if (!full)
        PRINT_alert("DRIBBLE_initTouchMoves: the touch-move table's %d rows are taken; further touches are left out\n",
                    static_cast<int>(DRIBBLE_TOUCH_MOVES_MAX));
      full = true;
      continue;
    }
    t.touchMoves[t.touchMoveCount++] = record;
  }
  for (int32_t i = 0; i < DRIBBLE_MOVE_COUNT; ++i)
    DRIBBLE_bindTouchMove(&t.named[i], g_dribbleMoveNames[i], g_dribbleMoveAlternates[i]);
  // The keyed touches.
  full = false;
  for (Sequence* s = bank->FindFirst(DRIBBLE_TOUCH_KIND, DRIBBLE_TOUCH_CATEGORY, DRIBBLE_TOUCH_KEY_MASK, false);
       s != nullptr; s = bank->FindNext()) {
    if (!s->IsFirstVariant() || (s->flags & kKeyIgnoredFlag) != 0) continue;
    const float start = startSpeedOf(s);
    // Clips with flag 0x8 are held to the speed limit, so none of them reaches band 3; a request
    // carrying 0x8 with a speed above 8.0 therefore finds nothing.
    if ((s->flags & kKeySpeedCheckedFlag) != 0 && start > kMaxTouchStartSpeed) continue;
    if (t.keyCount >= DRIBBLE_TOUCH_KEYS_MAX) {
      if (!full)
        PRINT_alert("DRIBBLE_initTouchMoves: the touch-key table's %d rows are taken; further touches are left out\n",
                    static_cast<int>(DRIBBLE_TOUCH_KEYS_MAX));
      full = true;
      continue;
    }
    const Animation::SequenceEvent* e = directionEvent(s);
    // A clip without a direction event is still keyed, as if it played the ball straight ahead
    // (bin 0), while the touch-move scan leaves such a clip out.
    t.keys[t.keyCount++] = {DRIBBLE_makeTouchKey(e != nullptr ? e->Float(0) : 0.0f, start, s->flags, facingChangeOf(s)),
                            s};
  }
  // Stable: equal keys keep bank order.
  std::stable_sort(t.keys, t.keys + t.keyCount, [](const DribbleTouchKey& a, const DribbleTouchKey& b) {
    return DRIBBLE_compareKeys(&a, &b) < 0;
  });
  auto group = [bank](const char* name) -> Animation::MoveGroupSequence* {
    Sequence* s = bank->FindByName(name);
    // The kind is checked before the cast, so a missing name and a sequence of another kind both
    // leave the group null.
    return s != nullptr && s->GetKind() == 6 ? static_cast<Animation::MoveGroupSequence*>(s) : nullptr;
  };
  t.dribbleGroup = group("DRIBBLE_MOVEGROUP_05");
  t.dribbleGroupQuick = group("DRIBBLE_MOVEGROUP_QUIVERO_05");
  t.jostleGroup = group("DRIBBLE_JOSTLE_MG_05");
  t.walkGroup = group("PLAYER_WALK_MG");
}

Sequence* DRIBBLE_findKeyedTouch(uint32_t flags, float speed, float direction, float variantAngle, float secondAngle) {
  const uint32_t key = DRIBBLE_makeTouchKey(direction, speed, flags, secondAngle);
  const DribbleMoveTables& t = g_dribbleMoves;
  // The first equal row wins. When the facing bin is not compared, that is a row of the lowest
  // facing bin present, because those bits lead the sort order.
  for (int32_t i = 0; i < t.keyCount; ++i)
    if (keysEqual(t.keys[i].key, key, flags)) return SEQ_pickVariantByAngle(t.keys[i].sequence, variantAngle);
  return nullptr;
}

Sequence* DRIBBLE_findKeyedTouchPlain(uint32_t flags, float speed, float direction, float variantAngle,
                                      float secondAngle) {
  // Clearing 0x2000 does two things: the facing bin is no longer compared, and the bit is 0 in the
  // request's key, so clips that carry 0x2000 cannot match.
  return DRIBBLE_findKeyedTouch(flags & ~kFacingBinsFlag, speed, direction, variantAngle, secondAngle);
}

bool DRIBBLE_keyedTouchHeightOk(const Sequence* sequence, float value) {
  if (sequence == nullptr) return false;
  const uint32_t f = sequence->flags;
  auto both = [f](uint32_t a, uint32_t b) { return (f & a) != 0 && (f & b) != 0; };
  // The flags count in pairs: 0x8000 with 0x10000 passes for a positive value, 0x4000 with 0x10000
  // for a negative one, and 0x20000 swaps the two. A value of exactly 0 wants neither 0x10000 nor
  // 0x20000.
  if (value > 0.0f) return both(0x8000u, 0x10000u) || both(0x4000u, 0x20000u);
  if (value < 0.0f) return both(0x8000u, 0x20000u) || both(0x4000u, 0x10000u);
  return (f & (0x10000u | 0x20000u)) == 0;
}

Sequence* DRIBBLE_findKeyedTouchBest(uint32_t flags, float speed, float direction, bool mirror, float heightValue,
                                     float secondAngle) {
  const uint32_t key = DRIBBLE_makeTouchKey(direction, speed, flags, secondAngle);
  const DribbleMoveTables& t = g_dribbleMoves;
  Sequence* best = nullptr;
  bool bestMirror = false, bestHeight = false;
  for (int32_t i = 0; i < t.keyCount; ++i) {
    if (!keysEqual(t.keys[i].key, key, flags)) continue;
    Sequence* s = t.keys[i].sequence;
    const bool m = ((s->flags & kMirrorFlag) != 0) == mirror;
    const bool h = DRIBBLE_keyedTouchHeightOk(s, heightValue);
    // A row with the wanted mirror bit replaces whatever is held, even a row that passed the
    // height test. A height match alone replaces only a row without the mirror match. If no row
    // has both, the last mirror match is kept.
    if (best == nullptr || m || (h && !bestMirror)) {
      best = s;
      bestMirror = m;
      bestHeight = h;
    }
    if (bestMirror && bestHeight) break;
  }
  return best != nullptr ? SEQ_pickVariantByAngle(best, 0.0f) : nullptr;
}
