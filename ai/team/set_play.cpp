// The one-two: its per-tick state machine, the choice of where the passer runs, and the phase run (action
// state 31) that takes him there.
#include "ai/team/set_play.h"

#include <cmath>
#include <initializer_list>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/state_hash.h"
#include "match/players/players.h"

namespace {

// Lengths of the run (pitch units) and of the phases (ticks).
constexpr float kBaseLength = 192.0f;
constexpr float kSpeedLength = 384.0f;
constexpr float kTimeLimit = 100.0f;
constexpr int32_t kRunOnTicks = 150;
// A return ball is never kicked to a point nearer the ball than this, nor farther than the top of the
// power range.
constexpr float kReturnMin = 384.0f;
constexpr float kReturnMax = 2400.0f;
// A toucher farther than this from the ball does not become the partner.
constexpr float kPartnerReach = 240.0f;
// A run target is kept at least this far from the partner.
constexpr float kPartnerClearance = 240.0f;
// The run target's searches: no opponent within this of the point.
constexpr float kFreeRadius = 160.0f;
// Beyond the opponents' offside line by more than this, the run is over.
constexpr float kOffsideMargin = 32.0f;
// The private countdown of a player in the phase run who is not the initiator.
constexpr int32_t kOtherRunTicks = 99;
constexpr int32_t kBeyondLineTicks = 20;
// The phase run's switch from a plain running clip to the run move group. The clip flags are the bank's
// running clips' own: bit 0 keeps the clip (it must not be blended away), bit 1 asks for a slow blend.
constexpr uint16_t kRunningClipCategory = 15;
constexpr uint32_t kClipNoBlend = 0x1u;
constexpr uint32_t kClipSlowBlend = 0x2u;
constexpr float kWideTurn = 0.2083f;  // 75 degrees

SetPlayState g_setPlay{};
bool g_setPlayMade = false;

float now() { return static_cast<float>(g_aiEngine.matchTick); }

bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }

bool sameSide(const AiPlayer* a, const AiPlayer* b) { return a && b && a->team && a->team == b->team; }
bool otherSide(const AiPlayer* a, const AiPlayer* b) { return a && b && a->team && b->team && a->team != b->team; }

// The action states that end a player's part in the play.
bool isDown(const AiPlayer* p) {
  return p && (p->actionState.state == ACTIONSTATE_FALLEN || p->actionState.state == ACTIONSTATE_WINDED);
}

float attackSign(const AiPlayer* p) { return AiPlayer::GetAttackDirSign(p); }

Vec3 along(const Vec3& from, float distance, float heading) {
  return {from.x + MATH_sin(heading) * distance, from.y, from.z + MATH_cos(heading) * distance};
}

// Beyond the opponents' offside line (their second-deepest player) by more than the margin.
bool beyondOffsideLine(const AiPlayer* p) {
  if (!p || !p->team || !p->team->opponent) return false;
  return (p->Position()->z - p->team->opponent->offsideLine) * attackSign(p) > kOffsideMargin;
}

bool outsidePitch(const AiPlayer* p) {
  const Vec3* a = p->Position();
  return std::fabs(a->x) > g_fieldGeometry.halfWidth || std::fabs(a->z) > g_fieldGeometry.halfLength;
}

bool opponentNear(const AiPlayer* p, const Vec3& point, float radius) {
  const AiTeam* them = p && p->team ? p->team->opponent : nullptr;
  if (!them) return false;
  for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i) {
    const AiPlayer* q = them->players[i];
    if (q && q->actor && MATH_distSqXZ(q->Position(), &point) < radius * radius) return true;
  }
  return false;
}

// The code a kick order names its receiver by.
int32_t codeOf(const AiPlayer* p) { return p && p->team ? p->team->index * TEAM_PLAYERS + p->index : -1; }

