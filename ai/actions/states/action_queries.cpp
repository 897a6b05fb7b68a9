// The player's ball-carrier queries: what he does with the ball, read from his dribble or trap view of
// the work area. Outside DRIBBLE and TRAP every answer is no, 0 or -1.
#include "ai/actions/states/action_queries.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/actions/states/strike.h"
#include "ai/actions/states/trap_state.h"
#include "ai/actions/states/wall.h"
#include "ai/defence/keeper_states.h"
#include "ai/kicks/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "ai/team/interface.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/body_links.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "presentation/ops/presentation_ops.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p ? p->actionState.state : -1; }
bool dribbling(const AiPlayer* p) { return stateOf(p) == ACTIONSTATE_DRIBBLE; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }

}  // namespace

bool AiPlayer::GetScheduledTouch(AiPlayer* p, int32_t* outTick, Vec3* outPoint) {
  if (!CARRIER_onBall(p)) return false;
  const BallCarrierState* s = carrier(p);
  // A touch whose tick has passed is over even before the state clears it.
  if (s->touchTick == 0 || s->touchTick < now()) return false;
  if (outTick) *outTick = s->touchTick;
  if (outPoint) *outPoint = s->touchPoint;
  return true;
}

int32_t AiPlayer::GetTouchCount(AiPlayer* p) { return CARRIER_onBall(p) ? carrier(p)->touchCount : -1; }
bool AiPlayer::IsKickQueued(AiPlayer* p) { return CARRIER_onBall(p) && carrier(p)->kickQueued != 0; }
bool AiPlayer::HasStruckBall(AiPlayer* p) { return dribbling(p) && carrier(p)->kickStruck != 0; }
bool AiPlayer::IsInTouchPhase(AiPlayer* p) { return dribbling(p) && (p->actionState.phase == 1 || p->actionState.phase == 5); }

bool AiPlayer::IsContestingBall(AiPlayer* p) {
  switch (stateOf(p)) {
    case ACTIONSTATE_JOSTLE: return true;
    case ACTIONSTATE_TRAP: return carrier(p)->contestingPlayer >= 0;
    case ACTIONSTATE_DRIBBLE: return carrier(p)->shielding != 0;
    default: return false;
  }
}

bool ACTION_isContestingBall(const AiPlayer* p) { return AiPlayer::IsContestingBall(const_cast<AiPlayer*>(p)); }

bool AiPlayer::HasContestingPlayer(AiPlayer* p) { return CARRIER_onBall(p) && carrier(p)->contestingPlayer >= 0; }

void AiPlayer::PauseControl(AiPlayer* p) {
  if (CARRIER_onBall(p)) carrier(p)->controlPaused = 1;
}
void AiPlayer::ResumeControl(AiPlayer* p) {
  if (CARRIER_onBall(p)) carrier(p)->controlPaused = 0;
}
bool AiPlayer::IsControlPaused(AiPlayer* p) { return CARRIER_onBall(p) && carrier(p)->controlPaused != 0; }

int32_t AiPlayer::GetTicksInControl(AiPlayer* p) { return dribbling(p) ? now() - carrier(p)->controlStartTick : 0; }

void AiPlayer::ResetCommandSlot(AiPlayer* p) { ActionCommandSlot::Reset(ActionCommandSlot::Get(p)); }

void AiPlayer::CancelQueuedKick(AiPlayer* p) {
  if (!CARRIER_onBall(p)) return;
  STRIKE_countDropped(p);
  carrier(p)->commandIssued = 0;
  CARRIER_clearKick(p);
}

void CARRIER_clearKick(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  s->kickQueued = 0;
  s->strikeStarted = 0;
  s->turnLock = 0;
  s->turnLockTicks = 0;
  AiPlayer::ResetCommandSlot(p);
}

void AiPlayer::UpdateQueuedCommand(AiPlayer* p) {
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (IsKickQueued(p) && slot && slot->active) ActionCommandSlot::Update(slot);
}

int32_t STRIKE_touchAheadTicks(const Animation::Sequence* seq) {
  if (!seq) return 1024;
  // The strike's bank column: the headers of columns 5 and 6 meet the ball at once.
  switch (seq->category) {
    case 5: return (seq->flags & 0x30) ? 1 : 30;
    case 6: return (seq->flags & 0x10) ? 1 : 30;
    default: return 30;
  }
}

// ---------------------------------------------------------------------------------------------------
// The scheduled touch, the strike, the sprint, turns and links

ScheduledTouch g_scheduledTouch{0, {}, 0, {}, -1};

