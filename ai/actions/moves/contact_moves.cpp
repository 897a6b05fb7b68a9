/*
 * Turns named animation sequences into records of the ball heights, directions and starting
 * movement each move allows, then tests a wanted direction and the predicted ball against them.
 * CONTACTMOVE_initAll binds the records by name and refills the signature table, so the global
 * bank must be loaded first; without it the records stay at their defaults with no sequence. At
 * play time CONTACTMOVE_selectMove writes the fitting record and the relative direction into a
 * choice, and CONTACTMOVE_canMeetBall reads both, so selection has to come before the ball test.
 */
#include "ai/actions/moves/contact_moves.h"

#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/open_play.h"

#include <cmath>

#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "platform/core/sys.h"

using Animation::Sequence;

ContactMove g_contactMoves[CONTACTMOVE_COUNT];

// The position in this list is the ContactMoveId of the record, so names and enum must change
// together. A name left out would still compile, but it would shift the later records and leave a
// null at the end. 0SP_HEADER_FALL_GENERIC stands twice because the generic fall and the fall-back
// have separate ids.
const char* const g_contactMoveNames[CONTACTMOVE_COUNT] = {
    "0SP_VOLLEY_PASS_CP",
    "0SP_HEADER_SHOT_CP",
    "0SP_CLOSE_VOLLEY_SHOT_CP",
    "0SP_CLEARING_VOLLEY_CP",
    "3SP_CLOSE_HEADER_PASS_CP",
    "3SP_HEADER_SHOT_CP",
    "3SP_CLOSE_VOLLEY_PASS_CP",
    "3SP_CLOSE_VOLLEY_SHOT_CP",
    "3SP_VOLLEY_PASS_CP",
    "3SP_VOLLEY_SHOT_CP",
    "3SP_CLEARING_VOLLEY_CP",
    "7SP_HEADER_PASS_CP",
    "7SP_HEADER_SHOT_0_45_CP",
    "7SP_HEADER_SHOT_90_135L_CP",
    "7SP_HEADER_SHOT_90_135R_CP",
    "7SP_CLOSE_TOUCH_PASS_CP",
    "7SP_CLOSE_VOLLEY_SHOT_CP",
    "7SP_TASKELL_CLOSE_VOLLEY_SHOT_CP",
    "7SP_TOUCH_PASS_CP",
    "7SP_VOLLEY_PASS_LFOOT_0_CP",
    "7SP_VOLLEY_PASS_RFOOT_0_CP",
    "7SP_VOLLEY_PASS_45_135_CP",
    "J_VOLLEY_SHOT_LLEG_CP",
    "J_VOLLEY_SHOT_RLEG_CP",
    "7SP_VOLLEY_SHOT1_LLEG_CP",
    "7SP_VOLLEY_SHOT1_RLEG_CP",
    "7SP_CLEARING_VOLLEY_CP",
    "4SP_BP_HEADER_CP",
    "4SP_BP_VOLLEY_PASS_CP",
    "4SP_SSL_HEADER_CP",
    "SSL_VOLLEY_PASS_CP",
    "4SP_SSR_HEADER_CP",
    "SSR_VOLLEY_PASS_CP",
    "0SP_BIKE_SHOT_CP",
    "0SP_BIKE_180_LFOOT_CP",
    "0SP_BIKE_180_RFOOT_CP",
    "7SP_FLAIR_SHOT_CP",
    "7SP_DIVE_HEADER_CLEARANCE_CP",
    "9SP_SLIDING_FOOT_PASSG",
    "0SP_2PLAYER_HEADER_FRONT_CP",
    "0SP_2PLAYER_HEADER_BACK_CP",
    "0SP_2PLAYER_HEADER_LSIDE_CP",
    "0SP_2PLAYER_HEADER_RSIDE_CP",
    "0SP_2STEP_JUMP_HEADER_0_45_CP",
    "0SP_2STEP_JUMP_HEADER_90_135L_CP",
    "0SP_2STEP_JUMP_HEADER_90_135R_CP",
    "0SP_HEADER_FALL_FWD",
    "0SP_HEADER_FALL_GENERIC",
    "0SP_HEADER_FALL_LSIDE",
    "0SP_HEADER_FALL_RSIDE",
    "0SP_HEADER_FALL_GENERIC",
    "0SP_HEADER_MISS_L",
    "0SP_HEADER_MISS_H",
};

