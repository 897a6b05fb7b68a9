// The block state (action state 33): a defender closing down the opposing ball carrier.
#include "ai/actions/states/block_state.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "ai/defence/marking_instance.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/injury.h"
#include "ai/team/brain.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "match/analysis/difficulty.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/situation.h"
#include "match/squads/team_sheet.h"

namespace {

// The state's view of the work area. The target is kept as a player reference (side x 11 + place + 1,
// 0 for none), never as an address.
struct BlockScratch {
  uint8_t pressHard;
  uint8_t pressTight;
  uint8_t blockFlag;
  int32_t blockFlagCount;
  uint8_t carrierStruck;
  uint8_t fakeShotSeen;
  uint8_t chargeActive;
  int32_t chargeKind;
  int32_t chargeEndTick;
  int32_t chargePhase;
  int32_t contactFrom, contactTo;
  int32_t target;
  uint8_t containMark;
  int32_t containCount;
  uint8_t hardByte;
  uint8_t counted;  // the entry was counted for the play log
  uint8_t markingStarted;  // the stay's marking instance has been started (with its reaction)
};
// The pressing approach keeps its fields behind this view.
static_assert(sizeof(BlockScratch) <= PRESS_APPROACH_OFFSET);

// Outcomes of the decision.
enum : int32_t {
  OUTCOME_MARK = 0,
  OUTCOME_TACKLE = 1,
  OUTCOME_TACKLE_FORCED = 2,
  OUTCOME_JOSTLE = 3,
  OUTCOME_TAKE = 4,
  OUTCOME_LOOSE = 5,
  OUTCOME_CHARGE = 6,
};

BlockCounts g_counts{};
int32_t g_avoidanceStamp = 0;

BlockScratch& view(AiPlayer* p) { return *reinterpret_cast<BlockScratch*>(p->scratch); }
const BlockScratch& view(const AiPlayer* p) { return *reinterpret_cast<const BlockScratch*>(p->scratch); }
bool inBlock(const AiPlayer* p) { return p != nullptr && p->actionState.state == ACTIONSTATE_BLOCK; }
int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
bool usable(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->actor != nullptr; }
const Vec3& pos(const AiPlayer* p) { return p->actor->position; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float headingTo(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }
float absWrap(float a) { return std::fabs(ANGLE_wrap(a)); }
float facing(const AiPlayer* p) { return p->actor->heading; }
bool human(const AiPlayer* p) { return p->controller != nullptr; }


// The centre of the goal the player attacks.
Vec3 attackedGoal(const AiPlayer* p) { return {0.0f, 0.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength}; }

// In his own third: beyond one sixth of the pitch length (a third of the half length) from the halfway
// line toward his own goal.
bool inOwnThird(const AiPlayer* p) {
  return -pos(p).z * AiPlayer::GetAttackDirSign(p) > g_fieldGeometry.halfLength / 3.0f;
}

Animation::Sequence* named(const char* name) {
  return Animation::g_globalSequenceBank != nullptr && name != nullptr ? Animation::g_globalSequenceBank->FindByName(name)
                                                                      : nullptr;
}

// The engine's shared random value that changes every period ticks (100 or 200).
int32_t periodicRandom(int32_t period) { return g_simRandPeriodic[period == 100 ? 2 : 3].value; }

// Plays a canned clip on the body at its heading with the clip's own blend; false without a body, a
// canned clip or a free instance block.
bool playCanned(AiPlayer* p, Animation::Sequence* clip, float heading) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || Animation::SEQ_asCanned(clip) == nullptr) return false;
  a->PlayClip(clip, heading, 1.0f, 0.0f, static_cast<float>(clip->motion.blendTicks), false, nullptr, nullptr, 0,
              clip->motion.blendCurve, 0);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The marking instance

// Makes the marking instance from the body's movement turn, speed and run-cycle phase and plays it
// with blend 8.
bool playMarkingInstance(AiPlayer* p, float blend) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return false;
  Animation::MoveGroupSequence* own = ACTION_moveGroupOf(p->phaseMoveGroup);
  Animation::InstanceRef made;
  if (!Animation::SEQ_makeInstance<MarkingInstance>(&made, p, a->GetMoveTurn(), a->speed, a->movePhase,
                                                    own != nullptr ? own->Handle() : 0u))
    return false;
  a->Play(made, a->GetHeading(), blend, nullptr, nullptr, 0, 0, 0);
  return true;
}

// The start of the marking instance: its pace, one step without time, and a manual reaction of base
// ticks, which once scheduled holds him 26 ticks. A defender who has just come to the carrier reads him
// before he may tackle or block.
void startReaction(AiPlayer* p, MarkingInstance* m, int32_t baseReactionTicks) {
  BLOCK_setMarkingPace(p);
  m->Advance(0.0f);
  if (m->ScheduleReaction(baseReactionTicks, m->WantedHeading(), true)) m->SetReactionHold(26);
}

void ensureMarkingInstance(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  if (MarkingInstance::Of(p) != nullptr) {
    p->actionState.phase = 0;
    return;
  }
  // A clip still playing (a block clip, the end of a contact move) runs out first.
  if (a->inClip && !a->idleClip && a->Pending() && a->Pending()->TimeLeft() > 0.0f) {
    p->actionState.phase = 1;
    return;
  }
  if (!playMarkingInstance(p, 8.0f)) return;
  p->actionState.phase = 0;
  // The instance made on his entry to the state starts with its reaction: without it a defender who
  // came to the carrier this tick could tackle at once, before he had read him (the player who had just
  // lost the ball challenged its new holder within a few ticks of every turnover).
  BlockScratch& s = view(p);
  if (s.markingStarted) return;
  s.markingStarted = 1;
  if (MarkingInstance* m = MarkingInstance::Of(p)) startReaction(p, m, 0);
}