namespace {

float wrap(float a) { return ANGLE_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
float uniform() { return static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f; }

}  // namespace

bool BALL_getScheduledTouch(AiPlayer** outPlayer, int32_t* outTick, Vec3* outPoint) {
  const ScheduledTouch& t = g_scheduledTouch;
  if (!t.active || t.tick < now()) return false;
  if (outPlayer) *outPlayer = PLAYER_byCode(t.player);
  if (outTick) *outTick = t.tick;
  if (outPoint) *outPoint = t.point;
  return true;
}

bool BALL_isTouchFree(const AiPlayer* p) {
  const ScheduledTouch& t = g_scheduledTouch;
  const int32_t ahead = t.tick - now();
  return !(t.active && t.player >= 0 && t.player == PLAYER_code(p) && ahead >= 0 && ahead < 20);
}

bool AiPlayer::IsStrikePlanned(AiPlayer* p) { return dribbling(p) && carrier(p)->strikePlanned != 0; }

bool AiPlayer::GetStrikeInfo(AiPlayer* p, int32_t* outTick, float* outHeading, int32_t* outClass) {
  if (!dribbling(p) || p->actionState.phase != 2) return false;
  const BallCarrierState* s = carrier(p);
  if (!s->kickQueued || !s->strikeStarted) return false;
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (outTick) *outTick = s->moveContactTick;
  if (outHeading) *outHeading = slot ? slot->order.aimHeading : 0.0f;
  if (outClass) *outClass = ActionCommandSlot::GetKickClass(slot);
  return true;
}

int32_t CARRIER_sprintInputValue(const AiPlayer* p) {
  if (p == nullptr) return 0;
  if (p->controller != nullptr) return PAD_getMappedButtonValue(p->controller, 13);
  return p->team != nullptr && VirtualPad::GetSprintFlag(p->team->index) ? 1 : 0;
}

bool AiPlayer::IsSprinting(AiPlayer* p) {
  if (!CARRIER_onBall(p) || CARRIER_sprintInputValue(p) > CARRIER_SPRINT_PRESS_LIMIT) return false;
  const BallCarrierState* s = carrier(p);
  // A sprint just started counts even before its input shows, and outlasts a queued kick briefly.
  const bool fresh = now() - s->sprintStartTick < 15;
  return (s->sprintOn || fresh) && (!s->kickQueued || fresh);
}

void AiPlayer::StartSprint(AiPlayer* p, bool immediate, bool fromInput) {
  if (!CARRIER_onBall(p)) return;
  BallCarrierState* s = carrier(p);
  if (p->controller) fromInput = false;
  const bool wasOn = s->sprintOn != 0;
  s->sprintOn = 1;
  // A sprint that is not immediate counts as started long ago: only sprintOn keeps it.
  s->sprintStartTick = immediate ? now() : now() - 50;
  s->sprintFromInput = fromInput || !immediate;
  if (wasOn) return;
  const float h = s->sprintFromInput ? AiPlayer::GetHeadingToAttackGoal(p) : p->actor ? p->actor->heading : 0.0f;
  const float eighths = h * 8.0f;
  const float snapped = static_cast<float>(static_cast<int32_t>(eighths < 0.0f ? eighths - 0.5f : eighths + 0.5f)) / 8.0f;
  s->sprintHeading = wrap(snapped);
}

void AiPlayer::StopSprint(AiPlayer* p) {
  if (!CARRIER_onBall(p)) return;
  carrier(p)->sprintOn = 0;
  carrier(p)->sprintStopTick = now();
}

void AiPlayer::RequestSlowDown(AiPlayer* p) {
  if (!dribbling(p)) return;
  BallCarrierState* s = carrier(p);
  const Vec3& v = g_ballSim.velocity;
  const float ball = std::sqrt(v.x * v.x + v.z * v.z);
  const bool slowing = s->wantedSpeed <= 0.0f && !s->sprintOn;
  if (slowing || (PLAYER_bodySpeed(p) <= 3.0f && ball <= 6.0f)) return;
  s->sprintOn = 0;
  s->sprinting = 0;
  s->wantedSpeed = 0.0f;
}

void AiPlayer::RequestSpecialMove(AiPlayer* p, float heading, float, int32_t, bool flag) {
  if (!CARRIER_onBall(p) || p->actor == nullptr) return;
  if (!dribbling(p) && !(flag && GetTouchCount(p) > 0)) return;
  BallCarrierState* s = carrier(p);
  if (s->hasMove || s->kickQueued || now() < s->touchWindowTick) return;
  SKILL_pickByDirection(p, wrap(heading - p->actor->heading), false, 0);
}

// The computer carrier's skill-move timer is the dribble's planned turn, as the human's skill button
// plans it: the dribble turns (or, with a kick asked for, fakes the shot) until the timer's tick.
void AiPlayer::StartSkillMoveTimer(AiPlayer* p) { MarkTurnAttempt(p); }
bool AiPlayer::IsSkillMoveDue(AiPlayer* p) { return IsTurnScheduled(p); }

bool AiPlayer::CanTrySkillMove(AiPlayer* p) {
  // Only the way to goal is judged: the carrier's own state (a kick asked for, a move planned, a
  // shield) is left to the timer it starts and to the dribble, which plays the fake shot when a kick is
  // on its way and keeps a planned move.
  if (!dribbling(p) || p->actor == nullptr || !p->team || !p->team->opponent) return false;
  const float goal = GetHeadingToAttackGoal(p);
  const AiTeam* them = p->team->opponent;
  for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i) {
    const AiPlayer* q = them->players[i];
    if (!q || !q->actor) continue;
    if (std::fabs(wrap(GetHeadingToPlayer(p, q) - goal)) >= 0.125f) continue;
    const Vec3* a = p->Position();
    const Vec3* b = q->Position();
    if (MATH_distSqXZ(a, b) < 96.0f * 96.0f) return false;
  }
  return true;
}

int32_t AiPlayer::GetSprintHoldTicks(AiPlayer* p) { return dribbling(p) ? carrier(p)->sprintHoldTicks : 0; }
bool AiPlayer::IsSprintTouch(AiPlayer* p) { return dribbling(p) && carrier(p)->sprinting != 0; }
bool AiPlayer::IsTurnScheduled(AiPlayer* p) { return dribbling(p) && carrier(p)->turnTick >= now(); }

void AiPlayer::MarkTurnAttempt(AiPlayer* p) {
  if (!dribbling(p)) return;
  BallCarrierState* s = carrier(p);
  if (!s->hasMove && s->turnTick + 20 < now()) {
    s->turnTick = now() + 3;
    s->turnFacing = p->actor ? p->actor->heading : 0.0f;
    s->turnAttempts = 0;
  } else {
    s->turnAttempts += 1;
  }
}

