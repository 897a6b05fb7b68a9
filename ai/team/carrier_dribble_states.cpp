// The running behaviours of the computer's ball carrier: the first touch (before he has taken the
// ball) and the dribble (after), which steer the pad's stick, set its move flag (the sprint) and second
// stick, and ask for special moves, skill moves, a sprint or a slow-down; and the special-move chance.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_maths.h"
#include "ai/team/carrier_state_maths.h"
#include "ai/team/carrier_states.h"
#include "ai/team/controller.h"
#include "ai/team/option_scorers.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

using namespace carrier;

// Stands in for the distance of an opponent who isn't there. It exceeds the largest distance limit
// tested below, 1920, so a missing opponent reads as plenty of room.
constexpr float kNoOpponent = 4000.0f;

float bodySpeed(const AiPlayer* p) { return p ? PLAYER_bodySpeed(p) : 0.0f; }
float moveHeading(const AiPlayer* p) { return p ? PLAYER_bodyMoveHeading(p) : 0.0f; }
float infoDistance(const PosAnaPlayerInfo* r) { return r ? r->distance : kNoOpponent; }

// The descriptor of a point as the plan describes its targets (from the grid's centre, referred to the
// touch point, against the carrier's facing).
bool describe(const CarrierContext& c, const Vec3& point, TargetDescriptor* out) {
  const PosAnaGrid* g = c.analysis.grid;
  // On failure out stays unwritten, so callers must test the result before reading the descriptor.
  if (!g || !c.carrier) return false;
  FREEDIR_describeTarget(out, point, g->centre, c.analysis.touchPoint, Facing(c.carrier), *g, c.analysis.opponentView,
                         c.analysis.intervals, c.analysis.intervalCount);
  return true;
}

// Without a plan target the carrier steers 400 toward the goal he attacks, turned into free space.
bool goalwardTarget(const CarrierContext& c, TargetDescriptor* out) {
  const PosAnaGrid* g = c.analysis.grid;
  if (!g || !c.carrier) return false;
  const Vec3* at = c.carrier->Position();
  const float h = AiPlayer::GetHeadingToAttackGoal(c.carrier);
  Vec3 point{};
  MATH_pointAtHeading(at, 400.0f, h, &point);
  if (!describe(c, point, out)) return false;
  // The descriptor has to be made first, because this call takes it together with the point and
  // works on both.
  FREEDIR_moveIntoFreeSpace(&point, out, g->centre, c.analysis.touchPoint, Facing(c.carrier), *g,
                            c.analysis.opponentView, c.analysis.intervals, c.analysis.intervalCount);
  return true;
}

// The free-space descriptor, or the goalward one without a target.
bool freeSpaceTarget(const CarrierContext& c, TargetDescriptor* out) {
  if (const TargetDescriptor* f = FreeSpace(c)) {
    *out = *f;
    return true;
  }
  return goalwardTarget(c, out);
}

// The relay descriptor while the play steers by an active relay (relayFlag set), else the free space.
bool relayOrFreeSpace(const CarrierContext& c, TargetDescriptor* out, uint8_t* relayFlag) {
  *relayFlag = 0;
  if (c.inputs.useRelay) {
    // The flag tells which descriptor was really used: with useRelay set but no relay descriptor,
    // steering falls back to free space and the flag stays 0.
    if (const TargetDescriptor* r = Relay(c)) {
      *out = *r;
      *relayFlag = 1;
      return true;
    }
  }
  return freeSpaceTarget(c, out);
}

// The distance from the carrier of the opponent the relay request judges: among the opponents of the
// plan's option whose heading from the carrier lies within 0.3055556 turn of the option's ball heading,
// the nearest; -1 when none.
float relayOpponentDistance(const CarrierContext& c) {
  const OptionContext& o = c.plan.snapshotA.context;
  float best = -1.0f;
  for (int32_t i = 0; i < o.opponentCount && i < OPTION_OPPONENTS; ++i) {
    const AiPlayer* q = o.opponents[i].opponent;
    // Headings are fractions of a full turn, so the limit is 110 degrees to either side. With the
    // ball heading at 0.95 and an opponent at 0.10, the wrapped difference is 0.15 and he counts.
    if (!q || AbsWrap(AiPlayer::GetHeadingToPlayer(c.carrier, q) - o.ballHeading) > 0.3055556f) continue;
    const float d = DistanceTo(c.carrier, *q->Position());
    if (best < 0.0f || d < best) best = d;
  }
  return best;
}