// ---------------------------------------------------------------------------------------------------
// Refresh

bool cpuWantsToPress(AiPlayer* p, AiPlayer* holder);

bool isCloseBehindCarrier(AiPlayer* p) {
  MarkingInstance* m = MarkingInstance::Of(p);
  const AiPlayer* toucher = g_ballSim.lastToucher;
  if (m == nullptr || !usable(toucher)) return false;
  return distXZ(pos(p), m->TargetPosition()) < 48.0f && absWrap(facing(p) - facing(toucher)) > 0.25f;
}

bool refresh(AiPlayer* p) {
  BlockScratch& s = view(p);
  // Out of play nobody closes down: a defender left on the thrower or the taker would hold the restart up.
  if (!inBlock(p) || p->team->possessionState == POSSESSION_OURS || g_aiEngine.gameState != AI_GS_IN_PLAY) return false;
  AiPlayer* toucher = g_ballSim.lastToucher;
  AiPlayer* holder = g_ballSim.holder;
  if (!usable(toucher) || toucher->team == p->team) return false;
  if (holder != nullptr && (holder->team == p->team || !usable(holder))) return false;
  s.carrierStruck = AiPlayer::HasStruckBall(toucher) ? 1 : 0;
  s.fakeShotSeen = BLOCK_seesFakeShot(toucher, p) ? 1 : 0;
  s.target = PLAYER_ref(holder);
  s.pressTight = AiPlayer::IsPadInput11Active(p) ? 1 : 0;
  if (!s.pressTight && human(p) && now() - p->controlTick < 15) {
    const AiPlayer* c = holder != nullptr ? holder : toucher;
    s.pressTight = absWrap(headingTo(pos(c), attackedGoal(c)) - headingTo(pos(c), pos(p))) > 0.25f ? 1 : 0;
  }
  bool wants;
  if (human(p)) {
    s.pressHard = 0;
    wants = AiPlayer::CanChallengeLastToucher(p) || AiPlayer::IsPadInput7Active(p);
  } else {
    wants = cpuWantsToPress(p, holder);
  }
  if (holder != nullptr) AiPlayer::SetCarrierMarker(holder, p);
  return wants;
}

bool cpuWantsToPress(AiPlayer* p, AiPlayer* holder) {
  BlockScratch& s = view(p);
  s.pressHard = s.pressTight = 0;
  const bool wants = AIManager::IsPressingDefender(p) || (holder == nullptr && g_ballSim.flightAge < 5);
  if (MarkingInstance* m = MarkingInstance::Of(p); m != nullptr && !m->AsksToHold() && !m->HoldsForSide())
    s.pressTight = 1;
  const int32_t side = p->team->index;
  // Away from the ball he presses tight for a part of every 250 ticks of the attackers' possession:
  // the side in possession's count, not his own (-1 while his side is without the ball).
  if (AiPlayer::GetDistanceToBall(p) > 96.0f &&
      static_cast<float>(TEAM_getPossessionTime() % 250) < static_cast<float>(DIFFICULTY_getValue(7, side)) * 2.5f)
    s.pressTight = 1;
  if (DIFFICULTY_getCloseDownFlag(side) && isCloseBehindCarrier(p)) s.pressTight = 1;
  if (p->teamAi.duty == DUTY_SECOND) s.pressHard = s.pressTight = 1;
  return wants;
}

// ---------------------------------------------------------------------------------------------------
// Block clips