void AiPlayer::SetLinkTiming(AiPlayer* p, const Animation::Sequence* seq) {
  if (!dribbling(p) || !seq || seq->GetLinkCount() <= 0) return;
  BallCarrierState* s = carrier(p);
  s->linkTick = now() + static_cast<int32_t>(seq->GetLinkTime(0));
  s->linkSequence = seq->Handle();
  s->linkFacing = p->actor ? p->actor->heading : 0.0f;
  s->linkWanted = s->wantedHeading;
}

void AiPlayer::ClearLinkTiming(AiPlayer* p) {
  if (!dribbling(p)) return;
  BallCarrierState* s = carrier(p);
  s->linkTick = 0;
  s->linkSequence = 0;
  s->linkFacing = 0.0f;
  s->linkWanted = 0.0f;
}

bool AiPlayer::OwnsBall(AiPlayer* p) {
  return CARRIER_onBall(p) && carrier(p)->touchSerial == g_ballSim.flightSerial && (g_ballSim.ballFlags & 0xFFF000u) == 0;
}

void AiPlayer::ArmReleaseDeadline(AiPlayer* p) {
  if (!CARRIER_onBall(p)) return;
  const int32_t state = g_aiEngine.gameState;
  BallCarrierState* s = carrier(p);
  if (state != AI_GS_IN_PLAY && state != AI_GS_THROWIN && (g_ballSim.ballFlags & BALL_BF_PLACED) && s->releaseDeadline == 0)
    s->releaseDeadline = now() + 15;
}

void AiPlayer::SetCarrierMarker(AiPlayer* p, AiPlayer* marker) {
  if (p == nullptr) return;
  p->markedBy = marker;
  if (dribbling(p)) carrier(p)->markerRef = PLAYER_ref(marker);
}

namespace {

// A plan may be written from outside only into a ball state whose first touch is taken.
bool planWritable(const AiPlayer* p) { return CARRIER_onBall(p) && CARRIER_state(const_cast<AiPlayer*>(p))->touchCount > 0; }

}  // namespace

bool AiPlayer::PlanContactMove(AiPlayer* p, const AiPlayer* other, int32_t value, Animation::Sequence* seq,
                               float heading, bool mirror) {
  if (seq == nullptr || !planWritable(p)) return false;
  SetPlannedMove(p, seq);
  ContactPlan& pl = carrier(p)->plan;
  pl.jostleBound = other != nullptr ? 1 : 0;
  pl.jostleOpponent = other != nullptr ? PLAYER_code(other) : -1;
  pl.jostleBin = value;
  pl.jostleHeading = heading;
  pl.jostleMirror = mirror ? 1 : 0;
  return true;
}

bool AiPlayer::PlanBallContact(AiPlayer* p, Animation::Sequence* seq) {
  if (seq == nullptr || !planWritable(p)) return false;
  SetPlannedMove(p, seq);
  carrier(p)->plan.jostleOpponent = -1;
  return true;
}

void AiPlayer::SetStrikeField(AiPlayer* p, int32_t value) {
  if (CARRIER_onBall(p) && carrier(p)->kickQueued == 1) carrier(p)->strikeUpdate.value = value;
}

void AiPlayer::SetStrikeField2(AiPlayer* p, int32_t value) {
  if (CARRIER_onBall(p) && carrier(p)->kickQueued == 1) carrier(p)->strikeUpdate.targetAdjust = value;
}

bool AiPlayer::IsFirstTimeStrike(AiPlayer* p) {
  const int32_t touches = GetTouchCount(p);
  if (touches == 0) return true;
  if (touches != 1 || !p->actor) return false;
  const BallSim& b = g_ballSim;
  return b.livePos.y >= 9.6f || MATH_distSqXZ(&p->actor->position, &b.livePos) > 96.0f * 96.0f;
}

Animation::Sequence* AiPlayer::GetCurrentCannedSequence(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* cur = a != nullptr ? a->Pending().Get() : nullptr;
  if (cur == nullptr || cur->TypeId() != Animation::CannedSequenceInstance::StaticTypeId()) return nullptr;
  return cur->GetSequence();
}

float AiPlayer::GetPoseValue(const AiPlayer* p) {
  constexpr int32_t kHeadJoint = 5;
  Animation::MatchActor* a = ACTION_actor(p);
  // Only the joints up to the head are evaluated for this.
  const float* pose = a != nullptr ? a->GetWorldJoints(kHeadJoint) : nullptr;
  return pose != nullptr ? pose[kHeadJoint * 16 + 13] : std::numeric_limits<float>::max();
}

bool AiPlayer::GetMoveDirection(AiPlayer* p, float* outHeading) {
  if (!p || !outHeading) return false;
  if (p->controller) return CONTROLLER_getMoveDirection(p->controller, outHeading);
  return p->team && VirtualPad::GetStickDirection(p->team->index, outHeading);
}

bool AiPlayer::GetRightStickHeading(AiPlayer* p, float* outHeading) {
  // The computer's virtual pad has one stick.
  return p && outHeading && p->controller && PAD_getRightStickHeading(p->controller, outHeading);
}

float AiPlayer::GetStickMagnitude(AiPlayer* p) {
  if (!p) return 0.0f;
  if (p->controller) return CONTROLLER_getStickMagnitude(p->controller);
  return p->team ? VirtualPad::GetStickMagnitude(p->team->index) : 0.0f;
}

bool AiPlayer::IsPadInput11Active(AiPlayer* p) {
  if (!p) return false;
  if (p->controller) return PAD_getMappedButtonValue(p->controller, 11) != 0;
  return p->team && VirtualPad::GetPadFlag(p->team->index);
}