// A live pass command of a team-mate names the player as its receiver.
bool passCommandTargets(const AiPlayer* p) {
  const int32_t code = codeOf(p);
  if (code < 0) return false;
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    const AiPlayer* mate = p->team->players[i];
    const ActionCommandSlot* slot = mate && mate != p ? ActionCommandSlot::Get(mate) : nullptr;
    if (!slot || !slot->active) continue;
    const KickOrder& o = slot->order;
    if ((o.mode == KICKORDER_TABLE && o.table.receiver == code) ||
        ((o.mode == KICKORDER_LAUNCHED || o.mode == KICKORDER_VELOCITY) && o.launched.receiver == code))
      return true;
  }
  return false;
}

void clear(SetPlayState& s, float timeLimit) {
  s = SetPlayState{};
  s.returnKind = SETPLAY_RETURN_PASS;
  s.phase = SETPLAY_IDLE;
  s.flightMark = -1;
  s.timeLimit = timeLimit;
  s.returnAllowed = 1;
  s.baseLength = kBaseLength;
  s.speedLength = kSpeedLength;
}

void end(SetPlayState& s) { s.phase = SETPLAY_IDLE; }

// The run-target kinds, from where the initiator (a) and the last toucher (t) stand.
void chooseRunKinds(SetPlayState& s, const Vec3& a, const Vec3& t, float sign) {
  const float w = g_fieldGeometry.halfWidth;
  auto set = [&s](std::initializer_list<int32_t> kinds) {
    s.runKindCount = 0;
    for (int32_t k : kinds) s.runKinds[s.runKindCount++] = k;
  };
  const bool toucherAttackingHalf = t.z * sign > 0.0f;
  const bool initiatorCentral = std::fabs(a.x) < std::fabs(t.x);
  if (std::fmax(std::fabs(a.x), std::fabs(t.x)) <= w * 0.5f) {
    if (std::fabs(t.x - a.x) <= 144.0f)
      set({(t.z - a.z) * sign > 0.0f ? 3 : 2});
    else
      set({toucherAttackingHalf ? 1 : 0});
  } else if (std::fabs(t.z - a.z) < 48.0f) {
    if (initiatorCentral)
      set({4, 0, 1});
    else if (toucherAttackingHalf)
      set({1, 0});
    else
      set({0});
  } else if (t.z * sign > g_fieldGeometry.halfLength - 864.0f) {
    set({1});
  } else {
    set({initiatorCentral ? 4 : 0});
  }
  s.runKindsChosen = 1;
}

// The first of the headings (goal heading plus each offset) whose point at that distance has no opponent
// near and does not lie in line with the partner.
bool freePoint(const SetPlayState& s, const Vec3& a, float length, const float* offsets, int32_t count, Vec3* out) {
  const float inLine = s.returnKind == SETPLAY_RETURN_KICK ? 1.0f / 6.0f : 0.0639f;
  for (int32_t i = 0; i < count; ++i) {
    const Vec3 point = along(a, length, s.goalHeading + offsets[i]);
    if (opponentNear(s.initiator, point, kFreeRadius)) continue;
    if (s.partner && s.partner->actor) {
      const float angle = ANGLE_absWrap(ANGLE_headingXZ(&point, &a) - ANGLE_headingXZ(&point, s.partner->Position()));
      if (angle < inLine) continue;
    }
    *out = point;
    return true;
  }
  return false;
}

bool runTargetOfKind(const SetPlayState& s, int32_t kind, const Vec3& a, float r, Vec3* out) {
  const float length = std::fabs(r);
  switch (kind) {
    case 0: *out = {a.x, a.y, a.z + r}; return true;
    case 1: *out = along(a, length, s.goalHeading); return true;
    case 2: {
      static constexpr float kOffsets[] = {0.0f, -0.125f, 0.125f};
      return freePoint(s, a, length, kOffsets, 3, out);
    }
    case 3: {
      static constexpr float kOffsets[] = {-0.0639f, 0.0639f};
      return freePoint(s, a, length, kOffsets, 2, out);
    }
    case 4: {
      const float sign = attackSign(s.initiator);
      const Vec3 line{a.x >= 0.0f ? g_fieldGeometry.halfWidth : -g_fieldGeometry.halfWidth, 0.0f, a.z + 1440.0f * sign};
      *out = along(a, length, ANGLE_headingXZ(&a, &line));
      return true;
    }
    default: return false;
  }
}