const char* byside(float a, const char* left, const char* right, float limit) {
  if (a > 0.0f && a < limit) return left;
  if (a < 0.0f && a > -limit) return right;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Small tests

bool BLOCK_seesFakeShot(AiPlayer* toucher, AiPlayer* defender) {
  if (!usable(toucher) || !usable(defender)) return false;
  Animation::MatchActor* a = ACTION_actor(toucher);
  if (a == nullptr) return false;
  const Animation::Sequence* s = a->GetCurrentSequence();
  const Animation::Sequence* fake = named("FAKESHOT_FWD");
  if (s == nullptr || s != fake) return false;
  const float t = a->GetSequenceTime();
  if (t < 4.0f || t > 8.0f) return false;
  const float g = headingTo(pos(toucher), attackedGoal(toucher));
  const float b = headingTo(pos(toucher), ball());
  const float d = headingTo(pos(toucher), pos(defender));
  const float lim = 1.0f / 12.0f;
  return absWrap(g - b) <= lim && absWrap(g - d) <= lim && absWrap(b - d) <= lim;
}

bool BLOCK_isAheadOfCarrier(AiPlayer* p, AiPlayer* holder) {
  if (!usable(p) || !usable(holder)) return false;
  const float toBall = headingTo(pos(p), ball());
  return distXZ(pos(p), ball()) < distXZ(pos(holder), ball()) && absWrap(facing(p) - toBall) < 0.2083333f &&
         absWrap(headingTo(pos(p), pos(holder)) - toBall) > 0.2083333f;
}

bool BLOCK_canBlockStep(AiPlayer* p, AiPlayer* holder) {
  if (!usable(p) || !usable(holder)) return false;
  const Vec3& h = pos(holder);
  const float d = distXZ(h, ball());
  if (d < 1.0f) return false;
  float t = 0.0f, off = 0.0f;
  AIMATH_projectOntoLine(&h, &ball(), &pos(p), &t, &off);
  const float ahead = t * d;
  if (off >= 48.0f || ahead < 32.0f || ahead > 96.0f) return false;
  Vec3 point;
  MATH_pointAtHeading(&h, ahead, headingTo(h, ball()), &point);
  const float toPoint = headingTo(pos(p), point);
  return absWrap(facing(p) - toPoint) < 1.0f / 6.0f && absWrap(PLAYER_bodyMoveHeading(p) - toPoint) < 1.0f / 6.0f;
}

// The step-in test (its rule is ours; the state and the jostle name it without spelling it out).
// Closing down, the defender must already stand round at the ball side: within angle turn of the
// target's heading to the ball seen from the target, within reach of his next stride (80), and not
// farther from the ball than 1.5 times the target. A jostle begins with the defender anywhere round to
// the carrier's back (the trap starts one when the carrier stands in his line to the ball, and the
// jostle's pairs and stumbles are for a defender behind the carrier), and works him round towards the
// ball side: while it holds, he may lie up to half a turn from the ball side less what he has already
// gained (angle), so a defender who was round and drops back more than an eighth of a turn behind his
// aim point, or out of reach (112), lets the carrier go.
bool BLOCK_canStepInFront(AiPlayer* p, AiPlayer* target, float angle, bool widen) {
  if (!usable(p) || !usable(target)) return false;
  const float toBall = headingTo(pos(target), ball());
  const float bearing = absWrap(headingTo(pos(target), pos(p)) - toBall);
  const float apart = distXZ(pos(p), pos(target));
  if (widen) return apart < 112.0f && bearing <= 0.5f - std::fabs(angle);
  return bearing < std::fabs(angle) && apart < 80.0f &&
         distXZ(pos(p), ball()) < distXZ(pos(target), ball()) * 1.5f + 16.0f;
}

bool BLOCK_mayTackleOffLine(AiPlayer* holder, int32_t lastContactTick) {
  if (!usable(holder) || PLAYER_bodySpeed(holder) >= 3.0f || now() - lastContactTick >= 59) return false;
  // A shield he has planned and not yet reached is left to play: the tackle would run into it.
  int32_t shieldTick = 0, shieldValue = 0;
  float time = 0.0f;
  return !(AiPlayer::GetPlannedMoveTiming(holder, &shieldTick, &shieldValue, &time) &&
           time < static_cast<float>(shieldTick));
}

bool BLOCK_canTackleFrom(AiPlayer* p, AiPlayer* holder) {
  if (!usable(p) || !usable(holder)) return false;
  const float pb = headingTo(pos(p), ball());
  if (absWrap(facing(p) - pb) >= 1.0f / 3.0f) return false;
  const float m = std::fmax(distXZ(pos(p), ball()), distXZ(pos(holder), ball()));
  const float need = AIMATH_remapClamped(m, 32.0f, 48.0f, 1.0f / 3.0f, 1.0f / 9.0f);
  if (absWrap(pb - headingTo(pos(holder), ball())) < need) return false;
  Vec3 end;
  MATH_pointAtHeading(&pos(holder), 48.0f, headingTo(pos(holder), ball()), &end);
  float t = 0.0f, off = 0.0f;
  AIMATH_projectOntoLine(&pos(holder), &end, &pos(p), &t, &off);
  return t > 0.0f && t * 48.0f + 48.0f > off && t * 48.0f < 192.0f;
}

int32_t BLOCK_getReactionLimit(const AiPlayer* p) {
  if (!usable(p)) return 25;
  const AiTeam* opp = p->team->opponent;
  if (opp != nullptr && opp->humanCount == 0 && DIFFICULTY_level() == 0) return 2;
  const AiPlayer* toucher = g_ballSim.lastToucher;
  const bool kickOffSoon = g_aiEngine.previousGameState == AI_GS_KICKOFF && now() - g_aiEngine.stateChangeTick < 1000;
  if (kickOffSoon && (!usable(toucher) || pos(toucher).z * AiPlayer::GetAttackDirSign(toucher) > 0.0f)) return 2;
  const TeamSheetPlayer* e = p->Entry();
  return e != nullptr && (e->flags & 0x20) != 0 ? 10 : 25;
}

bool BLOCK_canReachTackle(AiPlayer* p) {
  AiPlayer* holder = g_ballSim.holder;
  if (!usable(p) || ball().y > 16.0f) return false;
  float c = 1.0f;
  if (MarkingInstance* m = MarkingInstance::Of(p); m != nullptr && m->MissCount() >= 1)
    c = std::fmax(1.0f - static_cast<float>(m->MissCount()) / static_cast<float>(BLOCK_getReactionLimit(p)), 0.25f);
  const float mine = distXZ(pos(p), ball());
  if (usable(holder)) {
    const float m = distXZ(pos(holder), ball());
    const float e = AIMATH_remapClamped(m, 32.0f, 112.0f, 80.0f, 96.0f);
    const float f = AIMATH_remapClamped(m, 32.0f, 112.0f, 0.125f, 0.2222222f);
    const float hb = headingTo(pos(holder), ball());
    const float pb = headingTo(pos(p), ball());
    auto within = [&](float limit, float angle) { return mine < limit && absWrap(hb - pb) < angle; };
    if (!(within(e, f) || within(e - 32.0f, (f + 1.0f / 12.0f) * c) || within(e - 48.0f, (f + 1.0f / 6.0f) * c) ||
          m > mine))
      return false;
  }
  const float rel = absWrap(headingTo(pos(p), ball()) - facing(p));
  return (mine < 64.0f && rel < 0.0972222f * c) || (mine < 48.0f && rel < 0.1805556f * c);
}

const char* BLOCK_chooseStretchBlock(AiPlayer* p) {
  const BallSim& b = g_ballSim;
  AiPlayer* k = b.kicker;
  if (!usable(p) || !usable(k) || (b.kickKind != 4 && b.kickKind != 8192) || b.flightAge > 5) return nullptr;
  if (distXZ(pos(k), pos(p)) >= 96.0f) return nullptr;
  // The stretch blocks are for a defender running back with the kicker (he faces the kicker's way to
  // goal, beside or just behind the ball), not for one facing the shot.
  const float goalDir = headingTo(pos(k), attackedGoal(k));
  if (absWrap(facing(p) - goalDir) > 0.125f) return nullptr;
  if (absWrap(headingTo(pos(p), ball()) - headingTo(pos(k), ball())) < 0.125f) return nullptr;
  Vec3 end;
  MATH_pointAtHeading(&ball(), 48.0f, goalDir, &end);
  float t = 0.0f, d = 0.0f;
  AIMATH_projectOntoLine(&ball(), &end, &pos(p), &t, &d);
  const float sAlong = t * 48.0f;
  const bool left = ANGLE_wrap(headingTo(pos(k), pos(p)) - facing(p)) < 0.0f;
  if (sAlong > 0.0f && sAlong < 96.0f && d < 96.0f)
    return left ? "5SP_FWD_BLOCK_FOOT_LOW_STRETCH_45L" : "5SP_FWD_BLOCK_FOOT_LOW_STRETCH_45R";
  if (sAlong > -48.0f && sAlong < 0.0f && d < 48.0f)
    return left ? "5SP_FWD_BLOCK_FOOT_LOW_FROMBEHIND_STRETCH_LEFT" : "5SP_FWD_BLOCK_FOOT_LOW_FROMBEHIND_STRETCH_RIGHT";
  return nullptr;
}

// A shot marks its flight with ball flag 0x100 (BALL_BF_FLIGHT100) until the flight's first event.
const char* BLOCK_chooseBlockClip(AiPlayer* p) {
  const BallSim& b = g_ballSim;
  if (!usable(p) || b.holder != nullptr) return nullptr;
  const bool shot = (b.ballFlags & BALL_BF_FLIGHT100) != 0;
  if (!shot && g_aiEngine.designatedReceiver != p) return nullptr;
  // The receiver record outlives its flight: a shot names no receiver, so the record still holds the
  // last pass's or interception's (often a team-mate of the defender after a turnover) and must not
  // keep him from blocking.
  const AiPlayer* receiver = b.receiverSerial == b.flightSerial ? b.receiver : nullptr;
  if (receiver != nullptr && receiver->team == p->team) return nullptr;
  const float speed = BALL_getSpeed();
  if (speed < 15.0f || distXZ(pos(p), ball()) > 720.0f) return nullptr;
  if (const char* s = BLOCK_chooseStretchBlock(p)) return s;
  if (absWrap(headingTo(pos(p), ball()) - facing(p)) > 1.0f / 6.0f) return nullptr;
  if (usable(b.lastToucher) && distXZ(pos(b.lastToucher), ball()) < distXZ(pos(p), ball())) return nullptr;
  // The ball's path over the next 20 ticks and the defender's place along it.
  Vec3 ahead = ball();
  BALL_getFuturePos(20, true, &ahead);
  if (distXZ(ball(), ahead) < 1.0f) return nullptr;
  float t = 0.0f, d = 0.0f;
  AIMATH_projectOntoLine(&ball(), &ahead, &pos(p), &t, &d);
  if (t < 0.0f || t > 1.0f) return nullptr;
  const int32_t ticks = static_cast<int32_t>(t * 20.0f);
  Vec3 at = ball();
  BALL_getFuturePos(ticks, true, &at);
  if (ticks < 10) {
    Vec3 ten = ball();
    BALL_getFuturePos(10, true, &ten);
    if (!shot || distXZ(at, ten) > 160.0f) return nullptr;
  }
  // A ball that arrives at his body comes straight at him.
  const float a = distXZ(pos(p), at) < 1.0f ? 0.0f : ANGLE_wrap(headingTo(pos(p), at) - facing(p));
  const float y = at.y;
  if (y < 32.0f) {
    if (std::fabs(a) < 1.0f / 12.0f && d < 64.0f) return "5SP_BLOCK_FOOT_0";
    if (d < 64.0f) return byside(a, "3SP_BP_BLOCK_FOOT_MED_LEFT", "3SP_BP_BLOCK_FOOT_MED_RIGHT", 1.0f / 3.0f);
    if (d < 80.0f && std::fabs(a) > 1.0f / 6.0f)
      return byside(a, "5SP_FWD_BLOCK_FOOT_LOW_STRETCH_LEFT", "5SP_FWD_BLOCK_FOOT_LOW_STRETCH_RIGHT", 1.0f / 3.0f);
    if (d < 96.0f && (periodicRandom(100) & 1) != 0 && shot) {
      if (a > 0.0f && a < 1.0f / 6.0f) return "SLIDETACKLE_180L";
      if (a < 0.0f && a > -1.0f / 6.0f) return "SLIDETACKLE_0L";
      if (a < -1.0f / 6.0f && a > -1.0f / 3.0f) return "SLIDETACKLE_90L";
    }
    return nullptr;
  }
  if (y < 96.0f) {
    if (d < 64.0f)
      return byside(a, "5SP_BP_BLOCK_FOOT_MID_TIGHT_LEFT", "5SP_BP_BLOCK_FOOT_MID_TIGHT_RIGHT", 1.0f / 3.0f);
    if (d < 96.0f) return byside(a, "5SP_BP_BLOCK_FOOT_MID_LEFT", "5SP_BP_BLOCK_FOOT_MID_RIGHT", 1.0f / 3.0f);
    return nullptr;
  }
  if (y < 128.0f) {
    if (d > 144.0f) return nullptr;
    if (d < 32.0f) return "5SP_FWD_BLOCK_HEAD_0";
    if (d < 64.0f) return byside(a, "5SP_SS_BLOCK_HEAD_LEFT", "5SP_SS_BLOCK_HEAD_RIGHT", 1.0f / 3.0f);
  }
  return nullptr;
}

bool BLOCK_playBlockClip(AiPlayer* p) {
  Animation::Sequence* clip = named(BLOCK_chooseBlockClip(p));
  Animation::MatchActor* a = usable(p) ? ACTION_actor(p) : nullptr;
  if (clip == nullptr || a == nullptr || !playCanned(p, clip, a->GetHeading())) return false;
  ++g_counts.clips;
  AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, false, static_cast<int32_t>(Animation::SEQ_getEndTime(clip)), 0);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Accessors

namespace {
// A flag of the state with its count of successive sets (0 once cleared).
void setCounted(uint8_t* flag, int32_t* count, uint8_t value) {
  *flag = value;
  *count = value != 0 ? *count + 1 : 0;
}
}  // namespace

void BLOCK_setFlag(AiPlayer* p, uint8_t value) {
  if (inBlock(p)) setCounted(&view(p).blockFlag, &view(p).blockFlagCount, value);
}
uint8_t BLOCK_getFlag(const AiPlayer* p) { return inBlock(p) ? view(p).blockFlag : 0; }
uint8_t BLOCK_getPressHard(const AiPlayer* p) { return inBlock(p) ? view(p).pressHard : 0; }
void BLOCK_setContainMark(AiPlayer* p, uint8_t flag) {
  if (inBlock(p)) setCounted(&view(p).containMark, &view(p).containCount, flag);
}
uint8_t BLOCK_getContainMark(const AiPlayer* p) { return inBlock(p) ? view(p).containMark : 0; }
uint8_t BLOCK_isAutoControlForced(const AiPlayer* p) { return inBlock(p) ? view(p).pressHard : 0; }

void BLOCK_startCharge(AiPlayer* p, int32_t kind) {
  if (!inBlock(p) || kind < 1 || kind > 3) return;
  BlockScratch& s = view(p);
  s.chargeActive = 1;
  s.chargeKind = kind;
  s.chargePhase = 0;
  s.chargeEndTick = 0;
}

void BLOCK_stampAvoidanceDelay(int32_t ticks) { g_avoidanceStamp = now() + ticks; }
bool BLOCK_isAvoidanceDelayOver() { return g_avoidanceStamp < now(); }

// ---------------------------------------------------------------------------------------------------
// Pace

void BLOCK_setMarkingPace(AiPlayer* p) {
  MarkingInstance* m = MarkingInstance::Of(p);
  if (m == nullptr || !inBlock(p)) return;
  static const float kCurve[11] = {3.0f, 3.02f, 3.04f, 3.06f, 3.1f, 3.14f, 3.19f, 3.24f, 3.31f, 3.4f, 3.5f};
  const BlockScratch& s = view(p);
  float b = AIMATH_sampleCurve(static_cast<float>(AiPlayer::GetAttribute(p, 10, false)) / 100.0f, kCurve, 11);
  if (s.pressHard) b = 7.0f;
  else if (s.pressTight) b = 5.0f;
  else b = std::fmax(b, 1.5f);
  m->SetPace(PLAYER_byRef(s.target), 220.0f, b, b, s.pressHard != 0 || s.pressTight != 0);
}

// The tackle line is the stand-off approach of a computer defender to the last toucher (the ball without
// one): the point to run at, the speed and the heading to look along; none once the approach closes in,
// when the marking instance's own goal-side tracking takes him in.
bool BLOCK_getTackleLine(AiPlayer* p, Vec3* outPoint, float* outSpeed, float* outLookHeading) {
  if (!usable(p)) return false;
  return PRESS_updateApproach(p, outPoint, outSpeed, outLookHeading);
}

// ---------------------------------------------------------------------------------------------------
// Entries

void BLOCK_enter(AiPlayer* p) {
  if (!usable(p) || inBlock(p)) return;
  // A move announced this tick is answered even when a touch was announced after it in the same tick.
  if (g_carrierNotice.moveTick == now()) {
    BLOCK_enterOnMove(p);
    return;
  }
  AiPlayer::SetActionState(p, ACTIONSTATE_BLOCK, true, 0, 0);
}

namespace {
// Enters 33 (without the update), refreshes and answers the marking instance when it plays.
MarkingInstance* enterAndRefresh(AiPlayer* p) {
  if (!usable(p)) return nullptr;
  if (!inBlock(p)) AiPlayer::SetActionState(p, ACTIONSTATE_BLOCK, false, 0, 0);
  refresh(p);
  return MarkingInstance::Of(p);
}
}  // namespace

void BLOCK_enterOnMove(AiPlayer* p) {
  MarkingInstance* m = enterAndRefresh(p);
  if (m == nullptr) return;
  const CarrierNotice& n = g_carrierNotice;
  m->OnBallEvent(n.touchTick - now(), n.touchPoint);
  m->ScheduleReaction(0, n.moveHeading, true);
}

void BLOCK_enterWithTurn(AiPlayer* p, int32_t value) {
  MarkingInstance* m = enterAndRefresh(p);
  if (m != nullptr && m->ScheduleReaction(value, g_carrierNotice.moveHeading, true)) m->SetReactionHold(26);
}

void BLOCK_startMarking(AiPlayer* p, int32_t baseReactionTicks) {
  if (!usable(p)) return;
  if (!inBlock(p)) AiPlayer::SetActionState(p, ACTIONSTATE_BLOCK, false, 0, 0);
  if (MarkingInstance::Of(p) == nullptr) playMarkingInstance(p, 8.0f);
  MarkingInstance* m = MarkingInstance::Of(p);
  if (m == nullptr) return;
  view(p).markingStarted = 1;
  startReaction(p, m, baseReactionTicks);
}

// ---------------------------------------------------------------------------------------------------
// The update

namespace {

}  // namespace

int32_t BLOCK_decide(AiPlayer* p, AiPlayer* target) {
  BlockScratch& s = view(p);
  if (s.chargeActive && s.chargeEndTick != 0 && now() > s.chargeEndTick) s.chargeActive = 0;
  if (s.chargeActive) return OUTCOME_CHARGE;
  MarkingInstance* m = MarkingInstance::Of(p);
  if (m != nullptr && m->AsksToHold()) return OUTCOME_MARK;
  AiPlayer* toucher = g_ballSim.lastToucher;
  AiPlayer* holder = g_ballSim.holder;
  // A tackle chance needs a holder to tackle from: a struck or loose ball is blocked, taken, or poked at
  // by the forced tackle of the last rule when it lies in reach.
  const bool chance = usable(toucher) && usable(holder) &&
                      (TACKLE_judgeContact(p, toucher, 0, false) == TACKLE_CLEAN ||
                       AIManager::ShouldTackle(p, toucher, true)) &&
                      BLOCK_canTackleFrom(p, holder);
  bool behind = false;
  bool loose = false;
  if (usable(target)) {
    const bool stepIn = BLOCK_canStepInFront(p, target, 0.375f, false);
    behind = distXZ(pos(target), ball()) > distXZ(pos(p), ball()) &&
             absWrap(facing(p) - headingTo(pos(p), ball())) < 1.0f / 18.0f &&
             absWrap(facing(p) - facing(target)) < 0.125f;
    if (stepIn && !AiPlayer::HasStruckBall(target) && !AiPlayer::IsSprinting(target)) {
      // Touching with a canned clip: one his body plays, or the canned touch inside his dribble, which
      // the jostle leaves on at once (read as the first alone, a jostle was started and left again
      // every tick of such a touch, each start rolling its pair block anew).
      Animation::MatchActor* ta = ACTION_actor(target);
      const bool cannedTouch =
          target->actionState.state == ACTIONSTATE_DRIBBLE &&
          ((ta != nullptr && ta->inClip && !ta->idleClip) || AiPlayer::IsDribbleTouchCanned(target));
      // The jostle's own aim point on the side he is on: a defender on either side may jostle.
      Vec3 jostlePoint;
      JOSTLE_getSidePoint(p, target, 0.375f, &jostlePoint);
      if (!cannedTouch && distXZ(pos(p), jostlePoint) < (s.pressTight ? 48.0f : 32.0f)) return OUTCOME_JOSTLE;
    }
  } else {
    loose = !TEAM_ballSerialChanged(p) && g_ballSim.holder == nullptr && ball().y < 32.0f &&
            AiPlayer::GetDistanceToBall(p) < 40.0f && BALL_getSpeed() < 6.0f;
  }
  if (chance && usable(target)) {
    // A carrier caught in his own third just after he got the ball is tackled whatever the chance.
    if (inOwnThird(target) && now() - g_ballSim.gainTick <= 40) return OUTCOME_TACKLE_FORCED;
    if (!human(p)) return OUTCOME_TACKLE;
    if (AiPlayer::IsPadInput7Active(p) || AiPlayer::GetDistanceToBall(p) < 142.0f) return OUTCOME_TACKLE;
    return OUTCOME_MARK;
  }
  if (!chance) {
    if (!BLOCK_canReachTackle(p) && (AiPlayer::GetDistanceToBall(p) >= 40.0f || !BLOCK_isAheadOfCarrier(p, holder))) {
      // He steps in for the ball only once the carrier's announced touch is behind him, or when that
      // touch goes the way the carrier runs: a touch turned off the run takes the ball from his foot.
      const CarrierNotice& n = g_carrierNotice;
      const bool touchFits = CARRIER_touchHasPassed() || absWrap(n.touchHeading - n.moveHeading) < 1.0f / 16.0f;
      if (behind && BLOCK_canBlockStep(p, holder) && touchFits) return OUTCOME_TAKE;
      if (loose) return OUTCOME_LOOSE;
      return OUTCOME_MARK;
    }
  }
  return OUTCOME_TACKLE_FORCED;
}

// A standing tackle is a planned ball-contact move onto the carrier (state 35), forced or not: the
// planner takes no notice of the flag. One that cannot be planned does not start: the defender stays on
// his feet rather than going to ground in a ball-contact clip.
bool TACKLE_startStandingTackle(AiPlayer* p, bool forced) {
  return CONTACT_startContactMove(p, forced ? 1 : 0, false);
}

namespace {

void keepMarking(AiPlayer* p) {
  BlockScratch& s = view(p);
  if (s.carrierStruck || s.fakeShotSeen) {
    const bool aggressive = inOwnThird(p) && (!human(p) || AiPlayer::IsPadInput7Active(p)) &&
                            periodicRandom(200) % 100 > 49;
    if (CONTACT_pickBallContactMove(p, aggressive, false, false)) return;
  }
  BLOCK_playBlockClip(p);
}

// The tackles start through the tackle code: a slide (the tackle state) first, then a standing tackle
// (a ball-contact move that meets the ball). A slide is possible (our rule; the tackle code is only asked
// to start it) when the defender is on the move (3.0 or faster), faces the ball within 1/8 turn, and the
// ball lies on the ground 32 to 112 ahead of him: nearer he pokes at it standing, farther he cannot reach.
// Against a carrier, the contact judgement must also find the ball met cleanly: a slide it judges a foul
// or no contact goes through the carrier's legs, so the defender stays on his feet for the standing tackle.
// Nor does he slide in on a carrier from behind (more than a third of a turn off the carrier's run, the
// jostle's own test): one who has caught him up from there shoulders in beside him and tackles from the
// jostle. A slide from there, even with the ball met cleanly at the start, reaches the carrier's legs
// before the ball as he runs on over it, and that foul from behind is a booking or a sending-off.
// The carrier is the holder, or, while nobody holds the ball, the opponent who touched it last and is
// still on it (taking it under control in TRAP, or in DRIBBLE): a receiver settling the ball at his feet
// is not its holder yet, and judged as nobody's ball a slide went through him from straight behind.
AiPlayer* slideCarrier(const AiPlayer* p) {
  AiPlayer* holder = g_ballSim.holder;
  if (usable(holder)) return holder;
  AiPlayer* toucher = g_ballSim.lastToucher;
  return usable(toucher) && toucher->team != p->team && CARRIER_onBall(toucher) ? toucher : nullptr;
}

bool slideFits(AiPlayer* p) {
  const float d = AiPlayer::GetDistanceToBall(p);
  if (!(PLAYER_bodySpeed(p) >= 3.0f && ball().y < 16.0f && d >= 32.0f && d <= 112.0f &&
        absWrap(headingTo(pos(p), ball()) - facing(p)) < 0.125f))
    return false;
  AiPlayer* carrier = slideCarrier(p);
  if (carrier == nullptr) return true;
  if (JOSTLE_isBehind(carrier, p)) return false;
  return TACKLE_judgeContact(p, carrier, 0, false) == TACKLE_CLEAN;
}

bool startSlide(AiPlayer* p) {
  if (!CONTACT_isAllowed(p) || !slideFits(p)) return false;
  if (!TACKLE_start(p, 1) || p->actionState.state != ACTIONSTATE_TACKLE) return false;
  ++g_counts.slides;
  return true;
}

bool startStanding(AiPlayer* p, bool forced) {
  if (!TACKLE_startStandingTackle(p, forced)) return false;
  ++g_counts.standing;
  return true;
}

void tryTackle(AiPlayer* p, int32_t outcome) {
  MarkingInstance* m = MarkingInstance::Of(p);
  AiPlayer* holder = g_ballSim.holder;
  bool attempt = (m == nullptr || m->IsFree()) || BLOCK_canReachTackle(p);
  if (attempt && usable(holder) && !BLOCK_canTackleFrom(p, holder))
    attempt = m != nullptr && BLOCK_mayTackleOffLine(holder, m->LastContactTick());
  if (outcome != OUTCOME_TACKLE_FORCED && !attempt) return;
  if (startSlide(p)) return;
  if (outcome == OUTCOME_TACKLE_FORCED) {
    startStanding(p, true);
    return;
  }
  startStanding(p, false);
}

AiPlayer* nearestOpponent(AiPlayer* p) { return PLAYER_findNearestOpponent(p); }

void chargeFinish(AiPlayer* p) {
  BlockScratch& s = view(p);
  p->actionState.phase = 0;
  s.chargeActive = 0;
  s.chargePhase = 0;
  s.hardByte = 0;
  s.chargeEndTick = 0;
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
}

// The charge clip of bank column 26 with the flag mask whose ball-contact direction (relative to the
// facing) lies nearest the right stick's heading, with a motion speed within 4.0 of the player's
// (preferring those closer than 8.5).
Animation::Sequence* pickChargeClip(AiPlayer* p, int32_t mask) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return nullptr;
  float stick = 0.0f;
  if (!AiPlayer::GetRightStickHeading(p, &stick)) stick = facing(p);
  const float want = ANGLE_wrap(stick - facing(p));
  const float speed = PLAYER_bodySpeed(p);
  Animation::Sequence* best = nullptr;
  float bestScore = 1e9f;
  for (Animation::Sequence* s = bank->FindFirst(1, 26, mask, false); s != nullptr; s = bank->FindNext()) {
    SequenceDataSet::Entry e{};
    SEQDATASET_fillEntry(s, &e);
    const float gap = std::fabs(e.startSpeed - speed);
    if (gap > 4.0f) continue;
    const Animation::SequenceEvent* contact = s->FindEvent(27);
    float score = absWrap((contact != nullptr ? contact->Float(0) : 0.0f) - want);
    if (gap >= 8.5f) score += 1.0f;
    if (score < bestScore) {
      bestScore = score;
      best = s;
    }
  }
  return best;
}

void charge(AiPlayer* p) {
  BlockScratch& s = view(p);
  if (s.chargeKind == 3) {
    if (PLAYER_byRef(s.target) == nullptr) s.target = PLAYER_ref(nearestOpponent(p));
    s.chargeEndTick = now();
    if (MarkingInstance* m = MarkingInstance::Of(p); m == nullptr || m->AllowsJostle()) {
      if (AiPlayer* t = PLAYER_byRef(s.target); t != nullptr && JOSTLE_start(p, t)) ++g_counts.jostles;
    }
    return;
  }
  if (s.chargePhase == 0) {
    Animation::Sequence* clip = pickChargeClip(p, s.chargeKind);
    Animation::MatchActor* a = ACTION_actor(p);
    if (clip == nullptr || a == nullptr || !playCanned(p, clip, a->GetHeading())) {
      s.chargePhase = 2;
    } else {
      ++g_counts.charges;
      s.chargeEndTick = now() + static_cast<int32_t>(Animation::SEQ_getEndTime(clip));
      s.chargePhase = 1;
      const Animation::SequenceEvent* w = clip->FindEvent(45);
      s.contactFrom = now() + (w != nullptr ? w->tick : 0);
      s.contactTo = w != nullptr ? s.contactFrom + w->Int(0) : s.contactFrom - 1;
    }
  }
  if (s.chargePhase == 1) {
    AiPlayer* target = PLAYER_byRef(s.target);
    if (target == nullptr) {
      target = nearestOpponent(p);
      s.target = PLAYER_ref(target);
    }
    if (CONTACT_ballContactStep(p, false)) s.hardByte = 1;
    if (usable(target) && distXZ(pos(p), pos(target)) < 240.0f && now() >= s.contactFrom && now() <= s.contactTo &&
        CONTACT_bodiesTouch(p, target)) {
      int32_t injury = 0, flag = 0, severity = 0;
      if (SituationMode* sm = SituationMode::GetActive(); sm != nullptr && SituationMode::TakeScheduledInjury(target, true) != 0) {
        injury = 2;
        INJURY_apply(2, target, 0, 0, 0, 1);
      } else {
        injury = INJURY_rollOnContact(p, target, &flag, &severity);
      }
      Animation::Sequence* reaction = nullptr;
      TACKLE_chooseVictimReaction(&reaction, p, target, false, injury, severity);
      if (reaction != nullptr) {
        AiPlayer::SetActionState(target, ACTIONSTATE_WINDED, false, static_cast<int32_t>(Animation::SEQ_getEndTime(reaction)), 15);
        const bool movingDribbler = target->actionState.previousState == ACTIONSTATE_DRIBBLE && PLAYER_bodySpeed(target) > 1.0f;
        playCanned(target, reaction, movingDribbler ? PLAYER_bodyMoveHeading(target) : facing(target));
      }
      const uint32_t d = SIMRAND_get();
      if (s.hardByte && (d & 3u) != 0) CONTACT_reportFoul(p, target, reaction, FOUL_KIND_TACKLE, injury, 0, 5, 0);
      else CONTACT_reportContact(p, target, CONTACT_CODE_TACKLE, (d & 0x18u) != 0 ? 1 : 0);
      if (g_ballSim.holder == target) BALL_releaseWithEvent(target);
      if (g_ballSim.lastToucher == target) g_ballSim.lastToucher = nullptr;
      s.chargePhase = 2;
    }
  }
  if (s.chargePhase == 1 && now() > s.chargeEndTick) s.chargePhase = 2;
  if (s.chargePhase == 2) chargeFinish(p);
}

void carryOut(AiPlayer* p, int32_t outcome, AiPlayer* target) {
  switch (outcome) {
    case OUTCOME_MARK:
      keepMarking(p);
      return;
    case OUTCOME_TACKLE:
    case OUTCOME_TACKLE_FORCED:
      tryTackle(p, outcome);
      return;
    case OUTCOME_JOSTLE:
      if (MarkingInstance* m = MarkingInstance::Of(p); (m == nullptr || m->AllowsJostle()) && usable(target) &&
                                                        JOSTLE_start(p, target))
        ++g_counts.jostles;
      return;
    case OUTCOME_TAKE: {
      AiPlayer* holder = g_ballSim.holder;
      if (usable(holder) && TEAM_getPlayerWithBallAtFeet(holder->team) == nullptr) {
        AiPlayer::GainBallControl(p, 0);
        AiPlayer::GiveUpBall(holder, 0);
        ++g_counts.taken;
      }
      return;
    }
    case OUTCOME_LOOSE:
      AiPlayer::GainBallControl(p, 0);
      ++g_counts.taken;
      return;
    case OUTCOME_CHARGE:
      charge(p);
      return;
    default:
      return;
  }
}

}  // namespace