float AiPlayer::GetPassPower(const AiPlayer* p) {
  if (p == nullptr) return 0.0f;
  if (p->controller != nullptr) return POWERUP_getPassPower(p);
  return p->team != nullptr ? VirtualPad::GetPower(p->team->index) : 0.0f;
}

bool AiPlayer::GetButtonPattern(const AiPlayer* p) { return IsHumanControlled(p) && IsPadInput15WithoutStick(p); }

// ---------------------------------------------------------------------------------------------------
// Strike and skill decisions

int32_t STRIKE_kickFlags(AiPlayer* p, const BallCarrierState* c) {
  const Animation::Sequence* seq = c != nullptr ? CARRIER_sequence(c->strikeSequence) : nullptr;
  int32_t bits = 0;
  if (seq != nullptr) {
    const uint32_t f = seq->flags;
    switch (seq->category) {
      case 15: {
        const int32_t clipRightFoot = (f & 0x10000u) != 0 ? 1 : 0;
        const int32_t playerRightFoot = AiPlayer::GetPreferredFoot(p) != 0 ? 0 : 1;
        if (clipRightFoot == playerRightFoot) bits |= 0x10;
        if (f & 0x20000u) bits |= 0x80;
        if (f & 0x10u) bits |= 0x2;
        if (f & 0x20u) bits |= 0x100;
        if (f & 0x100u) bits |= 0x200;
        break;
      }
      case 5:
        if (f & 0x20u)
          bits |= 5;
        else if (f & 0x10u)
          bits |= 4;
        break;
      case 6:
        if (f & 0x10u) bits |= 4;
        if (f & 0x4u) bits |= 0x200;
        break;
      default: break;
    }
  }
  if (AiPlayer::IsFirstTimeStrike(p)) bits |= 8;
  return bits;
}

SignatureMove g_signatureMoves[SIGNATUREMOVE_ROWS];
int32_t g_signatureMoveCount = 0;

void SIGNATUREMOVE_substitute(int32_t playerId, uint32_t* sequence) {
  if (!sequence) return;
  const int32_t n = g_signatureMoveCount < SIGNATUREMOVE_ROWS ? g_signatureMoveCount : SIGNATUREMOVE_ROWS;
  for (int32_t i = 0; i < n; ++i) {
    const SignatureMove& r = g_signatureMoves[i];
    if (r.playerId != playerId || r.sequence != *sequence || r.replacement == Animation::kNoSequence) continue;
    // A failed draw lets the scan go on to the player's later rows.
    if (uniform() < r.probability) {
      *sequence = r.replacement;
      return;
    }
  }
}

bool STRIKE_shouldSlowForTouch(const Vec3* point, const Vec3* point2, float a, float b, bool tight) {
  const float d = MATH_sqrt(MATH_distSqXZ(point, point2));
  if (tight) return d <= 4.0f * b;
  return d <= 5.0f * (a - b) + 2.0f * b && d <= 5.0f * a;
}

namespace {

bool sheetFlag40(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e && (e->flags & 0x40) != 0;
}

// How well a wins the ball from b: a draw, how squarely he faces b and his heading.
float contestScore(const AiPlayer* a, const AiPlayer* b) {
  const bool aFlag = sheetFlag40(a), bFlag = sheetFlag40(b);
  float f = AiPlayer::GetAttributeScaled(a, 8, false);
  if (!aFlag && bFlag) f *= 0.65f;
  if (aFlag && !bFlag) f = 1.0f;
  if (b->team && b->team->humanCount == 0 && g_aiEngine.practiceMode == 0) f *= 1.1f;
  const float e = a->actor && b->actor ? wrap(a->actor->heading - ANGLE_headingXZ(&a->actor->position, &b->actor->position)) : 0.5f;
  float g = 1.0f - 2.0f * absf(e);
  g = g < 0.0f ? 0.0f : g > 1.0f ? 1.0f : g;
  if (aFlag && !bFlag) g *= 1.1f;
  if (a->team && a->team->opponent && a->actor && FIELD_inTeamPenaltyArea(a->team->opponent->side, &a->actor->position, 0.0f))
    g *= aFlag ? 1.25f : 1.1f;
  return 0.3f * uniform() + 0.4f * g + 0.3f * f;
}

}  // namespace

bool STRIKE_canWinContest(AiPlayer* p) {
  if (!CARRIER_onBall(p)) return true;
  AiPlayer* partner = PLAYER_byCode(carrier(p)->contestingPlayer);
  if (!partner) return true;
  const float mine = contestScore(p, partner);
  const float theirs = contestScore(partner, p);
  return theirs <= mine;
}

int32_t SKILL_difficultyClassFor(float attribute, float draw, bool extraBit) {
  static const float kFumble[11] = {45, 40, 35, 30, 25, 20, 15, 10, 8, 5, 2};
  static const float kMiddle[11] = {55, 55, 55, 55, 55.3f, 55.7f, 55, 51.7f, 45.3f, 40, 18};
  const float fumble = AIMATH_sampleCurve(attribute, kFumble, 11);
  const float middle = AIMATH_sampleCurve(attribute, kMiddle, 11);
  if (draw < fumble) return extraBit ? 2 : 1;
  return draw < fumble + middle ? 2 : 4;
}

int32_t SKILL_rollDifficultyClass(AiPlayer* p, const Animation::Sequence* seq) {
  const float a = p ? AiPlayer::GetAttributeScaled(p, 7, false) : 0.0f;
  // x x 100 / 65535 reaches 100 at the top draw, where a middle class that fills the curve ends.
  const float draw = static_cast<float>(SIMRAND_get() & 0xFFFF) * 100.0f / 65535.0f;
  bool extra = false;
  if (seq && (seq->flags & 0x40)) {
    const float attr = a * 100.0f;
    const float second = static_cast<float>(SIMRAND_get() & 0xFFFF) * 100.0f / 65535.0f;
    extra = (attr > 80.0f && second < 70.0f) || (attr > 60.0f && attr <= 80.0f && second < 50.0f);
  }
  return SKILL_difficultyClassFor(a, draw, extra);
}