// Phase 1, the return ordered once the partner can play it: a through pass at the runner, or a lofted
// ball to the run target. Nothing is ordered while the partner cannot take a kick request (he has not
// got the ball yet); the request is tried again the next tick. Once ordered it is not ordered again for
// the same flight, so the partner's strike is not restarted every tick.
void orderReturn(SetPlayState& s) {
  BallSim& b = g_ballSim;
  AiPlayer* partner = s.partner;
  if (!partner || partner == s.initiator || !partner->team || b.kicker == partner) return;
  if (s.returnKind != SETPLAY_RETURN_PASS && s.returnKind != SETPLAY_RETURN_KICK) return;
  if (s.flightMark == b.flightSerial + 1) {
    // The through pass asked for is aimed, until he strikes it, from where the partner stands now to
    // where the runner is going now (the evaluator and the button read these points every tick): the
    // runner has moved on since it was asked for. The lofted ball was solved at the asking and keeps
    // its point.
    if (s.returnKind == SETPLAY_RETURN_PASS && s.returnOrdered) {
      SetPlayState::ChooseRunTarget();
      s.partnerPosition = *partner->Position();
      s.returnPoint = s.runTarget;
    }
    return;
  }
  SetPlayState::ChooseRunTarget();
  PassEvaluator* evaluator = PassEvaluator::ForTeam(partner->team->index);
  if (evaluator) evaluator->kind = PASS_THROUGH_SETPLAY;
  Vec3 target = s.runTarget;
  bool ordered = false;
  if (s.returnKind == SETPLAY_RETURN_PASS) {
    // The pass evaluator aims it at the run target (SetPlayState::ReturnTarget).
    ordered = AiPlayer::RequestCommand2(partner, ANGLE_headingXZ(partner->Position(), &target), 1.0f, false);
  } else {
    const Vec3& ball = b.livePos;
    float d = std::sqrt(MATH_distSqXZ(&ball, &target));
    if (d < kReturnMin) {
      target = along(ball, kReturnMin, ANGLE_headingXZ(&ball, &s.runTarget));
      target.y = s.runTarget.y;
      d = kReturnMin;
    }
    const float apex = 80.0f + 240.0f * std::fmin(d, kReturnMax) / kReturnMax;
    ordered = AiPlayer::IssueCommand15FromBall(partner, &target, BALL_solveKick(&ball, &target, apex), 0.0f);
  }
  if (!ordered) return;
  STOPPAGE_playLog(2, "one-two: return of kind %d asked of %d/%d", s.returnKind, partner->team->index, partner->index);
  s.partnerPosition = *partner->Position();
  s.returnPoint = target;
  s.returnOrdered = 1;
  s.flightMark = b.flightSerial + 1;
}

void updateToPartner(SetPlayState& s) {
  const BallSim& b = g_ballSim;
  AiPlayer* kicker = b.kicker;
  AiPlayer* toucher = b.lastToucher;
  if (kicker && kicker != s.initiator && s.returnKind == SETPLAY_RETURN_NONE) s.returnAllowed = 0;
  if (!s.returnAllowed) {
    s.timer = kRunOnTicks;
    s.phase = SETPLAY_RUN_ON;
    return;
  }
  if (toucher && !s.returned) {
    if (sameSide(toucher, s.initiator) && sameSide(kicker, s.initiator)) {
      if (toucher != s.initiator && toucher != b.holder &&
          MATH_distSqXZ(toucher->Position(), &b.livePos) <= kPartnerReach * kPartnerReach &&
          (s.flightMark != b.flightSerial || s.waiting))
        s.partner = toucher;
      if (s.phase1Ticks != 0) orderReturn(s);
    } else if (otherSide(toucher, s.initiator) || otherSide(kicker, s.initiator)) {
      end(s);
      return;
    }
    if (kicker && kicker == s.partner) s.returned = 1;
  }
  s.toucherSeen = toucher;
  if (now() - s.startTick > s.timeLimit) {
    end(s);
    return;
  }
  if (s.returned) {
    s.phase = SETPLAY_RETURNED;
    s.startTick = now();
  }
  s.phase1Ticks += 1;
}

