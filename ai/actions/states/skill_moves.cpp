/*
 * Chooses the clip a ball carrier plays next as a skill move and writes it into his
 * BallCarrierState and its contact plan. SKILL_updateStickInput serves the right stick and
 * directly given moves, while SKILL_chooseAutoMove weighs the opponents; both store their choice
 * through SetPlannedMove, whereas SKILL_tryFakeShot also starts its clip at once. The choosers
 * share two gates: hasMove, a move already planned, and touchWindowTick, the tick before which no
 * new move is taken. Most choices scan bank column 25 by flag bits and compare angles with the
 * clips' event windows. Angles are in turns, so 0.25 is 90 degrees, and differences go through
 * wrap before they are compared.
 */
#include "ai/actions/states/skill_moves.h"

#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/open_play.h"
#include "ai/kicks/buttons/kick_buttons.h"
#include "ai/team/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

using Animation::Sequence;

// Lane changes and hurdles are counted when their clip is found, shields once planned, and fake
// shots once SKILL_play has accepted the clip.
SkillCounts g_skillCounts;

namespace {

constexpr int32_t kSkillColumn = 25;
constexpr uint32_t kFlagSprintGesture = 0x8u;
constexpr uint32_t kFlagStandingGesture = 0x10u;
constexpr uint32_t kFlagGesture = 0x20u;
constexpr uint32_t kFlagDirection = 0x100u;
constexpr uint32_t kFlagFollowable = 0x200u;
constexpr uint32_t kFlagFollowEarly = 0x400u;
constexpr uint32_t kFlagReplaceable = 0x20000u;
// The kMask values combine several flag bits, and a clip must carry all of them: 0x30000 holds
// kFlagReplaceable, 0x20010 holds that and kFlagStandingGesture, and both 0x4200 and 0x8200 hold
// kFlagFollowable.
constexpr uint32_t kMaskLaneChange = 0x30000u;
constexpr uint32_t kMaskJogStanding = 0x20010u;
constexpr uint32_t kMaskJogRunning = 0x24000u;
constexpr uint32_t kMaskSprintHeld = 0x4200u;
constexpr uint32_t kMaskSprint = 0x8200u;
constexpr uint32_t kMaskSprintTurn = 0x100000u;
// In turns: 0.1861111 x 360 is 67 degrees, and kLaneAngle below is 23 degrees.
constexpr float kSprintTurnAngle = 0.1861111f;
constexpr float kLaneAngle = 0.0638889f;

int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return Animation::SEQ_wrap(a); }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }
Animation::SequenceBank* bank() { return Animation::g_globalSequenceBank; }

float facingOf(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->GetHeading() : 0.0f;
}
float moveHeadingOf(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->GetMoveHeading() : 0.0f;
}
float bodySpeed(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->speed : 0.0f;
}
float distTo(const AiPlayer* p, const AiPlayer* q) { return DRIBBLE_distXZ(*p->Position(), *q->Position()); }
float headingTo(const AiPlayer* p, const AiPlayer* q) {
  // The heading runs from p to q, so swapping the arguments turns the result by half a turn.
  // Callers use headingTo(o, p) for the direction an opponent must run to reach the player.
  return DRIBBLE_headingOf(q->Position()->x - p->Position()->x, q->Position()->z - p->Position()->z);
}
bool isKeeper(const AiPlayer* p) { return p->team != nullptr && p->team->goalkeeper == p; }
// A null player reads as state -1, which lets the queries at the end of the file accept null
// without a test of their own.
int32_t stateOf(const AiPlayer* p) { return p != nullptr ? p->actionState.state : -1; }

// The window centre of an event (21 or 23), or a value no angle comes near without one.
float windowCentre(const Sequence* s, int32_t type) {
  const Animation::SequenceEvent* e = s != nullptr ? s->FindEvent(type) : nullptr;
  return e != nullptr ? e->Float(0) : 10.0f;
}

float startSpeedOf(const Sequence* s) {
  // A sequence without move group data counts as starting from 0, which puts it in the slow class
  // of SKILL_pickByDirection.
  const auto* m = s != nullptr ? Animation::AsMoveGroupTarget(s->GetMotionData()) : nullptr;
  return m != nullptr ? m->StartSpeed() : 0.0f;
}

// The current clip is a canned clip or a move group (not the dribble's own instance).
bool playsCannedOrGroup(const AiPlayer* p, float* timeLeft) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  if (i == nullptr || DRIBBLE_asInstance(const_cast<Animation::SequenceInstance*>(i)) != nullptr) return false;
  const Sequence* s = i->GetSequence();
  const int32_t kind = s != nullptr ? s->GetKind() : 0;
  if (kind != 1 && kind != 6) return false;
  // Written on success alone, so a caller must give its variable a value first or test the result
  // before reading it.
  if (timeLeft != nullptr) *timeLeft = i->TimeLeft();
  return true;
}

// Column 25 scanned for all bits of mask: the first sequence the test takes, else (with closest) the
// one of those the eligibility test takes whose window centre of type lies closest to angle.
template <typename Takes, typename Eligible>
Sequence* scanColumn(uint32_t mask, Takes takes, Eligible eligible, int32_t type, float angle, bool closest) {
  Animation::SequenceBank* b = bank();
  if (b == nullptr) return nullptr;
  Sequence* best = nullptr;
  // Starts above half a turn, the largest wrapped difference, so the first eligible sequence
  // becomes the best so far.
  float bestOff = 2.0f;
  // FindNext takes no argument, so the place in the search is not held here; the two tests must
  // not start a bank search of their own.
  for (Sequence* s = b->FindFirst(1, kSkillColumn, static_cast<int32_t>(mask), true); s != nullptr; s = b->FindNext()) {
    // A sequence that passes takes ends the scan at once, even when an earlier one was remembered
    // as closest. Bank order therefore decides between several full matches.
    if (takes(s)) return s;
    if (!closest || !eligible(s)) continue;
    const float off = std::fabs(wrap(windowCentre(s, type) - angle));
    if (off < bestOff) {
      bestOff = off;
      best = s;
    }
  }
  return best;
}