bool SKILL_chooseBetween(AiPlayer* p) {
  if (!p) return false;
  const int32_t c7 = AiPlayer::GetAttributeRating(p, 7), c11 = AiPlayer::GetAttributeRating(p, 11);
  if (c7 < 2 || c11 < 2) return false;
  if (c7 <= 1) return uniform() < 0.11f;
  if (c7 == 2) return uniform() < 0.30f;
  return true;
}

bool SKILL_isLaneFree(AiPlayer* p, float heading) {
  if (!p || !p->actor || !p->team || !p->team->opponent) return true;
  float stick = 0.0f;
  if (AiPlayer::GetMoveDirection(p, &stick)) heading = stick;
  const Vec3& body = p->actor->position;
  const Vec3 centre{body.x + MATH_sin(heading) * 160.0f, 0.0f, body.z + MATH_cos(heading) * 160.0f};
  const AiTeam* o = p->team->opponent;
  for (int32_t i = 0; i < TEAM_countedPlayers(o); ++i) {
    const AiPlayer* q = o->players[i];
    if (!q || !q->actor) continue;
    const Vec3& at = q->actor->position;
    if (absf(at.x - centre.x) >= 240.0f || absf(at.z - centre.z) >= 240.0f) continue;
    if (ANGLE_absWrap(ANGLE_headingXZ(&body, &at) - heading) <= 0.4f) return false;
  }
  return true;
}

namespace {

// The command slot leaves room for an automatic move: no live command, or (when allowed) a clearance.
bool slotLeavesRoom(const AiPlayer* p, bool clearanceToo) {
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot == nullptr || !slot->active) return true;
  return clearanceToo && slot->kind == ACTIONCMD_CLEARANCE;
}

// The penalty area of his own goal or of the goal he attacks (field ends: 1 at +z).
bool inPenaltyArea(const AiPlayer* p, bool attacked) {
  const bool attacksPlusZ = AiPlayer::GetAttackDirSign(p) > 0.0f;
  return FIELD_inTeamPenaltyArea(attacksPlusZ == attacked ? 1 : 0, p->Position(), 0.0f);
}

// The stick's heading (his human's, else his side's virtual pad) when he can take it without stopping
// to turn: the turn-around chase estimate charges a runner whose heading lies more than 1/8 turn off his
// movement, or (beyond 96, as every lane is) more than 1/3 turn off his facing.
bool stickHeadingAccepted(AiPlayer* p, float* outHeading) {
  float stick = 0.0f;
  if (!AiPlayer::GetMoveDirection(p, &stick)) return false;
  if (ANGLE_absWrap(stick - PLAYER_bodyMoveHeading(p)) > 0.125f) return false;
  if (ANGLE_absWrap(stick - p->actor->heading) > 1.0f / 3.0f) return false;
  *outHeading = stick;
  return true;
}

// What the three permissions share: an outfield carrier, room in his slot, the stick's heading taken
// without a turn, along a free lane.
bool mayAutoMove(AiPlayer* p, bool clearanceToo) {
  if (!CARRIER_onBall(p) || p->actor == nullptr || p->team == nullptr || p->role == 0) return false;
  if (!slotLeavesRoom(p, clearanceToo)) return false;
  float heading = 0.0f;
  return stickHeadingAccepted(p, &heading) && SKILL_isLaneFree(p, heading);
}

}  // namespace

float PLAN_progress(const AiPlayer* p, const ContactPlan* plan) {
  if (plan != nullptr && plan->moveSequence != 0) return 0.0f;
  float time = 0.0f;
  const Animation::CannedSequence* clip = PLAN_playingClip(p, &time, nullptr);
  if (clip == nullptr) return 1.0f;
  const float end = clip->GetEndTime();
  return end > 0.0f ? std::fmin(time / end, 1.0f) : 1.0f;
}

bool SKILL_mayAutoTurn(AiPlayer* p, const ContactPlan* plan) {
  return mayAutoMove(p, false) && !inPenaltyArea(p, false) && PLAN_progress(p, plan) >= 0.95f;
}

bool SKILL_mayAutoLane(AiPlayer* p, const ContactPlan*) { return mayAutoMove(p, true) && !inPenaltyArea(p, true); }

bool SKILL_mayAutoLaneBack(AiPlayer* p, const ContactPlan*) {
  return mayAutoMove(p, false) && !inPenaltyArea(p, false);
}

void STRIKE_keepAimOnPitch(const AiPlayer*, ContactPlan* plan) {
  if (plan == nullptr) return;
  const float reach = plan->flagBit7 != 0 ? 400.0f : 128.0f;
  const Vec3& ball = g_ballSim.livePos;
  for (const float turn : {0.0f, 0.0694445f, -0.0694445f}) {
    const float h = wrap(plan->playHeading + turn);
    Vec3 at{};
    MATH_pointAtHeading(&ball, reach, h, &at);
    if (FIELD_isOnPitch(&at, 0.0f)) {
      plan->playHeading = h;
      return;
    }
  }
}

