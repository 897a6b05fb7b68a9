// PLAY, the default state of every outfield player: locomotion restored, restart zones kept, the team
// AI's positioning order followed by a computer player, the hand-overs to tackle, block, jump or take
// the ball; a human's player is handed to his stick.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "ai/actions/interface.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/injury.h"
#include "ai/team/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/formation.h"
#include "match/squads/situation.h"

namespace {

constexpr float kCentreCircle = 480.0f;
constexpr float kJumpSprintDistance = 240.0f;  // how far into a sprint a player still hurdles a tackle

// PLAY's view of the work area.
struct PlayScratch {
  int32_t wanderNextTick;
  Vec3 wanderPoint;
  float wanderSpeed;
  uint8_t wanderOn;
  int32_t pairEndTick;
  uint8_t pairPlaying;
};
static_assert(sizeof(PlayScratch) <= ACTION_SCRATCH_BYTES);

PlayScratch& view(AiPlayer* p) { return *reinterpret_cast<PlayScratch*>(p->scratch); }
int32_t now() { return g_aiEngine.matchTick; }
int32_t gameState() { return g_aiEngine.gameState; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool inPlay() { return gameState() == AI_GS_IN_PLAY; }
bool isKeeper(const AiPlayer* p) { return p->role == 0; }

int32_t g_jumps = 0;

bool teamOutOfPossession(const AiPlayer* p) { return !TEAM_hasPossession(p->team); }

// Puts the body at distance r from centre along its direction from it, and sends it there.
void pushOut(AiPlayer* p, const Vec3& centre, float r) {
  const Vec3 at = p->actor->position;
  const float h = ANGLE_headingXZ(&centre, &at);
  Vec3 out;
  MATH_pointAtHeading(&centre, r, h, &out);
  out.y = 0.0f;
  AiPlayer::PlaceAt(p, &out);
  BODY_setMoveTarget(p->actor, &out, 1);
}

void restoreLocomotion(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  Animation::Sequence* own = ACTION_groupOf(p->phaseMoveGroup);
  Animation::Sequence* marking = ACTION_groupOf(g_moveGroups.marking[0]);
  const Animation::SequenceInstance* i = a->Pending().Get();
  const bool group = i != nullptr && i->Kind() == 6;
  const float ball = AiPlayer::GetDistanceToBall(p);
  const float range = p->positioning.markRange;
  if (group && marking != nullptr && i->GetSequence() == marking) {
    if (!(teamOutOfPossession(p) && ball <= range + 96.0f)) ACTION_playMoveGroup(p, own, 8.0f);
  } else if (!group && teamOutOfPossession(p) && ball < range) {
    ACTION_playMoveGroup(p, marking, 8.0f);
  }
  i = a->Pending().Get();
  if (i != nullptr && i->Kind() == 6 && i->GetSequence() != nullptr &&
      !MOVEGROUP_isLocomotion(i->GetSequence()->Handle()))
    ACTION_playMoveGroup(p, own, 8.0f);
}

void gameStatePositioning(AiPlayer* p) {
  const int32_t gs = gameState();
  PlayScratch& s = view(p);
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  if (gs == AI_GS_KICKOFF) {
    if (distXZ(p->actor->position, centre) < kCentreCircle) pushOut(p, centre, kCentreCircle + 48.0f);
  } else if (gs == AI_GS_FREEKICK) {
    const AiPlayer* taker = g_aiEngine.restartTaker;
    const Vec3& ball = g_ballSim.livePos;
    // Only a free kick with its taker keeps the players near him and the ball from wandering.
    const bool near = taker != nullptr && taker->actor != nullptr &&
                      (distXZ(p->actor->position, taker->actor->position) < 576.0f ||
                       distXZ(p->actor->position, ball) < 576.0f);
    s.wanderOn = !near && ((now() / 300 + p->playerId) % 2) == 0;
    if (s.wanderOn) {
      if (now() > s.wanderNextTick) {
        s.wanderSpeed = (SIMRAND_get() & 1) ? 2.0f : 1.0f;
        s.wanderNextTick = now() + 120 + SIMRAND_get() % 120;
        const float heading = static_cast<float>(SIMRAND_get() % 100) * 0.01f;
        const float distance = static_cast<float>(2 + SIMRAND_get() % 3) * 48.0f;
        const Vec3* slot = FormationBE::GetSlot(p->team->index, p->index);
        const Vec3 from = slot != nullptr ? *slot : p->actor->position;
        MATH_pointAtHeading(&from, distance, heading, &s.wanderPoint);
        s.wanderPoint.y = 0.0f;
        FIELD_clampToPitch(&s.wanderPoint);
        BODY_setMoveTarget(p->actor, &s.wanderPoint, 1);
        AiPlayer::SetDesiredSpeed(p, s.wanderSpeed);
      }
    }
    const Vec3 spot = g_aiEngine.restartSpot;
    if (distXZ(p->actor->position, spot) < kCentreCircle) pushOut(p, spot, kCentreCircle);
  } else if (gs == AI_GS_SHOOTOUT_KICK) {
    if (std::fabs(p->actor->position.z) > 1440.0f) {
      const Vec3 at{p->actor->position.x, 0.0f, 0.0f};
      BODY_setMoveTarget(p->actor, &at, 1);
      AiPlayer::PlaceAt(p, &at);
    }
  }
}

bool keeperHoldsBall() {
  const AiPlayer* h = g_ballSim.holder;
  if (h == nullptr || (g_ballSim.ballFlags & 0x20u) == 0) return false;
  const int32_t st = h->actionState.state;
  return st == 16 || st == 17 || st == 20 || st == 22;
}

void tryJump(AiPlayer* p) {
  if (!PLAY_shouldJumpOver(p)) return;
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  const Animation::SequenceInstance* i = a->Pending().Get();
  if (i != nullptr && i->Kind() == 6) return;
  static const char* const kJumps[3] = {"FLICK_JUMPOVER", "PLAYER_JUMP_KEEPER_A", "PLAYER_JUMP_KEEPER_A_VARIATION"};
  Animation::Sequence* s = Animation::g_globalSequenceBank != nullptr
                               ? Animation::g_globalSequenceBank->FindByName(kJumps[SIMRAND_get() % 3])
                               : nullptr;
  const Animation::CannedSequence* c = Animation::SEQ_asCanned(s);
  if (c == nullptr) return;
  const int32_t start = PLAY_jumpStartOffset(AiPlayer::GetDistanceToBall(p));
  a->PlayClip(s, a->GetHeading(), 1.0f, static_cast<float>(start), 4.0f, false, nullptr, nullptr, 0, 0, 0);
  p->collisionOffUntil = now() + static_cast<int32_t>(c->SequenceEnd()) - start;
  ++g_jumps;
}

// The three players a side gives a throw-in: the throwing side's receivers, the other side's markers.
// The throw-in places and steers them itself.
bool assignedToThrowIn(const AiPlayer* p) {
  const int32_t team = p->team->index;
  const bool throwing = team == g_aiEngine.restartTeam;
  for (int32_t rank = 1; rank <= 3; ++rank) {
    const AiPlayer* q =
        throwing ? FormationBE::GetRestartReceiver(team, rank) : FormationBE::GetRestartMarker(team, rank);
    if (q == p) return true;
  }
  return false;
}

// The team AI's positioning order.
void followOrder(AiPlayer* p) {
  PositioningOrder& o = p->positioning;
  const FieldGeometry& f = g_fieldGeometry;
  Vec3 target = o.target;
  target.x = std::fmax(std::fmin(target.x, f.halfWidth - 48.0f), -(f.halfWidth - 48.0f));
  target.z = std::fmax(std::fmin(target.z, f.halfLength - 48.0f), -(f.halfLength - 48.0f));
  target.y = 0.0f;
  const Vec3 body = p->actor->position;
  if (std::fabs(body.z) > f.halfLength && std::fabs(body.x) < 201.408f) {
    Vec3 in = body;
    FIELD_clampToPitch(&in);
    target = o.facePoint = in;
    o.moveMode = 0;
    o.speed = 8.0f;
  } else {
    Animation::MatchActor* a = ACTION_actor(p);
    if (a != nullptr && std::fabs(ANGLE_wrap(a->wantedFacing - a->GetHeading())) > 0.125f) {
      o.speed = std::fmax(o.speed, 1.2f);
      if (o.moveMode != 0 && distXZ(body, target) < 48.0f) {
        const float h = ANGLE_headingXZ(&body, &target);
        MATH_pointAtHeading(&body, 48.0f, h, &target);
        target.y = 0.0f;
      }
    }
  }
  ACTION_facePoint(p, &o.facePoint);
  BODY_setMoveTarget(p->actor, &target, o.moveMode);
  AiPlayer::SetDesiredSpeed(p, o.speed);
  if (o.accel > 0.0f) p->actor->acceleration = o.accel;
  ACTION_setFaceBallWhenSlow(p, false);
}

}  // namespace

int32_t PLAY_jumpStartOffset(float ballDistance) {
  const int32_t t = 10 - static_cast<int32_t>(ballDistance * 0.125f);
  return t < 0 ? 0 : t > 8 ? 8 : t;
}

int32_t PLAY_jumpCount() { return g_jumps; }

bool PLAY_walkBackForRestart(AiPlayer* p, Vec3* target) {
  p->restartPending = true;
  const int32_t gs = gameState();
  const Vec3 at = p->actor->position;
  const bool placed = PLAYER_isClearOfRestart(p);
  const bool flag1 = (g_aiEngine.matchFlags & 0x1) != 0;
  const bool restarting = p->team->index == g_aiEngine.restartTeam;
  bool out = false;
  if (gs == AI_GS_KICKOFF) {
    const bool wrongHalf = p->team->side == 1 ? at.z < 0.0f : at.z > 0.0f;
    out = wrongHalf || (flag1 && !placed);
  } else if (gs == AI_GS_THROWIN || gs == AI_GS_CORNER) {
    out = !restarting && flag1 && !placed;
  } else if (gs == AI_GS_GOALKICK || gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK) {
    const Vec3& ball = g_ballSim.livePos;
    const FieldGeometry& f = g_fieldGeometry;
    out = std::fabs(at.x) < 1056.0f && std::fabs(at.z) > f.halfLength - 864.0f && at.z * ball.z > 0.0f;
  } else if (gs == AI_GS_FREEKICK) {
    out = flag1 && !placed && !restarting;
  }
  if (!out) {
    p->actionState.ticksInState = 0;
    p->restartPending = false;
  }
  if (p->actionState.ticksInState > 750) p->restartPending = false;
  if (!p->restartPending) return true;
  if (const Vec3* slot = FormationBE::GetSlot(p->team->index, p->index)) {
    PLAYER_adjustPlaceOnside(p, slot, target);
    BODY_setMoveTarget(p->actor, target, 1);
  }
  return false;
}

namespace {

bool anyOpponentTackling(const AiPlayer* p) {
  const AiTeam* them = p->team != nullptr ? p->team->opponent : nullptr;
  if (them == nullptr) return false;
  const int32_t n = TEAM_countedPlayers(them);
  for (int32_t i = 0; i < n; ++i) {
    const AiPlayer* q = them->players[i];
    if (q != nullptr && q->actionState.state == ACTIONSTATE_TACKLE) return true;
  }
  return false;
}

}  // namespace

bool PLAY_shouldJumpOver(AiPlayer* p) {
  // A goalkeeper of either side diving or sliding into his path is hurdled as a dribbler hurdles him.
  if (p->team != nullptr)
    for (AiTeam* t : {p->team, p->team->opponent})
      if (t != nullptr && t->goalkeeper != nullptr && t->goalkeeper != p && SKILL_isChallenged(p, t->goalkeeper))
        return true;
  // Five yards and more into a sprint he runs on through the tackle rather than hurdle it.
  if (p->sprintDistance > kJumpSprintDistance) return false;
  // Only a tackling opponent is hurdled, and the nearest is one of the opponents' counted players: with
  // none of them tackling, the search for the nearest can be spared.
  if (!anyOpponentTackling(p)) return false;
  const AiPlayer* o = PLAYER_findNearestOpponent(p);
  if (o == nullptr || o->actor == nullptr || o->actionState.state != ACTIONSTATE_TACKLE) return false;
  if (PLAYER_bodySpeed(p) < 3.0f) return false;
  const float d = distXZ(p->actor->position, o->actor->position);
  if (d < 48.0f || d > 96.0f) return false;
  const float mine = PLAYER_bodyMoveHeading(p);
  if (std::fabs(ANGLE_wrap(AiPlayer::GetHeadingToPlayer(p, o) - mine)) > 1.0f / 9.0f) return false;
  return std::fabs(ANGLE_wrap(PLAYER_bodyMoveHeading(o) - mine)) >= 0.25f;
}

bool PLAY_shouldBlock(AiPlayer* p, bool keeperHolds) {
  if (keeperHolds) return false;
  if (p->team->possessionState == POSSESSION_THEIRS && AIManager::IsPressingDefender(p)) return true;
  if (p->controller == nullptr || !AiPlayer::CanChallengeLastToucher(p)) return false;
  const AiPlayer* toucher = g_ballSim.lastToucher;
  return !TEAM_ballSerialChanged(p) ||
         (p->team->possessionState == POSSESSION_THEIRS && toucher != nullptr && toucher->team != p->team);
}

bool PLAY_shouldTackleCarrier(AiPlayer* p, bool keeperHolds) {
  AiPlayer* carrier = g_ballSim.holder;
  if (keeperHolds || p->team->possessionState == POSSESSION_NOBODY || carrier == nullptr || carrier->team == p->team)
    return false;
  return p->teamAi.duty == DUTY_FIRST && BLOCK_canTackleFrom(p, carrier);
}

bool PLAY_shouldTakeBall(AiPlayer* p, bool keeperHolds) {
  const BallSim& b = g_ballSim;
  const AiPlayer* kicker = b.kicker;
  if (kicker != nullptr && kicker->team == p->team && kicker->role == 0 && KEEPER_getDistributionStep(kicker) > 1)
    return false;
  if (keeperHolds || p->team->firstToBall != p || p->team->possessionState != POSSESSION_NOBODY) return false;
  if (b.flightAge < CHASE_reactionDelay(p)) return false;
  // A team-mate's pass still on its way is left to come to him: taken once it runs away or across.
  if ((b.kickKind & KICK_KIND_PASS) != 0 && kicker != nullptr && kicker->team == p->team) {
    const Vec3& at = *p->Position();
    const float towards = b.velocity.x * (at.x - b.livePos.x) + b.velocity.z * (at.z - b.livePos.z);
    if (towards > 0.0f) return false;
  }
  AiPlayer* mate = TEAM_getPlayerWithBallAtFeet(p->team);
  return mate == nullptr || mate == p || TRAP_isIdleInTrap(mate);
}

void PLAY_humanSteer(AiPlayer* p) {
  const int32_t gs = gameState();
  PLAYER_humanMoveStep(p, gs == AI_GS_THROWIN || gs == AI_GS_GOALKICK || gs == AI_GS_FREEKICK, -1);
}

void PLAY_startPairClip(AiPlayer* p, int32_t endTick) {
  if (p == nullptr) return;
  PlayScratch& s = view(p);
  s.pairEndTick = endTick;
  s.pairPlaying = 1;
}

int32_t PLAY_getPairEndTick(const AiPlayer* p) {
  return p != nullptr ? reinterpret_cast<const PlayScratch*>(p->scratch)->pairEndTick : 0;
}

void PLAY_update(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  PlayScratch& s = view(p);
  ACTION_setFaceBallWhenSlow(p, true);
  if (s.pairPlaying) {
    if (now() < s.pairEndTick) return;
    s.pairPlaying = 0;
  }
  restoreLocomotion(p);
  gameStatePositioning(p);
  const bool keeperHolds = keeperHoldsBall();
  const AiPlayer* toucher = g_ballSim.lastToucher;
  // The ball at his feet with an opponent on it: he goes in with a standing tackle at once. Which
  // tackle this is (forced when no ball-contact move answers the carrier's touch) changes nothing in a
  // planned tackle, so the ball-contact choice is not asked for it here. The tackle's own contact
  // admission keeps him off a goalkeeper holding the ball.
  if (inPlay() && p->actionState.ticksInState >= 1 && toucher != nullptr && toucher->team != p->team &&
      AiPlayer::GetDistanceToBall(p) < 64.0f && BLOCK_canReachTackle(p)) {
    TACKLE_startStandingTackle(p, false);
    return;
  }
  // The running set play drives its taker.
  if (SetPlayState::RunningInitiator() == p) return;
  if (inPlay() && !isKeeper(p)) {
    tryJump(p);
    if (PLAY_shouldBlock(p, keeperHolds)) {
      BLOCK_enter(p);
      return;
    }
    // A struck ball coming his way: the lunge block.
    if (BLOCK_playBlockClip(p)) return;
    if (PLAY_shouldTackleCarrier(p, keeperHolds) && CONTACT_findBallContactMove(p, false, false, false)) {
      TACKLE_startStandingTackle(p, false);
      return;
    }
    if (TEAM_ballSerialChanged(p) && PLAY_shouldTakeBall(p, keeperHolds)) {
      AiPlayer::GainBallControl(p, 0);
      return;
    }
  }
  // A scenario's injury falls due while he plays on, not only when someone catches him.
  if (SituationMode::GetActive() != nullptr)
    if (const int32_t injury = SituationMode::TakeScheduledInjury(p, false)) INJURY_apply(INJURY_INJURED, p, 0, injury, 1, 0);
  const int32_t gs = gameState();
  // A human's player follows the team's order too for the few ticks after the switch that called him
  // to intercept, before the stick takes him over, and while the keeper holds the ball.
  if (!isKeeper(p) && (gs == AI_GS_IN_PLAY || gs == AI_GS_GOALKICK || gs == AI_GS_THROWIN) &&
      (p->controller == nullptr || keeperHolds || CHASE_isRecentInterceptCall(p))) {
    if (gs == AI_GS_THROWIN && assignedToThrowIn(p)) return;
    if (now() < p->positioning.holdUntil) return;
    followOrder(p);
    return;
  }
  if ((g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) != 0) {
    Vec3 back;
    if (!PLAY_walkBackForRestart(p, &back)) {
      AiPlayer::SetDesiredSpeed(p, 3.0f);
      return;
    }
  }
  Vec3 target = p->actor->moveTarget;
  if (p->controller == nullptr || gs == AI_GS_KICKOFF || gs == AI_GS_GOALKICK || gs == AI_GS_PENALTY ||
      gs == AI_GS_SHOOTOUT_KICK) {
    BODY_setMoveTarget(p->actor, &target, 1);
  } else if (gs == AI_GS_SETPIECE_A) {
    BODY_setMoveTarget(p->actor, &target, 1);
  } else if (p->actionState.ticksInState < 15) {
    Animation::MatchActor* a = ACTION_actor(p);
    if (a != nullptr) {
      Vec3 ahead;
      float distance = 0.0f, heading = 0.0f;
      a->PredictMove(15, &ahead, &distance, &heading, 0.4f, false);
      ahead.y = 0.0f;
      ACTION_facePoint(p, &ahead);
      BODY_setMoveTarget(p->actor, &ahead, 1);
      AiPlayer::SetDesiredSpeed(p, a->speed);
      ACTION_setFaceBallWhenSlow(p, false);
    }
  } else {
    PLAY_humanSteer(p);
  }
  if (g_aiEngine.clock.periodKind == 4) {
    if (const Vec3* slot = FormationBE::GetSlot(p->team->index, p->index)) {
      Vec3 at;
      PLAYER_adjustPlaceOnside(p, slot, &at);
      FIELD_clampToPitch(&at);
      BODY_setMoveTarget(p->actor, &at, 1);
    }
  }
}

void PLAY_exit(AiPlayer* p) {
  if (p == nullptr) return;
  p->teamRunPlan = 0;
  ACTION_setFaceBallWhenSlow(p, true);
}