// Phase 2's check whether the run is nearly over: 0 no; otherwise the kind of ending (1 the ball has
// moved on, 2 the runner is out of the pitch or beyond the line, 3 the opponents have touched it).
int32_t runCheck(const SetPlayState& s) {
  const AiPlayer* toucher = g_ballSim.lastToucher;
  if (s.returnKind == SETPLAY_RETURN_PASS && s.timer == 0) return 1;
  if (otherSide(toucher, s.initiator)) return 3;
  if (s.returnKind != SETPLAY_RETURN_NONE && s.toucherSeen && toucher && toucher != s.toucherSeen) return 1;
  if (outsidePitch(s.initiator)) return 2;
  if (beyondOffsideLine(s.initiator)) return 2;
  return 0;
}

bool runnerDone(const SetPlayState& s) {
  const AiPlayer* kicker = g_ballSim.kicker;
  return isDown(s.initiator) || kicker == s.initiator || otherSide(kicker, s.initiator);
}

// One tick of the play.
void advance(SetPlayState& s) {
  using P = SetPlayState;
  if (!s.initiator || !inPlay()) {
    P::Reset();
    return;
  }
  const BallSim& b = g_ballSim;
  switch (s.phase) {
    case SETPLAY_WAIT_PASS:
      if (b.kicker == s.initiator) {
        P::ChooseRunTarget();
        s.returned = 0;
        s.phase = SETPLAY_TO_PARTNER;
        s.startTick = now();
        s.phase1Ticks = 0;
      } else {
        s.waiting = 1;
        if (isDown(s.initiator) || (b.lastToucher && b.lastToucher != s.initiator)) end(s);
      }
      return;
    case SETPLAY_TO_PARTNER: updateToPartner(s); return;
    case SETPLAY_RUN_ON: {
      s.timer -= 1;
      static constexpr int32_t kTimers[] = {0, kRunOnTicks, 20, 30};
      if (const int32_t r = runCheck(s); r != 0) {
        s.phase = SETPLAY_RUN_OUT;
        s.timer = kTimers[r];
      }
      if (runnerDone(s)) end(s);
      return;
    }
    case SETPLAY_RUN_OUT:
      s.timer -= 1;
      if (s.timer < 0 || runnerDone(s)) end(s);
      return;
    case SETPLAY_RETURNED:
      if ((b.holder && b.holder != s.partner) || isDown(s.partner) || otherSide(b.kicker, s.initiator) ||
          now() - s.startTick > s.timeLimit)
        end(s);
      return;
    default: P::Reset(); return;
  }
}

// The phase run's body: toward the target at the player's top speed, looking at the point, with the run
// move group in place of a plain running clip.
void runTo(AiPlayer* p, const Vec3& target, const Vec3& look) {
  Vec3 to = target;
  FIELD_clampToPitch(&to);
  ACTION_facePoint(p, &look);
  AiPlayer::SetMoveTarget(p, &to);
  AiPlayer::SetDesiredSpeed(p, std::fmin(AiPlayer::GetSpeedFactor(p), p->actor->maxSpeed));
  Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* playing = ACTION_playing(p);
  const Animation::Sequence* clip = playing ? playing->GetSequence() : nullptr;
  if (!a || !clip || playing->Kind() != 1 || clip->category != kRunningClipCategory || (clip->flags & kClipNoBlend))
    return;
  Animation::MoveGroupSequence* group = ACTION_moveGroupOf(g_moveGroups.phase);
  if (!group) return;
  const float turn = ANGLE_absWrap(ANGLE_headingXZ(p->Position(), &to) - a->GetMoveHeading());
  const float speed = turn > kWideTurn ? 3.0f : 5.0f;
  const float weight = (clip->flags & kClipSlowBlend) ? 0.75f : 0.25f;
  Animation::InstanceRef fresh;
  if (!Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&fresh, group, a->GetMoveTurn(), speed, weight)) return;
  a->moveGroupInstance = fresh;
  a->Play(fresh, a->GetHeading(), 20.0f, nullptr, nullptr, 0, 0, 0);
}