const ContactMove* STRIKE_pickWindowMove(const AiPlayer* p, float heading) {
  if (p == nullptr || p->actor == nullptr) return nullptr;
  for (const int32_t id : {CM_2STEP_JUMP_HEADER_0_45, CM_2STEP_JUMP_HEADER_90_135L, CM_2STEP_JUMP_HEADER_90_135R}) {
    const ContactMove& m = g_contactMoves[id];
    if (m.sequence == nullptr) continue;
    const float rel = wrap(heading - CONTACTMOVE_getPlayHeading(p, &m));
    if (m.minDirection <= rel && rel <= m.maxDirection) return &m;
  }
  return nullptr;
}

bool SKILL_isFacingNearestThreat(AiPlayer* p) {
  if (!p || !p->actor) return false;
  const AiPlayer* o = PLAYER_findNearestOpponent(p);
  if (!o || !o->actor) return false;
  const Vec3& body = p->actor->position;
  if (MATH_distSqXZ(&body, &o->actor->position) > 288.0f * 288.0f) return false;
  const Vec3& v = p->actor->velocity;
  const float run = MATH_atan2(v.x, v.z);
  return ANGLE_absWrap(run - p->actor->heading) <= 1.0f / 6.0f &&
         ANGLE_absWrap(ANGLE_headingXZ(&body, &o->actor->position) - p->actor->heading) <= 0.125f;
}

void DRIBBLE_endPairAnimation(AiPlayer* p) {
  if (!CARRIER_onBall(p) || carrier(p)->earlyContact) return;
  AiPlayer* partner = PLAYER_byCode(carrier(p)->contestingPlayer);
  if (!partner || partner->actionState.state != ACTIONSTATE_DRIBBLE) return;
  partner->actionState.phase = 0;
  partner->actionState.ticksInState = 0;
  for (AiPlayer* q : {p, partner}) {
    if (!q->actor) continue;
    PlayerBody* b = q->actor;
    BODY_setDesiredSpeed(b, 0.0f);
    b->velocity = {0.0f, 0.0f, 0.0f};
    if (b->anim && BODY_animated()) BODY_resetAnimationLocomotion(b->anim, true, b->locomotionGroup);
  }
}

// ---------------------------------------------------------------------------------------------------
// Placed kicks, and the strike's choice of target

namespace {

bool issuePlaced(AiPlayer* p, int32_t kind, const CommandRequest& r, BallCarrierState* s) {
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (!slot || !s || !ACTIONCMD_issue(slot, kind, &r, p)) return false;
  s->commandIssued = 1;
  AiPlayer::ClearStrikeUpdate(&s->strikeUpdate);
  return true;
}

}  // namespace

void AiPlayer::ClearStrikeUpdate(StrikeCommandUpdate* update) {
  if (update) *update = StrikeCommandUpdate{};
}

bool AiPlayer::IssueCommand14(AiPlayer* p, const Vec3* target, int32_t value, BallCarrierState* s) {
  if (!p || !target) return false;
  CommandRequest r{};
  r.kind = ACTIONCMD_PLACED_PASS;
  r.target = *target;
  r.flightTime = static_cast<float>(value);
  r.lowKick = GetTouchCount(p) == 0 ? 1 : 0;
  return issuePlaced(p, ACTIONCMD_PLACED_PASS, r, s);
}

bool AiPlayer::IssueCommand15(AiPlayer* p, const Vec3* target, int32_t value, float extra, BallCarrierState* s) {
  if (!p || !target) return false;
  CommandRequest r{};
  r.kind = ACTIONCMD_PLACED_LAUNCH;
  r.target = *target;
  r.flightTime = static_cast<float>(value);
  r.spin = extra;
  return issuePlaced(p, ACTIONCMD_PLACED_LAUNCH, r, s);
}

bool AiPlayer::IssueCommand15FromBall(AiPlayer* p, const Vec3* target, int32_t value, float extra) {
  return CARRIER_onBall(p) && IssueCommand15(p, target, value, extra, carrier(p));
}

void STRIKE_pickShotTarget(AiPlayer* p, Vec3* target, const AiPlayer* keeper) {
  if (!p || !p->actor || !target || !keeper || !keeper->actor) return;
  const Vec3& body = p->actor->position;
  // Beyond his side's third line towards the goal he attacks, and not a passer of the first rank.
  const float third = g_fieldGeometry.halfLength / 3.0f;
  if (!(body.z * AiPlayer::GetAttackDirSign(p) > third) || AiPlayer::GetAttribute(p, 12, false) > 85) return;
  const float dist = MATH_sqrt(MATH_distSqXZ(&body, target));
  const float h = ANGLE_headingXZ(&body, target);
  int32_t since = g_ballSim.flightAge;
  if (since > 150) since = 150;
  const float w = 0.0138889f * (2.0f * ANGLE_absWrap(p->actor->heading - h) + 2.0f - 0.00666667f * static_cast<float>(since));
  const float toKeeper = wrap(ANGLE_headingXZ(&body, &keeper->actor->position) - h);
  const float moved = toKeeper > 0.0f ? h - w : h + w;
  *target = {body.x + MATH_sin(moved) * dist, target->y, body.z + MATH_cos(moved) * dist};
}

void STRIKE_pickPassTarget(AiPlayer* p, Vec3* target) {
  if (!p || !p->team || !target) return;
  const Vec3& ball = g_ballSim.livePos;
  const float bearing = ANGLE_headingXZ(&ball, target);
  float nearest = 192.0f * 192.0f;
  bool found = false;
  for (const AiTeam* t : {static_cast<const AiTeam*>(p->team), static_cast<const AiTeam*>(p->team->opponent)}) {
    if (!t) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* q = t->players[i];
      if (!q || q == p || !q->actor) continue;
      if (ANGLE_absWrap(ANGLE_headingXZ(&ball, &q->actor->position) - bearing) > 0.0277778f) continue;
      const float d = MATH_distSqXZ(&ball, &q->actor->position);
      if (d <= nearest) {
        nearest = d;
        found = true;
      }
    }
  }
  if (!found) return;
  const float dist = MATH_sqrt(MATH_distSqXZ(&ball, target));
  const float towards = wrap(AiPlayer::GetAttackHeading(p) - bearing);
  const float moved = bearing + (towards >= 0.0f ? 0.0555556f : -0.0555556f);
  *target = {ball.x + MATH_sin(moved) * dist, target->y, ball.z + MATH_cos(moved) * dist};
}