Sequence* named(const char* name) { return bank() != nullptr ? bank()->FindByName(name) : nullptr; }

// A chosen move is planned: its sequence (through the player's signature move), the alternate, the
// direct and chosen-by-chooser bytes set and the other mode bytes cleared; a shield keeps its type-8
// event's tick and value.
void planChosen(AiPlayer* p, Sequence* seq, Sequence* alternate, bool shield) {
  // With shield set, seq must not be null because its events are read below. The event comes from
  // seq as passed in, whatever SetPlannedMove stores for the player.
  BallCarrierState* s = carrier(p);
  AiPlayer::SetPlannedMove(p, seq);
  s->plan.alternate = CARRIER_sequenceRef(alternate);
  s->plan.direct = 1;
  s->plan.chosen = 1;
  s->plan.shield = shield ? 1 : 0;
  const Animation::SequenceEvent* e = shield ? seq->FindEvent(8) : nullptr;
  s->shieldTick = e != nullptr ? e->tick : 0;
  s->shieldValue = e != nullptr ? e->Int(0) : 0;
}

bool humanOf(const AiPlayer* p) { return p->controller != nullptr; }

// The skill-attempt roll: ratings 7 and 11 both below 2 fail; rating 7 of 1 or less succeeds with 10 %,
// 2 with 30 %, more always.
bool skillAttempt(const AiPlayer* p) {
  const int32_t r7 = AiPlayer::GetAttributeRating(p, 7), r11 = AiPlayer::GetAttributeRating(p, 11);
  if (r7 < 2 && r11 < 2) return false;
  if (r7 > 2) return true;
  // Reached with rating 7 at 2 or less. The chance applies per call, so a dribbler who fails this
  // time may succeed when the choice is next asked for. Adding or moving a draw changes which
  // numbers later draws get.
  const int32_t draw = SIMRAND_range(0, 99);
  return draw < (r7 <= 1 ? 10 : 30);
}