namespace {

// The tolerance is lopsided: a contact height of 50 accepts balls from 48.4 to 58.
constexpr float kHeightAbove = 8.0f;
constexpr float kHeightBelow = 1.6f;
// 23 degrees to either side, about 0.064 turns.
constexpr float kDefaultWindow = 23.0f / 360.0f;
constexpr float kLargest = 3.4028235e38f;

float wrap(float a) { return Animation::SEQ_wrap(a); }

// The kind test is what makes the static cast valid; null and other kinds give null, so callers
// can chain on the result.
const Animation::ContactPoleSequence* asPole(const Sequence* s) {
  return s != nullptr && s->GetKind() == 3 ? static_cast<const Animation::ContactPoleSequence*>(s) : nullptr;
}

const Animation::SequenceGroup* asGroup(const Sequence* s) {
  const int32_t k = s != nullptr ? s->GetKind() : 0;
  return k == 3 || k == 4 || k == 7 ? static_cast<const Animation::SequenceGroup*>(s) : nullptr;
}

Sequence* firstMember(const Sequence* s) {
  const Animation::SequenceGroup* g = asGroup(s);
  return g != nullptr && g->memberCount > 0 ? g->members[0] : nullptr;
}

// A sequence without a move-group target leaves all three values at zero, which the callers then
// read as a standing start. The sequence itself must not be null.
void startValues(const Sequence* s, float* speed, float* moveTurn, float* phase) {
  *speed = *moveTurn = *phase = 0.0f;
  if (const auto* m = Animation::AsMoveGroupTarget(s->GetMotionData())) {
    *speed = m->StartSpeed();
    *moveTurn = m->HeadingOffset();
    *phase = m->Phase();
  }
}

// A pole's own event wins; otherwise the search follows its reference poles until one has an event
// or the chain ends.
const Animation::SequenceEvent* contactEventOf(const Sequence* s) {
  if (s == nullptr) return nullptr;
  if (const Animation::SequenceEvent* e = s->FindEvent(27)) return e;
  if (const Animation::ContactPoleSequence* p = asPole(s)) return contactEventOf(p->Reference());
  return nullptr;
}

// A group whose members are contact poles: the reference pole is the one it picks for contact height 0
// and direction 0; the height band and the direction window cover every pole.
void fillPoleGroup(Sequence* group, ContactMove* r, Sequence* alternate) {
  // Not null here: CONTACTMOVE_fill calls this only for kinds 7 and 3, and only when the first
  // member is a pole, so the loop below meets at least one.
  const Animation::SequenceGroup* g = asGroup(group);
  const Animation::ContactPoleSequence* ref = nullptr;
  // Only kind 3 can pick a pole itself; for a plain group the first pole met in the loop becomes
  // the reference.
  if (group->GetKind() == 3) {
    bool ok = false;
    ref = static_cast<const Animation::ContactPoleSequence*>(group)->FindPole(0.0f, 0.0f, &ok);
  }
  // The limits start inverted so that the first pole replaces them. Poles spanning 40 to 60 and 55
  // to 80 give 40 to 80, stored with the tolerances as 38.4 to 88.
  float top = 0.0f, bottom = kLargest, low = 0.5f, high = -0.5f;
  for (int32_t i = 0; i < g->memberCount; ++i) {
    const Animation::ContactPoleSequence* p = asPole(g->members[i]);
    if (p == nullptr) continue;
    if (ref == nullptr) ref = p;
    top = std::fmax(top, p->maxPole);
    bottom = std::fmin(bottom, p->minPole);
    low = std::fmin(low, p->lowHeading);
    high = std::fmax(high, p->highHeading);
  }
  r->maxBallHeight = top + kHeightAbove;
  r->minBallHeight = bottom - kHeightBelow;
  r->minDirection = low;
  r->maxDirection = high;
  r->contactEvent = contactEventOf(ref);
  if (ref != nullptr) startValues(ref, &r->startSpeed, &r->startMoveTurn, &r->startPhase);
  r->standingStart = r->startSpeed < 1.0f ? 1 : 0;
  r->alternate = alternate;
  r->kind = CONTACTMOVE_POLE_GROUP;
  r->sequence = group;
  r->footContact = group->category == 6 && (group->flags & 0x6u) != 0 ? 1 : 0;
}

}  // namespace