bool FIRSTTIME_isBicycleKickAllowed(AiPlayer* p) {
  if (!p || !p->actor || !p->team || !p->team->opponent) return false;
  if (!FIELD_inTeamPenaltyArea(p->team->opponent->side, &p->actor->position, 0.0f)) return false;
  const int32_t share = g_aiEngine.practiceMode != 0 ? 10 : 20;
  if (static_cast<int32_t>(static_cast<uint32_t>(g_ballSim.flightRandom) % 100u) >= share) return false;
  if (AiPlayer::GetAttributeRating(p, 4) < 2) return false;
  if (AiPlayer::GetOpponentPressure(p, 0, nullptr, nullptr, -1) > 0.4f) return false;
  const AiPlayer* partner = CARRIER_onBall(p) ? PLAYER_byCode(carrier(p)->contestingPlayer) : nullptr;
  return !partner || STRIKE_contestSide(p, partner) == 1;
}

bool STRIKE_findBallContactTick(const Vec3* point, float reach, Vec3* outPoint, int32_t* outIndex, int32_t count) {
  if (!point) return false;
  const float r2 = reach * reach;
  Vec3 prev{};
  float prevD = 0.0f;
  for (int32_t i = 1; i <= count; ++i) {
    Vec3 at{};
    if (BALL_getFuturePos(i, true, &at) <= 0) return false;
    // Across the ground only: the point is the body's root and the move meets the ball at its own
    // height, so a ball passing over him at head height is within reach.
    const float dx = at.x - point->x, dz = at.z - point->z;
    const float d = dx * dx + dz * dz;
    if (d <= r2) {
      // The nearer of the two ticks around the crossing.
      const bool before = i > 1 && MATH_sqrt(prevD) - reach < reach - MATH_sqrt(d);
      if (outPoint) *outPoint = before ? prev : at;
      if (outIndex) *outIndex = before ? i - 1 : i;
      return true;
    }
    prev = at;
    prevD = d;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// The touch, landing and contest events

int32_t g_touchEventSerial = -1;

namespace {

// Deep in the opponents' end: 480 beyond the line a third of the way from their goal line.
bool deepInOpponentsEnd(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return false;
  return p->Position()->z * AiPlayer::GetAttackDirSign(p) > g_fieldGeometry.thirdLineZ[1] + 480.0f;
}

// The area of the goal the player attacks.
bool inOpponentsArea(const AiPlayer* p, const Vec3* point) {
  return FIELD_inTeamPenaltyArea(AiPlayer::GetAttackDirSign(p) > 0.0f ? 1 : 0, point, 0.0f);
}

// The goalkeeper's test of a ball position: the opponents' keeper cannot simply claim the ball there (it
// lies outside his handling box, or they have no keeper).
bool beyondOpposingKeeper(const AiPlayer* p, const Vec3* point) {
  const AiPlayer* keeper = TEAM_opposingKeeper(p);
  return keeper == nullptr || !GK_inHandlingBox(keeper, point);
}

void firePlayerBytes(MatchEventId id, AiPlayer* player, std::initializer_list<uint8_t> bytes) {
  // A zeroed buffer of the bus's largest payload: a listener registered for more reads zeros.
  alignas(MatchEventRecord) uint8_t buffer[MATCHEVENT_MAXPAYLOAD] = {};
  auto* r = reinterpret_cast<MatchEventRecord*>(buffer);
  r->player = player;
  r->side = player->team != nullptr ? player->team->index : 0;
  r->position = *player->Position();
  int32_t i = 0;
  for (uint8_t b : bytes) r->bytes[i++] = b;
  MATCHEVENT_fire(id, buffer);
}

void firePair(MatchEventId id, AiPlayer* first, AiPlayer* second, uint8_t b0, uint8_t b1) {
  alignas(PlayerPairPayload) uint8_t buffer[MATCHEVENT_MAXPAYLOAD] = {};
  auto* r = reinterpret_cast<PlayerPairPayload*>(buffer);
  r->first = first;
  r->second = second;
  r->bytes[0] = b0;
  r->bytes[1] = b1;
  MATCHEVENT_fire(id, buffer);
}

}  // namespace

void AiPlayer::FireTouchEvents(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  const BallSim& b = g_ballSim;
  const bool repeat = b.flightSerial == g_touchEventSerial;
  g_touchEventSerial = b.flightSerial;
  if (repeat) {
    AiPlayer* kicker = b.kicker;
    if (kicker == p)
      firePlayerBytes(MEV_REPEAT_TOUCH, p, {1, 0});
    else if (kicker != nullptr && kicker->team != p->team)
      firePlayerBytes(MEV_REPEAT_TOUCH, kicker, {1, 1});
    return;
  }
  const int32_t kind = BALL_getFlightKickType();
  if (deepInOpponentsEnd(p) && (kind == 2 || kind == 6)) {
    if (kind == 2)
      firePlayerBytes(MEV_ATTACKING_TOUCH, p, {1, 0, 0, 0});
    else
      firePlayerBytes(MEV_ATTACKING_TOUCH, p, {0, 0, 0, 1});
  } else if (kind == 3 && inOpponentsArea(p, &b.livePos) && beyondOpposingKeeper(p, &b.livePos)) {
    firePlayerBytes(MEV_ATTACKING_TOUCH, p, {0, 1, 0, 0});
  }
}

void AiPlayer::FireLandingEvent(AiPlayer* p, const BallCarrierState*) {
  if (p == nullptr || p->team == nullptr) return;
  const BallSim& b = g_ballSim;
  const int32_t kind = BALL_getFlightKickType();
  AiPlayer* receiver = b.receiverSerial == b.flightSerial ? b.receiver : nullptr;
  if (kind == 2 && receiver != nullptr && receiver->team == p->team && deepInOpponentsEnd(receiver)) {
    firePair(MEV_BALL_LANDING, receiver, p, 1, 0);
    return;
  }
  const Vec3 landing = b.landingPos0;
  if (kind == 3 && inOpponentsArea(p, &landing) && beyondOpposingKeeper(p, &landing))
    firePair(MEV_BALL_LANDING, receiver, p, 0, 1);
}

void AiPlayer::FireContestEvent(AiPlayer* p) {
  if (!CARRIER_onBall(p)) return;
  AiPlayer* partner = PLAYER_byCode(carrier(p)->contestingPlayer);
  if (partner != nullptr) firePair(MEV_CONTEST, partner, p, 0, 0);
}

void ACTION_hashRecords(StateHasher& h) {
  const ScheduledTouch& t = g_scheduledTouch;
  h.U8(t.active);
  h.I32(t.tick);
  h.Vec(t.point);
  h.I32(t.player);
  h.I32(g_teamTouchTick[0]);
  h.I32(g_teamTouchTick[1]);
  h.I32(g_signatureMoveCount);
  for (const SignatureMove& r : g_signatureMoves) {
    h.I32(r.playerId);
    h.U32(r.sequence);
    h.U32(r.replacement);
    h.F32(r.probability);
  }
  for (const TrapSideRecord& r : g_trapSides) {
    h.I32(r.releasedBallSerial);
    h.I32(r.nextReceiver);
  }
  h.I32(g_carrierSettling);
  h.I32(g_touchEventSerial);
  WALL_hashRecords(h);
  JOSTLE_hashRecords(h);
  ACTIONCMD_hashSlots(h);
  FREEKICK_hashRecords(h);
}

// The takers' states: the kick-off, the throw-in, both penalty rows, the keeper's restart, the free-kick
// taker and the corner or indirect free-kick taker.
bool ACTION_isRestartTaker(const AiPlayer* p) {
  if (p == nullptr) return false;
  switch (p->actionState.state) {
    case ACTIONSTATE_KICKOFF_TAKER:
    case ACTIONSTATE_THROW_IN:
    case ACTIONSTATE_PENALTY_TAKER_B:
    case ACTIONSTATE_PENALTY_TAKER:
    case ACTIONSTATE_KEEPER_SET_PIECE_KICK:
    case ACTIONSTATE_FREEKICK_TAKER:
    case ACTIONSTATE_FREEKICK_WAIT: return true;
    default: return false;
  }
}

// The contact code's view of the dribbler's next touch: its tick, the heading from the ball to where it
// sends the ball, and its kind (0x2 a sprint touch, else 0x1 an ordinary one).
bool DRIBBLE_getQueuedTouch(AiPlayer* p, int32_t* outTick, float* outHeading, uint32_t* outFlags) {
  if (p == nullptr || !dribbling(p) || p->actionState.phase != 2) return false;
  const BallCarrierState* s = carrier(p);
  if (s->touchTick <= now()) return false;
  if (outTick != nullptr) *outTick = s->touchTick;
  if (outHeading != nullptr) *outHeading = ANGLE_headingXZ(&g_ballSim.livePos, &s->touchPoint);
  if (outFlags != nullptr) *outFlags = s->sprinting != 0 ? 0x2u : 0x1u;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// What the match's player steps ask of the dribble

// The fast dribble is the sprinting one: the stamina step charges it more.
bool ACTION_isDribbleFast(const AiPlayer* p) { return dribbling(p) && CARRIER_state(const_cast<AiPlayer*>(p))->sprintOn != 0; }
bool ACTION_isDribbleControlled(const AiPlayer* p) { return AiPlayer::IsInTouchPhase(const_cast<AiPlayer*>(p)); }

// A switch of controller changes nothing the player actions keep per controller: the kick buttons
// rebuild their watcher from the new player's context on the next tick, so the switch answers 0.
int32_t CONTROL_onSwitched(HumanController*) { return 0; }

// The kick that started the current flight, from the match's recorded kick (kind, flight serial and the
// receiver the flight names); false when no kick is recorded.
bool ACTION_getLastKickRecord(LastKickRecord* out) {
  const BallSim& b = g_ballSim;
  if (out == nullptr || b.recordedFlightSerial < 0) return false;
  out->kind = b.recordedKickType;
  out->flightSerial = b.recordedFlightSerial;
  out->target = b.receiverSerial == b.recordedFlightSerial ? b.receiver : nullptr;
  return true;
}

// The dribble and trap place the ball through their own touches (the touch scheduling and the trap's
// first touch); no clip of the bank carries ball keys the body could follow, and the animated body
// has no body-part frames to turn a key into the world. So no sequence carries the ball, no animation
// holds it and no body point is placed.
bool ACTION_carrierSequence(AiPlayer*, BallCarrierSequence*) { return false; }
bool ACTION_animationCarriesBall(AiPlayer*) { return false; }
bool ACTION_bodyPointToWorld(AiPlayer*, const Vec3*, int32_t, Vec3*, Quat*) { return false; }