void BLOCK_update(AiPlayer* p) {
  if (!usable(p)) return;
  BlockScratch& s = view(p);
  if (!s.counted) {
    s.counted = 1;
    ++g_counts.entered;
    BLOCK_stampAvoidanceDelay(PTAVOID_getDelay(p));
  }
  const bool goOn = refresh(p);
  if ((goOn || s.chargeActive) && p->actionState.phase <= 1) {
    ensureMarkingInstance(p);
    BLOCK_setMarkingPace(p);
    if (p->actionState.phase <= 1) {
      carryOut(p, BLOCK_decide(p, PLAYER_byRef(s.target)), PLAYER_byRef(s.target));
      return;
    }
  }
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
}

void BLOCK_exit(AiPlayer* p) {
  if (!usable(p)) return;
  if (MarkingInstance::Of(p) != nullptr) {
    Animation::MatchActor* a = ACTION_actor(p);
    if (Animation::MoveGroupSequence* own = ACTION_moveGroupOf(p->phaseMoveGroup); a != nullptr && own != nullptr)
      ACTION_playMoveGroup(p, own, 8.0f);
  }
  if (AiPlayer* t = PLAYER_byRef(view(p).target); t != nullptr && t->markedBy == p) AiPlayer::SetCarrierMarker(t, nullptr);
}

const BlockCounts& BLOCK_counts() { return g_counts; }
void BLOCK_matchStart() {
  g_counts = BlockCounts{};
  g_avoidanceStamp = 0;
}