// Writes the default window first, so each early return leaves it in place. The start values, kind
// and sequence are not reset here; a record being reused must be cleared beforehand, as
// CONTACTMOVE_bind does.
void CONTACTMOVE_fill(Sequence* sequence, ContactMove* r, Sequence* alternate) {
  r->maxBallHeight = kHeightAbove;
  r->minBallHeight = -kHeightBelow;
  r->minDirection = -kDefaultWindow;
  r->maxDirection = kDefaultWindow;
  r->contactEvent = nullptr;
  if (sequence == nullptr) return;
  const int32_t kind = sequence->GetKind();
  Sequence* standing = nullptr;
  Sequence* first = firstMember(sequence);
  // A contact-pole group: a group (or a top-level pole sequence) whose members are poles.
  if ((kind == 7 || kind == 3) && asPole(first) != nullptr) {
    fillPoleGroup(sequence, r, alternate);
    return;
  }
  if (kind == 7) {
    // The first member stands for the move; an empty group leaves the record at the defaults.
    if (first == nullptr) return;
    standing = first;
    r->kind = CONTACTMOVE_GROUP_MEMBER;
  } else if (kind == 1) {
    standing = sequence;
    r->kind = CONTACTMOVE_CANNED;
  } else {
    // In a cleared record the kind still reads 0, the same as CONTACTMOVE_POLE_GROUP, so the null
    // sequence is what marks it as unfilled.
    return;
  }
  r->sequence = sequence;
  r->contactEvent = standing->FindEvent(27);
  // Without a contact event the height window stays around zero, from -1.6 to 8.
  if (r->contactEvent != nullptr) {
    const float h = static_cast<float>(r->contactEvent->ContactZ());
    r->maxBallHeight = h + kHeightAbove;
    r->minBallHeight = h - kHeightBelow;
  }
  // The members can only widen the default window. Directions of -0.25 and 0.125 give exactly that
  // range, while one of 0.03 changes nothing.
  if (kind == 7) {
    const Animation::SequenceGroup* g = asGroup(sequence);
    for (int32_t i = 0; i < g->memberCount; ++i) {
      const Animation::SequenceEvent* e = g->members[i] != nullptr ? g->members[i]->FindEvent(21) : nullptr;
      if (e == nullptr) continue;  // a member without a direction event adds nothing to the window
      r->minDirection = std::fmin(r->minDirection, e->Float(0));
      r->maxDirection = std::fmax(r->maxDirection, e->Float(0));
    }
  }
  startValues(standing, &r->startSpeed, &r->startMoveTurn, &r->startPhase);
  // Slow starts are snapped to a full stop, dropping the move-turn too; the start phase is kept.
  if (r->startSpeed < 1.0f) {
    r->standingStart = 1;
    r->startSpeed = 0.0f;
    r->startMoveTurn = 0.0f;
  } else {
    r->standingStart = 0;
  }
  r->footContact = standing->category == 15 ? 1 : 0;
}

void CONTACTMOVE_bind(const char* name, ContactMove* record, const char* alternateName) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  *record = ContactMove{};
  Sequence* s = bank != nullptr ? bank->FindByName(name) : nullptr;
  // The alternate reaches the record only when the sequence turns out to be a pole group; the
  // other branches ignore it.
  Sequence* alt = bank != nullptr && alternateName != nullptr ? bank->FindByName(alternateName) : nullptr;
  CONTACTMOVE_fill(s, record, alt);
}

void CONTACTMOVE_initAll() {
  for (int32_t i = 0; i < CONTACTMOVE_COUNT; ++i) CONTACTMOVE_bind(g_contactMoveNames[i], &g_contactMoves[i], nullptr);
  // Reset before the rows are added, so that a second call rebuilds the table instead of appending
  // to it.
  g_signatureMoveCount = 0;
  struct Row {
    int32_t id;
    const char* base;
    const char* signature;
    float probability;
  };
  // A base name recurs under several ids, so only id and base together identify a row. The two
  // stumble bases share their replacements with the plain 90-degree rows, at 0.66 instead of 1.
  static const Row kRows[] = {
      {250, "3SP_LOB_SHOT_RFOOT_45L_ISF", "3SP_MORWENT_LOB_SHOT_RFOOT_45L_ISF", 1.0f},
      {250, "3SP_LOB_SHOT_LFOOT_45R_ISF", "3SP_MORWENT_LOB_SHOT_LFOOT_45R_ISF", 1.0f},
      {250, "3SP_LOB_SHOT_RFOOT_90L_ISF", "3SP_MORWENT_LOB_SHOT_RFOOT_90L_ISF", 1.0f},
      {250, "3SP_LOB_SHOT_LFOOT_90R_ISF", "3SP_MORWENT_LOB_SHOT_LFOOT_90R_ISF", 1.0f},
      {250, "7SP_LOB_SHOT_RFOOT_45L", "7SP_MORWENT_LOB_SHOT_RFOOT_45L", 1.0f},
      {250, "7SP_LOB_SHOT_LFOOT_45R", "7SP_MORWENT_LOB_SHOT_LFOOT_45R", 1.0f},
      {250, "7SP_LOB_SHOT_RFOOT_90L", "7SP_MORWENT_LOB_SHOT_RFOOT_90L", 1.0f},
      {250, "7SP_LOB_SHOT_LFOOT_90R", "7SP_MORWENT_LOB_SHOT_LFOOT_90R", 1.0f},
      {250, "7SP_LOB_SHOT_RFOOT_90L_STUMBLE", "7SP_MORWENT_LOB_SHOT_RFOOT_90L", 0.66f},
      {250, "7SP_LOB_SHOT_LFOOT_90R_STUMBLE", "7SP_MORWENT_LOB_SHOT_LFOOT_90R", 0.66f},
      {1397, "7SP_LANECHANGE_LEFT", "7SP_VOSKET_LEFT", 1.0f},
      {1397, "7SP_LANECHANGE_RIGHT", "7SP_VOSKET_RIGHT", 1.0f},
      {28130, "7SP_LANECHANGE_LEFT", "7SP_FELIPANDRO_LEFT", 1.0f},
      {28130, "7SP_LANECHANGE_RIGHT", "7SP_FELIPANDRO_RIGHT", 1.0f},
      {20801, "7SP_LANECHANGE_LEFT", "7SP_QUIVERO_LEFT", 1.0f},
      {20801, "7SP_LANECHANGE_RIGHT", "7SP_QUIVERO_RIGHT", 1.0f},
  };
  for (const Row& r : kRows) SIGNATUREMOVE_add(r.id, r.base, r.signature, r.probability);
}