// Both limits are exclusive. The -1 for no opponent fails the lower test for a limit of zero or
// more, such as the 240 the dribble passes.
bool relayOpponentWithin(const CarrierContext& c, float lo, float hi) {
  const float d = relayOpponentDistance(c);
  return d > lo && d < hi;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// FirstTouchState

void FirstTouchState::Reset() {
  score = 0.0f;
  subMode = 0;
  weight = 0.0f;
  runHeading = secondHeading = 0.0f;
  relayFlag = special = 0;
}

bool FirstTouchState::Evaluate(const CarrierContext& c, VirtualPad&, bool continuing) {
  if (!continuing) score = 0.0f;
  // A pending touch is needed only to start; a running first touch isn't ended here once the ball
  // has been taken.
  if (!continuing && !c.firstTouchPending) return false;
  TargetDescriptor t;
  if (!c.carrier || !relayOrFreeSpace(c, &t, &relayFlag)) return false;
  runHeading = t.heading;
  const PlayAnalysis& a = c.analysis;
  const bool due = c.TouchDue();
  weight = 1.0f;
  // With the ball close or due, both headings point at the target. With a low ball still far off,
  // only secondHeading turns to the touch point, while runHeading keeps to the target.
  if (!a.longTouchAhead || due) {
    subMode = 0;
    secondHeading = t.heading;
    if (!c.inputs.dribbleAllowed && c.carrier->actionState.state == ACTIONSTATE_TRAP && !relayFlag &&
        t.interval.count > 0 && due) {
      const Vec3& v = g_ballSim.velocity;
      const float ballSpeed = std::sqrt(v.x * v.x + v.z * v.z);
      const PosAnaPlayerInfo* near3 = t.nearOpponent3;
      const PosAnaPlayerInfo* n = a.nearestOpponent;
      // Mode 5 needs a ball already rolling the right way: slower than 14.25 and within 20 degrees
      // of runHeading. It is tested before mode 4, so it wins when both would fit.
      if (PLAN_isKeepKind(c.plan.primaryKind) && ballSpeed < 14.25f &&
          AbsWrap(g_ballSim.heading - runHeading) < 0.05555556f && infoDistance(near3) > 800.0f) {
        subMode = 5;
      } else if ((!n || AbsWrap(n->heading - t.heading) > 0.4166667f ||
                  (AbsWrap(n->heading - t.heading) > 1.0f / 3.0f && n->distance > 320.0f)) &&
                 t.edgeDistance > 1120.0f && infoDistance(near3) >= 1600.0f) {
        // The nearest opponent must be well away from the run's direction: more than 150 degrees
        // off it, or more than 120 degrees and beyond 320. One at 130 degrees passes at a distance
        // of 400 but not at 300.
        subMode = 4;
      }
    }
  } else {
    const bool last = a.lastToucher == c.carrier;
    // A touch that is known here is at least 24 ticks away, so mode 1 covers 24 to 39 ticks, and
    // only if the carrier himself touched the ball last. Otherwise mode 2 applies, which sets the
    // move flag.
    subMode = !last || !a.hasTouch || a.touchTick - c.tick > 39 ? 2 : 1;
    secondHeading = a.touchHeading;
  }
  // On top of the target he stops steering. Zero weight also keeps the move flag off in Update,
  // whatever the mode.
  if (t.distance < 16.0f) {
    subMode = 0;
    weight = 0.0f;
  }
  if (!continuing) score = 1.0f;
  if (!c.PlanIs(PLAN_HOLD)) score = c.AttackPhase() == 6 || c.AttackPhase() == 7 ? 0.18f : 0.3f;
  return true;
}

void FirstTouchState::Enter(const CarrierContext& c, VirtualPad&) {
  CARRIER_logEnter(c, "first touch");
  // Drawn once per entry and kept, so the special modes stay open or closed for the whole spell.
  // Evaluate picks them regardless; Update turns them into mode 0 when the draw failed.
  special = Draw01() <= c.difficulty.specialDribbleChance ? 1 : 0;
}

void FirstTouchState::Update(const CarrierContext& c, VirtualPad& pad) {
  pad.SetStick(runHeading, weight);
  int32_t mode = subMode;
  if (!special && (mode == 3 || mode == 4 || mode == 5)) mode = 0;
  const bool move = weight != 0.0f && (mode == 2 || mode == 3);
  pad.SetMoveFlag(move);
  AiPlayer* p = c.carrier;
  if (!p) return;
  if (mode == 5) {
    // Mode 5 is chosen with the touch fewer than 24 ticks ahead, so the press covers 23 to 21
    // ticks before it, and the release follows from 20 on.
    if (c.analysis.hasTouch && c.analysis.touchTick - c.tick > 20)
      TRAP_notePress(p);
    else
      TRAP_noteRelease(p);
  } else if (mode == 4) {
    pad.SetSecondStickDirection(secondHeading);
    AiPlayer::RequestSpecialMove(p, runHeading, secondHeading, pad.SecondStickTicks(), move);
  }
}

void FirstTouchState::Hash(StateHasher& h) const {
  CarrierState::Hash(h);
  h.I32(subMode);
  h.F32(weight);
  h.F32(runHeading);
  h.F32(secondHeading);
  h.U8(relayFlag);
  h.U8(special);
}

// ---------------------------------------------------------------------------------------------------
// DribbleState

void DribbleState::Reset() {
  score = 0.0f;
  subMode = 0;
  weight = 0.0f;
  desiredHeading = secondHeading = 0.0f;
  relayFlag = special = sprintStarted = 0;
  touchDistance = 0.0f;
}

bool DribbleState::Evaluate(const CarrierContext& c, VirtualPad&, bool continuing) {
  if (!continuing) score = 0.0f;
  if (c.firstTouchPending || !c.carrier) {
    score = 0.0f;
    return false;
  }
  AiPlayer* p = c.carrier;
  const PlayAnalysis& a = c.analysis;
  const int32_t level = c.difficulty.level;
  // Turning away from a marker is open to levels above 2; level 2 also needs trait bit 0 or
  // attribute 7 at 91 or more.
  const bool evasion = level > 2 || (level == 2 && ((Traits(p) & 1) != 0 || AiPlayer::GetAttribute(p, 7, false) >= 91));
  const PosAnaPlayerInfo* nearest = a.nearestOpponent;
  const float facing = Facing(p);
  const float moving = moveHeading(p);
  const OptionCarrierContext view = c.OptionView();

  // The target T and whether it is the relay's.
  TargetDescriptor t;
  bool found = false;
  relayFlag = 0;
  const TargetDescriptor* primary = Primary(c);
  if (c.plan.primaryKind == PLAN_SHOOT) {
    const OptionResult* own = OPTION_bestOwnRunOption(view, a.options, a.optionCount);
    found = own && own->record && describe(c, own->record->context.point, &t);
    if (!found) found = freeSpaceTarget(c, &t);
  } else if (evasion && nearest && nearest->distance < 240.0f && primary &&
             AbsWrap(primary->heading - facing) > 0.3055556f && AbsWrap(primary->heading - moving) > 0.3055556f) {
    // Turn away from a tight marker: an own run leading away from him.
    const float away = ANGLE_headingXZ(&nearest->position, p->Position());
    // Options are ranked highest first, so the first of the carrier's own runs within 110 degrees
    // of the away heading is also the best one.
    for (int32_t i = 0; i < a.optionCount && !found; ++i) {
      const TacticInstance* r = a.options[i].record;
      if (!r || r->context.runner != p || !a.grid) continue;
      if (AbsWrap(ANGLE_headingXZ(&a.grid->centre, &r->context.point) - away) > 0.3055556f) continue;
      found = describe(c, r->context.point, &t);
    }
    if (!found) found = freeSpaceTarget(c, &t);
  } else {
    found = relayOrFreeSpace(c, &t, &relayFlag);
  }
  if (!found) {
    score = 0.0f;
    return false;
  }
  desiredHeading = t.heading;

  // The measures.
  const float n = infoDistance(nearest);
  const float turn = AbsWrap(desiredHeading - moving);
  const bool smallTurn = turn < 0.3055556f;
  float room = CellClearance(c, t);
  // An opponent in the target's cell replaces the general clearance, unless his role is 0. The
  // pitch edges then cap the result: opponent at 1200, edges at 900 and 1000, gives 900.
  if (t.cellOpponent && t.cellOpponent->player && t.cellOpponent->player->role != 0) room = t.cellOpponent->distance;
  room = std::fmin(room, std::fmin(t.edgeDistance, t.sectorEdgeDistance));
  const bool open = t.interval.count > 0 && room > 800.0f && infoDistance(t.nearOpponent3) > 960.0f;
  const float speed = bodySpeed(p);
  const bool topGear = AiPlayer::IsSprinting(p) || AiPlayer::GetGear(speed) == 3;
  const AiPlayer* aheadPlayer = AiPlayer::FindNearestOpponentAhead(p);
  const float ahead = aheadPlayer ? DistanceTo(p, *aheadPlayer->Position()) : -1.0f;
  const bool ballNear = DistanceTo(p, g_ballSim.livePos) < 160.0f;
  const bool holderKnown = g_ballSim.holder != nullptr;

  weight = 1.0f;
  // Mode 3 with a released stick serves a turn of 70 to 110 degrees with no opponent within 240,
  // or a target already reached. It needs the ball within 160 and a carrier who is really moving.
  if (ballNear && speed > 1.5f &&
      ((n > 240.0f && smallTurn && n > 128.0f && AbsWrap(desiredHeading - moving) > 0.1944444f) || t.distance < 16.0f)) {
    subMode = 3;
    // Fires stands last, after the holder's null test. The chance object is part of the hashed
    // state, so keep it from being asked before the other conditions hold.
    weight = 0.0f;
  } else if (c.plan.relayRequest && smallTurn && t.facingDiff > 0.1944444f && ballNear &&
             relayOpponentWithin(c, 240.0f, 1120.0f) && n > 320.0f && holderKnown && chance.Fires(g_ballSim.holder)) {
    subMode = 3;
    weight = 1.0f - Clamp01((n - 240.0f) * 0.003125f);
    if (weight < 0.8f) weight = 0.0f;
  } else if (!open) {
    // Here mode 3 keeps full weight, unlike the two cases above, so Update asks for the sprint
    // start and not the slow-down.
    subMode = c.inputs.holdAllowed && smallTurn && n > 240.0f && holderKnown && chance.Fires(g_ballSim.holder) ? 3 : 0;
  } else if (!c.inputs.dribbleAllowed) {
    // Mode 2 wants an almost straight run: less than 10 degrees of turn, more than 1120 of room,
    // and nearOpponent5 at 1920 or beyond, or absent.
    if (c.plan.primaryKind == PLAN_KEEP && !relayFlag && turn < 0.02777778f && t.interval.count > 0 && room > 1120.0f &&
        infoDistance(t.nearOpponent5) >= 1920.0f) {
      subMode = 2;
    } else if (a.progress > 0.5f && primary && primary->interval.count > 0 && ahead >= 160.0f && ahead <= 400.0f &&
               AbsWrap(facing - AiPlayer::GetHeadingToAttackGoal(p)) < 1.0f / 6.0f && AiPlayer::CanTrySkillMove(p)) {
      // Needs an opponent 160 to 400 ahead; the -1 for nobody ahead fails that range, so the skill
      // move isn't tried against no one.
      subMode = 5;
    } else {
      subMode = topGear || room > 800.0f ? 1 : 0;
    }
  } else {
    subMode = c.inputs.sprintAllowed && (topGear || room > 800.0f) ? 1 : 0;
  }
  // Corrections.
  if (subMode == 3) {
    if (AbsWrap(facing - moving) > 0.25f) weight = 0.0f;
    if (weight == 0.0f) {
      const Vec3* at = p->Position();
      // Looks 16 times his speed ahead along his movement: at speed 5, 80 units. If that point is
      // off the pitch, the stick gets 0.8 instead of being released, so he keeps steering.
      const float reach = 16.0f * speed;
      Vec3 ahead16{};
      MATH_pointAtHeading(at, reach, moving, &ahead16);
      if (!FIELD_isOnPitch(&ahead16, 0.0f)) weight = 0.8f;
    }
  }
  // At the lowest level a turn beyond 25 degrees drops mode 1 to mode 0, which leaves the move
  // flag off.
  if (subMode == 1 && turn > 0.06944445f && level == 0) subMode = 0;
  secondHeading = desiredHeading;
  // Holds ticks to the next touch, not a length; -1 means no touch is known.
  touchDistance = a.hasTouch ? static_cast<float>(a.touchTick - c.tick) : -1.0f;

  // The score is fixed on entry and kept while the dribble runs. The secondary hold is tested
  // first, so a keep plan with a hold behind it scores 0.5, not 1.
  if (!continuing) {
    if (c.plan.secondaryKind == PLAN_HOLD)
      score = 0.5f;
    else if (c.PlanIs(PLAN_KEEP) || c.PlanIs(PLAN_KEEP_OTHER) || c.plan.relayRequest)
      score = 1.0f;
    else
      score = c.AttackPhase() == 6 || c.AttackPhase() == 7 ? 0.18f : 0.3f;
  }
  // Steering by the relay counts as success only while the plan requests the relay. Otherwise the
  // evaluation fails, although the headings and mode have already been written.
  if (c.plan.relayRequest) return true;
  return !relayFlag;
}

void DribbleState::Enter(const CarrierContext& c, VirtualPad&) {
  CARRIER_logEnter(c, "dribble");
  special = Draw01() <= c.difficulty.specialDribbleChance ? 1 : 0;
  sprintStarted = 0;
}

void DribbleState::Update(const CarrierContext& c, VirtualPad& pad) {
  AiPlayer* p = c.carrier;
  int32_t mode = subMode;
  float w = weight;
  if (!special) {
    // Without the special draw, the trick modes become the plain mode 1 run, and mode 3 becomes
    // mode 0 at half stick, so neither slow-down nor sprint start is requested.
    if (mode == 2 || mode == 4 || mode == 5) mode = 1;
    if (mode == 3) {
      mode = 0;
      w = 0.5f;
    }
  }
  // The stick turns gently toward a free way and goes straight at one that is not.
  float heading = desiredHeading;
  float current = 0.0f;
  // Easing needs a current stick direction to start from. If the pad reports none, or the grid is
  // missing, the stick takes the desired heading at once.
  if (pad.GetStickDirection(&current) && c.analysis.grid) {
    const int32_t cell = c.analysis.grid->GetBinOfHeading(desiredHeading);
    if (FREEDIR_intervalContaining(cell, c.analysis.intervals, c.analysis.intervalCount, c.analysis.grid->dirCount))
      heading = AIMATH_approachAngle(current, desiredHeading, 0.01f);
  }
  pad.SetStick(heading, w);
  const bool move = w != 0.0f && (mode == 1 || mode == 2);
  pad.SetMoveFlag(move);
  if (!p) return;
  const bool dribbling = p->actionState.state == ACTIONSTATE_DRIBBLE;
  const int32_t toTouch = c.analysis.hasTouch ? c.analysis.touchTick - c.tick : -1;
  if (mode == 5) {
    if (!AiPlayer::IsSkillMoveDue(p)) AiPlayer::StartSkillMoveTimer(p);
  } else if (mode == 2) {
    // The request goes out only in the three ticks from 11 to 9 before the touch; the -1 for no
    // touch falls outside.
    if (toTouch >= 9 && toTouch <= 11) {
      pad.SetSecondStickDirection(desiredHeading);
      AiPlayer::RequestSpecialMove(p, desiredHeading, desiredHeading, pad.SecondStickTicks(), true);
    }
  } else if (mode == 4) {
    pad.SetSecondStickDirection(secondHeading);
    AiPlayer::RequestSpecialMove(p, desiredHeading, secondHeading, pad.SecondStickTicks(), move);
  }
  if (mode == 3) {
    // sprintStarted makes this a single request per stay in mode 3. It is set for the slow-down as
    // well, so it means a request was made, not that he sprints.
    if (!sprintStarted) {
      sprintStarted = 1;
      if (dribbling && w == 0.0f && bodySpeed(p) > 0.1f)
        AiPlayer::RequestSlowDown(p);
      else
        AiPlayer::StartSprint(p, dribbling, true);
    }
  } else if (sprintStarted) {
    // Runs once on leaving mode 3, after either kind of request; clearing the flag lets a later
    // return to mode 3 ask again.
    sprintStarted = 0;
    AiPlayer::StopSprint(p);
  }
}

void DribbleState::Hash(StateHasher& h) const {
  CarrierState::Hash(h);
  h.I32(subMode);
  h.F32(weight);
  h.F32(desiredHeading);
  h.F32(secondHeading);
  h.U8(relayFlag);
  h.U8(special);
  h.U8(sprintStarted);
  h.F32(touchDistance);
  // The chance object carries state between evaluations, so it is hashed with the fields; two runs
  // that differ only there would otherwise look equal.
  chance.Hash(h);
}