// The phase run's view of the state scratch (zeroed at entry): the countdown of a player who is not the
// initiator.
struct PhaseMoveScratch {
  int32_t countdown;
};
PhaseMoveScratch& phaseMove(AiPlayer* p) { return *reinterpret_cast<PhaseMoveScratch*>(p->scratch); }

}  // namespace

SetPlayState* SetPlayState::Instance() {
  if (!g_setPlayMade) {
    clear(g_setPlay, kTimeLimit);
    g_setPlayMade = true;
  }
  return &g_setPlay;
}

AiPlayer* SetPlayState::RunningInitiator() {
  const SetPlayState& s = *Instance();
  return s.phase != SETPLAY_IDLE ? s.initiator : nullptr;
}

Vec3 SetPlayState::ReturnTarget() {
  const SetPlayState& s = *Instance();
  return s.returnOrdered ? s.returnPoint : s.runTarget;
}

float SetPlayState::ReturnHeading(const AiPlayer* kicker) {
  const SetPlayState& s = *Instance();
  if (s.returnOrdered) return ANGLE_headingXZ(&s.partnerPosition, &s.returnPoint);
  const Vec3* from = kicker && kicker->actor ? kicker->Position() : &g_ballSim.livePos;
  return ANGLE_headingXZ(from, &s.runTarget);
}

// The record is static: the next match makes it afresh.
void SetPlayState::Destroy() { g_setPlayMade = false; }

void SetPlayState::Reset() {
  SetPlayState& s = *Instance();
  clear(s, s.timeLimit);
}

void SetPlayState::Begin(AiPlayer* initiator, int32_t returnKind) {
  Reset();
  SetPlayState& s = *Instance();
  s.initiator = initiator;
  s.returnKind = returnKind;
  s.phase = SETPLAY_WAIT_PASS;
  s.waiting = 0;
  s.flightMark = g_ballSim.flightSerial;
  if (initiator && initiator->team)
    STOPPAGE_playLog(2, "one-two begun by %d/%d, return kind %d", initiator->team->index, initiator->index, returnKind);
  Update();
}

void SetPlayState::Update() {
  SetPlayState& s = *Instance();
  const int32_t before = s.phase;
  const AiPlayer* who = s.initiator;
  advance(s);
  if (s.phase != before && who && who->team)
    STOPPAGE_playLog(2, "one-two of %d/%d: phase %d to %d (return kind %d, allowed %d, %.0f ticks from the start)",
                     who->team->index, who->index, before, s.phase, s.returnKind, s.returnAllowed, now() - s.startTick);
}