float CONTACTMOVE_getPlayHeading(const AiPlayer* player, const ContactMove* move) {
  if (move->standingStart) return AiPlayer::GetHeadingToBall(player);
  // With a movement heading of 0.30 and a start move-turn of 0.10 the move plays at 0.20, so its
  // first stride continues the way the player is already running.
  return wrap(ACTION_moveHeading(player) - move->startMoveTurn);
}

bool CONTACTMOVE_selectMove(const AiPlayer* player, float wantedDirection, const ContactMove* move,
                            ContactMoveChoice* choice, const ContactMove* alternate, bool openBelow) {
  // A wanted direction of 0.25 against a play heading of 0.20 gives 0.05, inside the default
  // window. This value is always measured from the main move's heading, even if the alternate is
  // chosen below.
  const float relative = wrap(wantedDirection - CONTACTMOVE_getPlayHeading(player, move));
  choice->relativeDirection = relative;
  // The move's window is closed; the alternate's is open on both sides.
  const bool fits = (openBelow || move->minDirection <= relative) && relative <= move->maxDirection;
  // Copied before the verdict, so the choice holds this move even when the answer is false.
  // skipHeightTest is not written here and must be set by the caller.
  choice->move = *move;
  if (fits) return true;
  // openBelow has no effect on the alternate; both its limits apply.
  if (alternate != nullptr && alternate->minDirection < relative && relative < alternate->maxDirection) {
    choice->move = *alternate;
    return true;
  }
  return false;
}

bool CONTACTMOVE_tryMove(AiPlayer* player, float wantedDirection, const ContactMove* move, ContactMoveChoice* choice,
                         const ContactMove* alternate, bool openBelow) {
  // The ball test runs only after a fit, when the choice holds the selected move and its
  // direction.
  return CONTACTMOVE_selectMove(player, wantedDirection, move, choice, alternate, openBelow) &&
         CONTACTMOVE_canMeetBall(player, choice);
}

bool CONTACTMOVE_canMeetBall(AiPlayer* player, ContactMoveChoice* choice) {
  float height = 0.0f;
  if (!CONTACTMOVE_canReach(player, choice, choice->skipHeightTest != 0, &height)) return false;
  // For the other kinds the reach test is the whole answer. A pole group's window is the union of
  // its poles and may have gaps: with one pole for low balls on the left and another for high
  // balls on the right, a high ball on the left lies inside the window but has no pole.
  if (choice->move.kind != CONTACTMOVE_POLE_GROUP || choice->skipHeightTest) return true;
  const Animation::ContactPoleSequence* group = asPole(choice->move.sequence);
  if (group == nullptr) return false;
  bool ok = false;
  // Only the success flag matters here; the pole found is not kept.
  group->FindPole(height, choice->relativeDirection, &ok);
  return ok;
}

bool SIGNATUREMOVE_add(int32_t playerId, const char* baseName, const char* signatureName, float probability) {
  if (g_signatureMoveCount < 0) g_signatureMoveCount = 0;
  // Checked before anything is written, so a full table keeps its rows and the new one is refused.
  if (g_signatureMoveCount >= SIGNATUREMOVE_ROWS) {
    PRINT_alert("SIGNATUREMOVE_add: the table's %d rows are taken; %s for player %d is left out\n",
                static_cast<int>(SIGNATUREMOVE_ROWS), baseName != nullptr ? baseName : "(none)",
                static_cast<int>(playerId));
    return false;
  }
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  // A missing bank, a null name or an unknown name all become kNoSequence; the row is still stored
  // and takes up a slot.
  const auto handle = [bank](const char* name) {
    const Sequence* s = bank != nullptr && name != nullptr ? bank->FindByName(name) : nullptr;
    return s != nullptr ? s->Handle() : Animation::kNoSequence;
  };
  SignatureMove& r = g_signatureMoves[g_signatureMoveCount++];
  r.playerId = playerId;
  r.sequence = handle(baseName);
  r.replacement = handle(signatureName);
  r.probability = probability;
  return true;
}