// The chance (percent) that the fake shot's draw aims it by where the marker stands: the carrier's and
// the opposing keeper's shot-duel shares (100 after a reset, halved for both when a defender reads a fake
// shot or meets the ball at a forced contact), multiplied over 100 and held within 25..100 (60..75 in
// practice).
float fakeShotChance(const AiPlayer* p, const AiPlayer* keeper) {
  const float mine = p != nullptr ? static_cast<float>(p->contact.shotDuelPercent) : 100.0f;
  const float his = keeper != nullptr ? static_cast<float>(keeper->contact.shotDuelPercent) : 100.0f;
  // Two shares of 100 give 100, which practice mode cuts to 75. Two shares of 50 give 25, the
  // lower bound in a match, which practice mode raises to 60. A missing player counts as 100.
  const float g = mine * his / 100.0f;
  return g_aiEngine.practiceMode != 0 ? std::fmax(60.0f, std::fmin(75.0f, g)) : std::fmax(25.0f, std::fmin(100.0f, g));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Stick input and gestures

bool SKILL_windowHolds(const Sequence* s, int32_t type, float angle) {
  const Animation::SequenceEvent* e = s != nullptr ? s->FindEvent(type) : nullptr;
  if (e == nullptr) return false;
  // A window with direction 0.25 and widths 0.05 and 0.1 covers 0.20 to 0.35. Both ends are
  // wrapped, so a window may lie across the half-turn seam.
  return AIMATH_isAngleBetween(wrap(angle), wrap(e->Float(0) - e->Float(1)), wrap(e->Float(0) + e->Float(2)));
}

// The codes are single bits so that SKILL_matchGesture can test one against a mask of several
// directions. A direction of 0.1 gives q 0.4 and code 16; 0.125 gives 0.5, which rounds up to 1
// and code 2; 0.4 and -0.4 give 2 and -2, both code 4.
int32_t SKILL_stickCode(float relative) {
  const float q = wrap(relative) * 4.0f;
  int32_t d = static_cast<int32_t>(q >= 0.0f ? std::floor(q + 0.5f) : -std::floor(-q + 0.5f));
  if (d == -2) d = 2;
  switch (d) {
    case 0: return 16;
    case 1: return 2;
    case -1: return 8;
    case 2: return 4;
    default: return 0;
  }
}

bool SKILL_matchGesture(const ContactPlan& pl, const Sequence* seq, int32_t steps, int32_t* outTick) {
  // An empty ring, or one whose start or count lies outside its size, matches nothing; the slot
  // arithmetic below relies on this check.
  const Animation::SequenceEvent* e = seq != nullptr ? seq->FindEvent(47) : nullptr;
  if (e == nullptr || pl.ringCount <= 0 || pl.ringCount > CONTACTPLAN_RING || pl.ringStart < 0 ||
      pl.ringStart >= CONTACTPLAN_RING)
    return false;
  // The pattern's words follow the event's first (16-bit) value; a zero word ends the pattern.
  uint32_t words[4];
  int32_t length = 0;
  // Entries of words past length stay unset; need is capped at length so that they are not read.
  for (int32_t k = 0; k < 4 && e->v[1 + k] != 0; ++k) words[length++] = e->v[1 + k];
  if (length == 0) return false;
  // With steps at 0 or below the loop does not run, and the match succeeds with tick -1.
  const int32_t need = steps < length ? steps : length;
  int32_t step = 0, matchTick = -1;
  // The ring is read from its oldest entry to its newest, so the steps must have been made in the
  // pattern's order. Entries that hit neither mask are passed over and do not break the gesture.
  for (int32_t i = 0; i < pl.ringCount && step < need; ++i) {
    const int32_t slot = (pl.ringStart + i) % CONTACTPLAN_RING;
    const uint32_t code = static_cast<uint32_t>(pl.ringFlag[slot]);
    // The low five bits are the first code and the rest the second. A word of 144 is 4 x 32 + 16:
    // code 4 completes the step, and code 16 is the one that cancels the tick.
    const uint32_t first = words[step] & 0x1Fu, second = words[step] >> 5;
    if ((code & second) != 0 && (code & first) == 0) {
      if (matchTick < 0) matchTick = pl.ringTick[slot];
      ++step;
    } else if ((code & first) != 0 && matchTick >= 0) {
      // The steps already completed stay counted and just the tick is dropped. The loop still
      // needs another completing entry at this point, and that entry sets the tick again.
      matchTick = -1;
    }
  }
  if (step < need) return false;
  if (outTick != nullptr) *outTick = matchTick;
  return true;
}

// Sprinting and ordinary gestures are told apart in two ways: under input 11 the stick's direction
// relative to the ball decides and the ring is ignored, otherwise the full pattern must be in the
// ring. The closest-window fallback is off, so a stick that fits nothing yields null.
Sequence* SKILL_pickByGesture(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  // The difficulty class is rolled on every call, so the same ring can match different clips from
  // one call to the next.
  const uint32_t mask = static_cast<uint32_t>(SKILL_rollDifficultyClass(p, nullptr)) | kFlagGesture;
  float stick = 0.0f;
  const bool hasStick = AiPlayer::GetRightStickHeading(p, &stick);
  const bool sprint = AiPlayer::IsPadInput11Active(p);
  const bool standing = bodySpeed(p) < 1.0f && DRIBBLE_ballGroundSpeed() < 0.5f;
  const float toBall = AiPlayer::GetHeadingToBall(p);
  return scanColumn(
      mask,
      [&](const Sequence* c) {
        if (sprint)
          return (c->flags & kFlagSprintGesture) != 0 && hasStick && SKILL_windowHolds(c, 21, wrap(stick - toBall));
        // Both ways must agree: a standing clip is refused to a moving player, and a moving clip
        // to one who stands with the ball nearly still.
        if (((c->flags & kFlagStandingGesture) != 0) != standing) return false;
        return SKILL_matchGesture(s->plan, c, 4, nullptr);
      },
      [](const Sequence*) { return false; }, 21, 0.0f, false);
}

// Works in two stages: record the stick, then plan a move if the gates allow it. It returns
// nothing and can refuse silently, so a caller that needs the outcome has to read it back from the
// plan, as SKILL_pickByDirection does.
void SKILL_updateStickInput(AiPlayer* p, bool direct, float heading, Sequence* seq) {
  if (p == nullptr || ACTION_actor(p) == nullptr) return;
  const int32_t state = stateOf(p);
  if (state != ACTIONSTATE_DRIBBLE && !(state == ACTIONSTATE_TRAP && AiPlayer::GetTouchCount(p) > 0)) return;
  BallCarrierState* s = carrier(p);
  if (s->shielding) return;
  // Not while the ball is still in the first ticks of the player's own kick.
  LastKickRecord kick{0, -1, nullptr};
  if (ACTION_getLastKickRecord(&kick) && kick.flightSerial == g_ballSim.flightSerial && g_ballSim.kicker == p &&
      g_ballSim.flightAge < 10)
    return;
  ContactPlan& pl = s->plan;
  if (!direct) {
    // While a move is planned the reference facing is held, so a gesture made during the move is
    // read against one direction even though the body turns.
    if (!s->hasMove) s->stickFacing = facingOf(p);
    float stick = 0.0f;
    if (AiPlayer::GetRightStickHeading(p, &stick)) {
      // A human's small wobble of a held stick keeps the heading it had.
      if (humanOf(p) && AiPlayer::GetStickMagnitude(p) <= 0.8f && std::fabs(wrap(stick - s->lastStickHeading)) >= 0.4361111f)
        stick = s->lastStickHeading;
      s->lastStickHeading = stick;
      // An unusable ring gets an entry from RecordTouchTick first, because the code below needs a
      // newest slot to write into.
      if (pl.ringStart < 0 || pl.ringStart >= CONTACTPLAN_RING || pl.ringCount <= 0 || pl.ringCount > CONTACTPLAN_RING)
        AiPlayer::RecordTouchTick(p);
      // The newest entry is overwritten and no entry is added here, so holding the stick does not
      // fill the ring. The stored tick moves on with each overwrite.
      const int32_t newest = (pl.ringStart + pl.ringCount - 1) % CONTACTPLAN_RING;
      pl.ringFlag[newest] = SKILL_stickCode(stick - s->stickFacing);
      pl.ringTick[newest] = now();
    }
  }
  // Tested after the recording above, so stick movement made while the window is closed is kept
  // and can complete a gesture once it opens.
  if (now() < s->touchWindowTick) return;
  if (s->hasMove) {
    // A move already planned gives way just when its clip is playing and carries the replaceable
    // flag. With no clip playing yet, the planned move stands.
    float t = 0.0f, left = 0.0f;
    const Animation::CannedSequence* playing = PLAN_playingClip(p, &t, &left);
    if (playing == nullptr || (playing->flags & kFlagReplaceable) == 0) return;
  }
  Sequence* move = direct ? seq : SKILL_pickByGesture(p);
  if (move == nullptr) return;
  // The substitution is done here as well because the final reference is needed twice: nextMove
  // stores it, and the touch window below must use the length of the clip that will be played.
  uint32_t ref = CARRIER_sequenceRef(move);
  SIGNATUREMOVE_substitute(p->playerId, &ref);
  move = CARRIER_sequence(ref);
  if (move == nullptr) return;
  AiPlayer::SetPlannedMove(p, move);
  pl.gestureMode = 1;
  pl.direct = direct ? 1 : 0;
  if (direct) {
    pl.nextMove = ref;
    s->skillHeading = heading;
  }
  const Animation::CannedSequence* clip = Animation::SEQ_asCanned(move);
  // The window closes for the length of the clip. A sequence that is not canned adds 0, so a
  // further move may be planned on the same tick.
  s->touchWindowTick = now() + (clip != nullptr ? static_cast<int32_t>(clip->GetEndTime()) : 0);
}

// ---------------------------------------------------------------------------------------------------
// Direction moves, turns away and sprint turns

bool SKILL_pickByDirection(AiPlayer* p, float a, bool planOnly, int32_t value) {
  if (p == nullptr || ACTION_actor(p) == nullptr || !CARRIER_onBall(p)) return false;
  // A moving clip must fit the player's pace: above 7.5 he gets clips that start above 7.5, and at
  // exactly 7.5 he still belongs to the slow class. The closest-window fallback keeps to the same
  // class.
  const bool fast = bodySpeed(p) > 7.5f;
  auto ofClass = [&](const Sequence* c) { return (startSpeedOf(c) > 7.5f) == fast; };
  Sequence* m = scanColumn(
      kFlagDirection, [&](const Sequence* c) { return ofClass(c) && SKILL_windowHolds(c, 23, a); }, ofClass, 23, a,
      true);
  if (m == nullptr) return false;
  if (planOnly) {
    AiPlayer::SetPlannedMove(p, m);
    ContactPlan& pl = carrier(p)->plan;
    const uint8_t v = static_cast<uint8_t>(value);
    // The value goes into both mode bytes, overwriting whatever SetPlannedMove left there;
    // SKILL_pickAwayFromOpponent passes 0 and so clears them.
    pl.direct = pl.chosen = v;
    return true;
  }
  SKILL_updateStickInput(p, true, facingOf(p), m);
  // SKILL_updateStickInput may have refused the move because of the state, the touch window or a
  // running clip, so success is read from the plan.
  return carrier(p)->hasMove != 0 && carrier(p)->plan.moveSequence == CARRIER_sequenceRef(m);
}

bool SKILL_pickAwayFromOpponent(AiPlayer* p, bool towardsGoal, bool planOnly) {
  if (p == nullptr || ACTION_actor(p) == nullptr) return false;
  const float facing = facingOf(p);
  float a = 0.0f;
  if (towardsGoal) {
    a = wrap(AiPlayer::GetHeadingToAttackGoal(p) - facing);
  } else if (p->team != nullptr && p->team->opponent != nullptr) {
    // The search centre lies 80 ahead of the ball along the facing, which favours an opponent in
    // the dribbler's path over one at his back. If nobody is within 480 of the player, the
    // direction stays 0, straight on.
    const Vec3 ahead = DRIBBLE_along(g_ballSim.livePos, 80.0f, facing);
    float d = 0.0f;
    const AiPlayer* o = TEAM_findNearestPlayer(&ahead, p->team->opponent->index, SKIP_NOBODY, &d);
    if (o != nullptr && distTo(p, o) <= 480.0f) a = wrap(headingTo(o, p) - facing);
  }
  // Held to 135 degrees either side. An opponent straight ahead gives half a turn, which becomes
  // 0.375 with its sign kept. The direction to the goal is not limited.
  if (!towardsGoal) a = std::fmax(-0.375f, std::fmin(0.375f, a));
  return SKILL_pickByDirection(p, a, planOnly, 0);
}

// True on the first path means that a turn clip was found and handed to SKILL_updateStickInput,
// which can still turn it down. Without a turn clip, the direction moves are tried with the same
// mirrored angle.
bool SKILL_pickSprintTurn(AiPlayer* p, float stickHeading) {
  if (p == nullptr || ACTION_actor(p) == nullptr) return false;
  if (std::fabs(wrap(stickHeading - facingOf(p))) <= kSprintTurnAngle) return false;
  // The input windows read the turn the other way round.
  const float a = -wrap(stickHeading - facingOf(p));
  Sequence* m = scanColumn(
      kMaskSprintTurn, [&](const Sequence* c) { return SKILL_windowHolds(c, 23, a); },
      [](const Sequence*) { return false; }, 23, a, false);
  if (m != nullptr) {
    SKILL_updateStickInput(p, true, facingOf(p), m);
    return true;
  }
  return SKILL_pickByDirection(p, a, false, 0);
}

// Null has two meanings here: nothing fits, or a sprint turn was handed to the stick input
// instead. SKILL_chooseAutoMove therefore checks hasMove after the call before it looks for a
// challenge.
Sequence* SKILL_pickWhileSprinting(AiPlayer* p, float sprintHeading) {
  if (p == nullptr || ACTION_actor(p) == nullptr || !CARRIER_onBall(p)) return nullptr;
  BallCarrierState* s = carrier(p);
  if (s->kickQueued && now() - s->sprintStartTick > 15) return nullptr;
  const float facing = facingOf(p);
  // The ball must lie within 10 degrees of the facing.
  if (std::fabs(wrap(AiPlayer::GetHeadingToBall(p) - facing)) > 1.0f / 36.0f) return nullptr;
  const float goal = AiPlayer::GetHeadingToAttackGoal(p);
  if (s->sprintFromInput && std::fabs(wrap(facing - goal)) > kSprintTurnAngle) {
    SKILL_pickSprintTurn(p, goal);
    return nullptr;
  }
  float time = 0.0f, left = 0.0f;
  Animation::CannedSequence* current = PLAN_playingClip(p, &time, &left);
  // Both follow flags are needed to break into a running clip. One with neither or just one of
  // them has to run out first.
  const bool followable = current != nullptr && (current->flags & (kFlagFollowable | kFlagFollowEarly)) ==
                                                    (kFlagFollowable | kFlagFollowEarly);
  if (current != nullptr && !followable && left > 0.0f) return nullptr;
  float input = wrap(moveHeadingOf(p) - sprintHeading);
  const float exit = wrap(s->wantedHeading - sprintHeading);
  if (current != nullptr && (current->flags & kFlagFollowable) != 0) {
    // The direction the current clip leaves in becomes the entry direction of the next one, so the
    // two join up. Without such a clip, the difference between body movement and sprint heading is
    // used.
    if (const Animation::SequenceEvent* e = current->FindEvent(21)) input = e->Float(0);
  }
  const uint32_t mask = humanOf(p) && AiPlayer::IsPadInput12Active(p) ? kMaskSprintHeld : kMaskSprint;
  // A full match needs the entry window 23 and the exit window 21 together. Failing that, the clip
  // flagged to follow early with the nearest exit is taken, whatever its entry window.
  Sequence* m = scanColumn(
      mask, [&](const Sequence* c) { return SKILL_windowHolds(c, 23, input) && SKILL_windowHolds(c, 21, exit); },
      [](const Sequence* c) { return (c->flags & kFlagFollowEarly) != 0; }, 21, exit, true);
  if (m == nullptr || m == current) return nullptr;
  // A current clip without the early flag holds back the next one for four asks: the counter goes
  // from 0 to 4, and the fifth ask passes because 4 is above 3. The counter then starts again.
  if (current == nullptr || (current->flags & kFlagFollowEarly) != 0 || s->sprintRefusals > 3) {
    s->sprintRefusals = 0;
    return m;
  }
  ++s->sprintRefusals;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The automatic choice

Sequence* SKILL_pickShield(AiPlayer* p, AiPlayer* o) {
  if (p == nullptr || o == nullptr || ACTION_actor(p) == nullptr || ACTION_actor(o) == nullptr) return nullptr;
  const float facing = facingOf(p);
  const bool awayFromGoal = std::fabs(wrap(facing - AiPlayer::GetHeadingToAttackGoal(p))) > 1.0f / 12.0f;
  const bool oComes = std::fabs(wrap(moveHeadingOf(o) - AiPlayer::GetHeadingToBall(o))) < 1.0f / 3.0f;
  // A shield needs the dribbler facing more than 30 degrees away from the goal, the opponent's
  // course within 120 degrees of the ball, and the ball within 48.
  if (!awayFromGoal || !oComes || AiPlayer::GetDistanceToBall(p) > 48.0f) {
    // No shield: a moving dribbler turns towards the goal he attacks instead.
    KICKBTN_dribbleSprintCheck(p);
    return nullptr;
  }
  const float d = distTo(p, o);
  if (d > 288.0f) return nullptr;
  const float a = wrap(facing - headingTo(p, o));
  const float oSpeed = bodySpeed(o);
  // Distance over speed estimates when the opponent arrives. One who stands still gets a huge
  // value that fails each limit below, so nobody shields against him.
  const float t = oSpeed > 0.0f ? d / oSpeed : 1e9f;
  // Beyond 135 degrees off the facing the opponent is behind, and the straight shield is used if
  // he is close to arriving. For example, distance 240 at speed 8 gives 30: too late for this
  // case, too late for a wide approach with its limit of 20, but within 40 for a direct one.
  if (std::fabs(a) > 0.375f) return t <= 15.0f ? named("0SP_SHIELD_0") : nullptr;
  const bool wide = std::fabs(wrap(moveHeadingOf(o) - AiPlayer::GetHeadingToBall(o))) > 1.0f / 6.0f;
  if (t > (wide ? 20.0f : 40.0f)) return nullptr;
  return named(a > 0.0f ? "0SP_SHIELD_90L" : "0SP_SHIELD_90R");
}

// Keepers and outfield players follow separate rules. The skill roll is part of both and may use a
// random number, so asking twice can give two answers.
bool SKILL_isChallenged(AiPlayer* p, AiPlayer* o) {
  if (p == nullptr || o == nullptr || ACTION_actor(p) == nullptr || ACTION_actor(o) == nullptr) return false;
  const float d = distTo(p, o);
  if (isKeeper(o)) {
    const int32_t st = stateOf(o);
    if (st != ACTIONSTATE_TACKLE && st != ACTIONSTATE_KEEPER_SAVE && st != ACTIONSTATE_KEEPER_COLLECT &&
        st != ACTIONSTATE_KEEPER_GET_UP)
      return false;
    // The dribbler needs a speed of at least 4.5 and must be within 110.4 of the keeper, who must
    // also lie within 30 degrees of his facing. Two players moving in nearly the same direction do
    // not count.
    if (!skillAttempt(p) || bodySpeed(p) < 4.5f || d > 110.4f) return false;
    if (std::fabs(wrap(headingTo(p, o) - facingOf(p))) > 1.0f / 12.0f) return false;
    if (std::fabs(wrap(moveHeadingOf(p) - moveHeadingOf(o))) < 1.0f / 12.0f) return false;
    return ACTION_actor(o)->lean <= 32.0f;
  }
  // The roll comes before the distance test, so it may use up a draw even for an opponent who is
  // out of range.
  if (!skillAttempt(p) || d > 384.0f) return false;
  // Closing in: a player moving at the dribbler, or one already in a tackle.
  const int32_t st = stateOf(o);
  if (st == ACTIONSTATE_TACKLE || st == ACTIONSTATE_CONTACT35) return true;
  return bodySpeed(o) > 1.0f && std::fabs(wrap(moveHeadingOf(o) - headingTo(o, p))) <= 0.125f;
}

namespace {

struct LaneChangeRow {
  int32_t threshold;  // attribute 7 must exceed it; -1 a signature row
  int32_t playerId;
  const char* left;
  const char* right;
};

// The row count 8 is repeated in the loops, in the range check of SKILL_laneChangeClip and in the
// rows buffer of SKILL_drawAutoLaneChange; a new row means changing all of them.
constexpr LaneChangeRow kLaneChanges[8] = {
    {40, 0, "7SP_AUTO_LANECHANGE_LEFT", "7SP_AUTO_LANECHANGE_RIGHT"},
    {70, 0, "7SP_AUTO_LANECHANGE_LEFT_B", "7SP_AUTO_LANECHANGE_RIGHT_B"},
    {85, 0, "7SP_AUTO_LANECHANGE_LEFT_C", "7SP_AUTO_LANECHANGE_RIGHT_C"},
    {95, 0, "7SP_AUTO_LANECHANGE_LEFT_D", "7SP_AUTO_LANECHANGE_RIGHT_D"},
    {95, 0, "7SP_AUTO_LANECHANGE_LEFT_E", "7SP_AUTO_LANECHANGE_RIGHT_E"},
    {-1, 1397, "7SP_AUTO_ROLLCASTLE_LEFT", "7SP_AUTO_ROLLCASTLE_RIGHT"},
    {-1, 28130, "7SP_AUTO_FELIPADNRO_LEFT", "7SP_AUTO_FELIPADNRO_RIGHT"},
    {-1, 20801, "7SP_AUTO_QUIVERO_LEFT", "7SP_AUTO_QUIVERO_RIGHT"},
};

// Id 0 marks the general rows and can own none, so a player without an id gets -1.
int32_t ownRow(int32_t playerId) {
  for (int32_t r = 0; r < 8; ++r)
    if (kLaneChanges[r].threshold < 0 && kLaneChanges[r].playerId == playerId && playerId != 0) return r;
  return -1;
}

}  // namespace

// Rows come out in table order. An attribute of 90 gives rows 0, 1 and 2, since 40, 70 and 85 lie
// below it and 95 does not. At 40 or below even a signature row is withheld. The buffer must have
// room for 8.
int32_t SKILL_eligibleLaneChangeRows(int32_t attribute7, int32_t playerId, int32_t* rows) {
  if (attribute7 <= 40) return 0;
  int32_t n = 0;
  for (int32_t r = 0; r < 8; ++r) {
    const LaneChangeRow& row = kLaneChanges[r];
    if ((row.threshold >= 0 && row.threshold < attribute7) || (row.threshold < 0 && row.playerId == playerId && playerId != 0))
      rows[n++] = r;
  }
  return n;
}

int32_t SKILL_drawAutoLaneChange(int32_t attribute7, int32_t playerId, int32_t draw) {
  int32_t rows[8];
  const int32_t n = SKILL_eligibleLaneChangeRows(attribute7, playerId, rows);
  if (n == 0) return -1;
  const int32_t own = ownRow(playerId);
  // A player's own row is also in the list, so it can come up again at 35 or above. With attribute
  // 90 and an own row, four rows are eligible: a draw of 35 gives 35 mod 4 = 3, the own row, and a
  // draw of 50 gives 2, the third general row.
  if (own >= 0 && draw < 35) return own;
  return rows[(draw < 0 ? -draw : draw) % n];
}

const char* SKILL_laneChangeClip(int32_t row, bool left) {
  if (row < 0 || row >= 8) return nullptr;
  return left ? kLaneChanges[row].left : kLaneChanges[row].right;
}

Sequence* SKILL_pickAutoLaneChange(AiPlayer* p, AiPlayer* o) {
  if (p == nullptr || o == nullptr || ACTION_actor(p) == nullptr || ACTION_actor(o) == nullptr) return nullptr;
  BallCarrierState* s = carrier(p);
  const float stick = AiPlayer::GetStickMagnitude(p);
  // An owner of a signature row declines on draws below 33 while the stick is pushed past half.
  // The draw is made before the stick is tested, so it is used up either way.
  if (ownRow(p->playerId) >= 0 && SIMRAND_range(0, 100) < 33 && stick > 0.5f) return nullptr;
  const TeamSheetPlayer* sheet = p->Entry();
  // Humans, players without a sheet entry and those whose lowest flag bit is clear need a lane
  // change request from the last 25 ticks; a tick of 0 means there was none. The others may change
  // lane unasked.
  const bool followsStick = humanOf(p) || sheet == nullptr || (sheet->flags & 0x1) == 0;
  if (followsStick && (s->laneChangeTick == 0 || now() - s->laneChangeTick > 25)) return nullptr;
  if (stateOf(o) != ACTIONSTATE_CONTACT35 || o->actionState.ticksInState > 8) return nullptr;
  if (p->actionState.phase > 1 || bodySpeed(p) < 3.0f) return nullptr;
  float time = 0.0f, left = 0.0f;
  if (const Animation::CannedSequence* clip = PLAN_playingClip(p, &time, &left)) {
    const Animation::SequenceEvent* c = clip->FindEvent(27);
    const Animation::SequenceEvent* dir = clip->FindEvent(21);
    const bool straight = dir != nullptr && std::fabs(dir->Float(0)) <= 1.0f / 72.0f;
    // A clip that turns by more than 5 degrees must be more than 5 ticks past its event 27 before
    // it can be cut off. A straight clip, or one without that event, does not hold the move back.
    if (!straight && c != nullptr && time <= static_cast<float>(c->tick) + 5.0f) return nullptr;
  }
  const float facing = facingOf(p);
  if (std::fabs(wrap(AiPlayer::GetHeadingToAttackGoal(p) - facing)) > 0.25f) return nullptr;
  const float toO = wrap(headingTo(p, o) - facing);
  if (std::fabs(toO) > 1.0f / 6.0f) return nullptr;
  // A human's stored side wins when it is set. Otherwise the sign of the opponent's angle decides,
  // and a positive angle picks the left clip.
  const bool leftSide = humanOf(p) && s->laneChangeSide != 0 ? s->laneChangeSide > 0 : toO > 0.0f;
  const int32_t row = SKILL_drawAutoLaneChange(AiPlayer::GetAttribute(p, 7, false), p->playerId, SIMRAND_range(0, 100));
  const char* name = SKILL_laneChangeClip(row, leftSide);
  return name != nullptr ? named(name) : nullptr;
}

// Needs a held sprint from a human or the sprinting flag from others, and a wanted heading at
// least 23 degrees off the facing. It is left out when both the actual and the wanted speed are
// above 7.5.
Sequence* SKILL_pickLaneChangeByWindow(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (s->kickQueued) return nullptr;
  if (humanOf(p) ? AiPlayer::GetSprintHoldTicks(p) <= 0 : s->sprinting == 0) return nullptr;
  float left = 0.0f;
  if (playsCannedOrGroup(p, &left) && left >= 1.0f) return nullptr;
  if (bodySpeed(p) > 7.5f && s->wantedSpeed > 7.5f) return nullptr;
  const float rel = wrap(s->wantedHeading - facingOf(p));
  if (std::fabs(rel) < kLaneAngle) return nullptr;
  // Window 23 must hold 0, an entry straight ahead, and window 21 the wanted turn. There is no
  // nearest match, so null is a normal result.
  return scanColumn(
      kMaskLaneChange, [&](const Sequence* c) { return SKILL_windowHolds(c, 23, 0.0f) && SKILL_windowHolds(c, 21, rel); },
      [](const Sequence*) { return false; }, 21, rel, false);
}

Sequence* SKILL_pickByStickJog(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  float stick = 0.0f;
  // An active right stick belongs to the gestures, so the jog moves stand back.
  if (AiPlayer::GetRightStickHeading(p, &stick) || s->kickQueued || playsCannedOrGroup(p, nullptr)) return nullptr;
  const float facing = facingOf(p);
  const float toBall = AiPlayer::GetHeadingToBall(p);
  if (std::fabs(wrap(toBall - facing)) > 1.0f / 36.0f) return nullptr;
  const float speed = bodySpeed(p);
  // A player already moving towards the ball's side within 23 degrees of his wanted heading needs
  // no turning clip.
  if (speed >= 1.0f && std::fabs(wrap(s->wantedHeading - toBall)) <= kLaneAngle) return nullptr;
  uint32_t mask = kMaskJogRunning;
  if (speed < 1.5f) {
    mask = kMaskJogStanding;
    // From a slow start the first two asks are refused and the third goes on, which filters out
    // brief stick input. The counter is cleared here just when a clip is found.
    if (++s->jogAsks <= 2) return nullptr;
    // With a kick requested no clip is chosen; the body takes the wanted speed directly instead.
    if (s->kickRequested) {
      if (Animation::MatchActor* a = ACTION_actor(p)) a->speed = s->wantedSpeed;
      return nullptr;
    }
  }
  const float w = s->wantedSpeed;
  const float rel = wrap(s->wantedHeading - toBall);
  auto eligible = [&](const Sequence* c) {
    // Clips that start between 6.5 and 7.5 serve a wanted speed in that same range, and the rest
    // need 7.5 or more. At exactly 7.5 both groups qualify; at 6.0 neither does.
    return std::fabs(startSpeedOf(c) - 7.0f) <= 0.5f ? std::fabs(w - 7.0f) <= 0.5f : w >= 7.5f;
  };
  Sequence* m = scanColumn(
      mask, [&](const Sequence* c) { return eligible(c) && SKILL_windowHolds(c, 21, rel); }, eligible, 21, rel, true);
  if (m != nullptr) s->jogAsks = 0;
  return m;
}

// Tries the options by pace: sprinting, slow dribbling, then the ordinary run. At most one move is
// planned, and a challenge found on the way is answered with a flick or a hurdle.
void SKILL_chooseAutoMove(AiPlayer* p) {
  if (p == nullptr || ACTION_actor(p) == nullptr || stateOf(p) != ACTIONSTATE_DRIBBLE || bank() == nullptr) return;
  BallCarrierState* s = carrier(p);
  if (s->hasMove || s->kickQueued || now() < s->touchWindowTick) return;
  AiPlayer* o = PLAYER_findNearestOpponent(p);
  if (o == nullptr || ACTION_actor(o) == nullptr) return;
  const float facing = facingOf(p);
  // Two opponents are kept apart: the shield looks at the nearest one overall, while challenges
  // and lane changes look at the nearest within 90 degrees of the facing. If nobody is ahead, both
  // are the same player.
  AiPlayer* tested = o;
  if (std::fabs(wrap(headingTo(p, o) - facing)) > 0.25f && p->team != nullptr && p->team->opponent != nullptr) {
    // The nearest opponent ahead is the one who may challenge.
    float best = 3.4e38f;
    for (AiPlayer* q : p->team->opponent->players) {
      if (q == nullptr || ACTION_actor(q) == nullptr) continue;
      const float d = distTo(p, q);
      if (std::fabs(wrap(headingTo(p, q) - facing)) <= 0.25f && d < best) {
        best = d;
        tested = q;
      }
    }
  }
  if (!s->sprintOn && AiPlayer::GetStickMagnitude(p) > 0.5f && AiPlayer::IsPadInput13Active(p) &&
      now() - s->sprintStartTick > 15)
    AiPlayer::StartSprint(p, true, true);
  Sequence* move = nullptr;
  Sequence* alternate = nullptr;
  bool shield = false;
  bool challenge = false;
  if (AiPlayer::IsSprinting(p)) {
    move = SKILL_pickWhileSprinting(p, s->sprintHeading);
    // The hasMove test matters because SKILL_pickWhileSprinting can return null after it has
    // already planned a sprint turn.
    if (move == nullptr && !s->hasMove) challenge = SKILL_isChallenged(p, tested);
  } else if (AiPlayer::IsDribblingSlowly(p)) {
    if (s->wantedSpeed > 6.5f) {
      move = SKILL_pickByStickJog(p);
    } else if (bodySpeed(p) < 1.0f && DRIBBLE_ballGroundSpeed() < 1.0f) {
      move = SKILL_pickShield(p, o);
      shield = move != nullptr;
    }
  } else {
    challenge = SKILL_isChallenged(p, tested);
    // A challenge goes before both kinds of lane change, and a lane change asked for by heading
    // goes before the automatic one.
    if (!challenge) {
      move = SKILL_pickLaneChangeByWindow(p);
      if (move == nullptr) {
        move = SKILL_pickAutoLaneChange(p, tested);
        if (move != nullptr) ++g_skillCounts.laneChanges;
      }
    }
  }
  if (challenge) {
    if (!isKeeper(tested)) {
      move = named("FLICK");
      alternate = named("FLICK_JUMPOVER");
    } else {
      move = named((SIMRAND_get() & 1) != 0 ? "PLAYER_JUMP_KEEPER_A_VARIATION" : "PLAYER_JUMP_KEEPER_A");
      // The touch window is closed until the end of the hurdle clip, so the stick cannot plan
      // another move over it.
      if (const Animation::CannedSequence* clip = Animation::SEQ_asCanned(move))
        s->touchWindowTick = now() + static_cast<int32_t>(clip->SequenceEnd());
      if (move != nullptr) ++g_skillCounts.hurdles;
    }
  }
  // Tested again because the pickers above can plan a move themselves, and that plan must not be
  // overwritten.
  if (move == nullptr || s->hasMove) return;
  planChosen(p, move, alternate, shield);
  if (shield) ++g_skillCounts.shields;
}

// ---------------------------------------------------------------------------------------------------
// The fake shot

bool SKILL_tryFakeShot(AiPlayer* p, float) {
  if (p == nullptr || ACTION_actor(p) == nullptr || stateOf(p) != ACTIONSTATE_DRIBBLE || bank() == nullptr) return false;
  BallCarrierState* s = carrier(p);
  if (s->shielding || s->hasMove || now() < s->touchWindowTick) return false;
  // The marker: the opponent within 384 nearest the line to the ball.
  const float toBall = AiPlayer::GetHeadingToBall(p);
  AiPlayer* m = nullptr;
  // The starting best of 0.25 limits the marker to 90 degrees either side of the line to the ball.
  // The signed offset is kept in d because it later chooses the side.
  float d = 0.0f, best = 0.25f;
  if (p->team != nullptr && p->team->opponent != nullptr) {
    for (AiPlayer* q : p->team->opponent->players) {
      if (q == nullptr || ACTION_actor(q) == nullptr || distTo(p, q) > 384.0f) continue;
      const float off = wrap(headingTo(p, q) - toBall);
      if (std::fabs(off) < best) {
        best = std::fabs(off);
        m = q;
        d = off;
      }
    }
  }
  const AiPlayer* keeper = TEAM_opposingKeeper(p);
  const float g = fakeShotChance(p, keeper);
  const char* bySide = d >= 0.0f ? "FAKESHOT_LEFT" : "FAKESHOT_RIGHT";
  const char* name = "FAKESHOT_FWD";
  if (m != nullptr) {
    name = bySide;
    // A failed draw leaves the sideways clip. A passed one allows the forward clip, against a
    // keeper less than 10 degrees off the line, or against another marker within 30 degrees who
    // stands within 960 of an end line and 1056 of the middle.
    if (static_cast<float>(SIMRAND_range(0, 100)) < g) {
      const Vec3& at = *m->Position();
      const FieldGeometry& f = g_fieldGeometry;
      if (m == keeper) {
        if (std::fabs(d) < 1.0f / 36.0f) name = "FAKESHOT_FWD";
      } else if (std::fabs(d) <= 1.0f / 12.0f && f.halfLength - std::fabs(at.z) <= 960.0f) {
        if (std::fabs(at.x) <= 1056.0f) name = "FAKESHOT_FWD";
      }
    }
  }
  Sequence* clip = named(name);
  Animation::CannedSequence* canned = Animation::SEQ_asCanned(clip);
  if (canned == nullptr) return false;
  // The plan is set before the reach test, so both failure cases below have to go through
  // PLAN_cancel.
  AiPlayer::SetPlannedMove(p, clip);
  ContactMove move{};
  CONTACTMOVE_fill(clip, &move, nullptr);
  if (!PLAN_canReachSkillMove(p, &move, false, false) || !SKILL_play(p, clip, -1, false, false)) {
    PLAN_cancel(p, false);
    return false;
  }
  ContactPlan& pl = s->plan;
  pl.opponentAhead = SKILL_isFacingNearestThreat(p) ? 1 : 0;
  // The clip is already running, so the planned move is cleared again; otherwise hasMove would
  // still mark it as waiting to be played.
  pl.moveSequence = 0;
  s->hasMove = 0;
  // Both ticks are set to the clip's end, which keeps SKILL_updateStickInput and
  // SKILL_chooseAutoMove from planning over the fake shot.
  const int32_t end = now() + static_cast<int32_t>(canned->GetEndTime());
  s->touchWindowTick = end;
  s->followUpTick = end;
  // The pending kick state is dropped, so no kick queued before the fake follows from it.
  s->kickQueued = 0;
  s->strikeStarted = 0;
  s->kickRequested = 0;
  AiPlayer::ResetCommandSlot(p);
  p->actionState.phase = 5;
  p->actionState.ticksInState = 0;
  ++g_skillCounts.fakeShots;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The queries of the defenders and the jostle

bool AiPlayer::IsDribbleTouchCanned(AiPlayer* p) {
  if (stateOf(p) != ACTIONSTATE_DRIBBLE) return false;
  const Animation::MatchActor* a = ACTION_actor(p);
  const DribbleInstance* d = a != nullptr ? DRIBBLE_asInstance(a->Pending().Get()) : nullptr;
  const Animation::SequenceInstance* inner = d != nullptr ? d->touchInstance.Get() : nullptr;
  // The type ids are compared for equality, so just an inner instance that reports the canned
  // type's own id counts. No actor, no dribble instance or no touch instance gives false.
  return inner != nullptr && inner->TypeId() == Animation::CannedSequenceInstance::StaticTypeId();
}

// Answers for a shield whose clip is playing, using the event values planChosen stored. Any of the
// outputs may be null, and none is written when the result is false.
bool AiPlayer::GetPlannedMoveTiming(AiPlayer* p, int32_t* outValue0, int32_t* outValue1, float* outTime) {
  if (stateOf(p) != ACTIONSTATE_DRIBBLE) return false;
  BallCarrierState* s = carrier(p);
  float time = 0.0f, left = 0.0f;
  if (!s->plan.shield || PLAN_playingClip(p, &time, &left) == nullptr) return false;
  if (outValue0 != nullptr) *outValue0 = s->shieldTick;
  if (outValue1 != nullptr) *outValue1 = s->shieldValue;
  if (outTime != nullptr) *outTime = time;
  return true;
}