void SetPlayState::ChooseRunTarget() {
  SetPlayState& s = *Instance();
  AiPlayer* p = s.initiator;
  if (!p || !p->actor) return;
  const Vec3 a = *p->Position();
  const AiPlayer* toucher = g_ballSim.lastToucher;
  if (toucher && toucher->actor && !s.runKindsChosen) chooseRunKinds(s, a, *toucher->Position(), attackSign(p));
  s.goalHeading = AiPlayer::GetHeadingToAttackGoal(p);
  s.initiatorSpeed = GetPlayerAnimValue(p);
  s.initiatorTopSpeed = AiPlayer::GetSpeedFactor(p);
  // A top speed of 0 would leave the share of the speed length undefined: he runs the base length.
  const float share = s.initiatorTopSpeed > 0.0f ? s.initiatorSpeed / s.initiatorTopSpeed : 0.0f;
  const float c = MATH_cos(s.goalHeading);
  float r = (s.speedLength * share + s.baseLength) * c;
  if (s.returnKind == SETPLAY_RETURN_KICK) r = 2.0f * r * std::fabs(c);
  bool found = false;
  Vec3 target{};
  for (int32_t i = 0; i < s.runKindCount && i < 3 && !found; ++i) found = runTargetOfKind(s, s.runKinds[i], a, r, &target);
  if (found) {
    if (s.partner && s.partner->actor) {
      const Vec3* partner = s.partner->Position();
      if (MATH_distSqXZ(partner, &target) < kPartnerClearance * kPartnerClearance) {
        const float y = target.y;
        target = along(*partner, kPartnerClearance, ANGLE_headingXZ(partner, &target));
        target.y = y;
      }
    }
  } else {
    target = {a.x, a.y, a.z + c * (s.baseLength + s.speedLength * share)};
  }
  s.runTarget = target;
  s.runHeading = ANGLE_headingXZ(&a, &target);
  AiPlayer::SetMoveTarget(p, &target);
}

void SetPlayState::Hash(StateHasher& h) {
  const SetPlayState& s = *Instance();
  h.Player(s.initiator);
  h.Player(s.partner);
  h.Player(s.toucherSeen);
  h.I32(s.returnKind);
  h.I32(s.phase);
  h.Vec(s.runTarget);
  h.F32(s.runHeading);
  h.F32(s.startTick);
  h.I32(s.flightMark);
  h.U8(s.returned);
  h.F32(s.timeLimit);
  h.U8(s.returnAllowed);
  h.Vec(s.partnerPosition);
  h.Vec(s.returnPoint);
  h.U8(s.returnOrdered);
  h.I32(s.timer);
  h.F32(s.goalHeading);
  h.F32(s.initiatorSpeed);
  h.F32(s.initiatorTopSpeed);
  h.F32(s.baseLength);
  h.F32(s.speedLength);
  h.I32s(s.runKinds);
  h.I32(s.runKindCount);
  h.U8(s.runKindsChosen);
  h.I32(s.phase1Ticks);
  h.U8(s.waiting);
  h.U8(s.optionFlag);
  h.I32(s.option);
  h.F32(s.power);
}

// ---------------------------------------------------------------------------------------------------
// The phase run

void PHASEMOVE_update(AiPlayer* p) {
  if (!p || !p->team || !p->actor) return;
  if (p->role == 0) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  SetPlayState& s = *SetPlayState::Instance();
  const BallSim& b = g_ballSim;
  if (p == s.initiator) {
    if (b.receiverSerial == b.flightSerial && b.receiver == p) {
      AiPlayer::GainBallControl(p, 0);
      return;
    }
    if (s.phase == SETPLAY_IDLE) {
      AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
      return;
    }
    Vec3 look = s.runTarget;
    if (s.phase == SETPLAY_RUN_OUT) {
      look = b.livePos;
      if (!passCommandTargets(p) && beyondOffsideLine(p) && s.timer > kBeyondLineTicks) s.timer = kBeyondLineTicks;
    }
    SetPlayState::ChooseRunTarget();
    runTo(p, s.runTarget, look);
    return;
  }
  // Anybody else in the state (a former initiator whose play has ended or been replaced) runs on to his
  // own target for a while, watching the ball: the play's target is another player's.
  int32_t& countdown = phaseMove(p).countdown;
  if (countdown == 0) countdown = kOtherRunTicks;
  countdown -= 1;
  if (beyondOffsideLine(p) && countdown > kBeyondLineTicks) countdown = kBeyondLineTicks;
  if (countdown <= 1) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  const Vec3 target = p->actor->moveTarget;
  runTo(p, target, b.livePos);
}

// Leaving the run needs nothing undone: the next state sets the body's target, speed and clip.
void PHASEMOVE_exit(AiPlayer*) {}
