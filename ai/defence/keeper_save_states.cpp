// The keeper's save states: the preparatory step before a save, the run to a collection's start point,
// the save or collection move with its contact (catch, deflection, collection at the feet or miss, the
// double save over its reach points) and the get-up after it, with a second save from the ground.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_states.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

Tunable<float> kDeflectSkill{"GK_DEFLECT_SKILL", -1.0f};
Tunable<int32_t> kAllowBackPassPickUp{"ALLOW_BACKPASS_PICKUP"};

constexpr float kCatchRadius = 32.0f;
constexpr float kContactRadius = 12.0f;
constexpr float kReachTolerance = 80.0f;
constexpr float kPostHalf = 4.8f + 8.0f;
constexpr int32_t kAttributeHandling = 32;

int32_t now() { return g_aiEngine.matchTick; }
int32_t gameState() { return g_aiEngine.gameState; }
bool playing() { return gameState() == AI_GS_LATE_PLAY || gameState() == AI_GS_IN_PLAY || gameState() == AI_GS_SETPIECE_B; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float dist3(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
bool teamMate(const AiPlayer* a, const AiPlayer* b) {
  return a != nullptr && b != nullptr && a->team != nullptr && a->team == b->team;
}

void clearPlan(AiPlayer* k) {
  GK_setSavePlanned(k, 0);
  GK_setMoveCommitted(k, 0);
  GK_setCollectPlanned(k, 0);
  GK_setStepPhase(k, 0);
}

void releaseBall(AiPlayer* k) {
  if (g_ballSim.holder == k) BALL_release(k, true);
  GK_setHoldingBall(k, 0);
}

// The kick reaction anew for a ball played again while he was saving.
void reactAgain() {
  if (GK_eventAhead(BALL_EV_FIRST_BOUNCE, nullptr, nullptr) <= 0 && GK_eventAhead(BALL_EV_OUT, nullptr, nullptr) <= 0)
    return;
  AiPlayer* kicker = g_ballSim.prevHolder != nullptr ? g_ballSim.prevHolder : g_ballSim.lastToucher;
  if (kicker != nullptr) GK_reactToKick(kicker, 0.0f, GK_KICK_SHOT, 0.0f, 1.0f);
}

// The reach point of the i-th reach event of the playing move.
bool reachPoint(AiPlayer* k, int32_t i, Vec3* out, int32_t* remaining) {
  SaveSequenceEvent e{};
  if (!GK_findNthEvent(GK_findSequence(GK_getSaveSequence(k)), 28, i, &e)) return false;
  Vec3 origin = *GK_getAnimOrigin(k);
  const Vec3& warp = *GK_getWarpOffset(k);
  origin.x += warp.x;
  origin.z += warp.z;
  MATH_pointAtHeading(&origin, static_cast<float>(e.v[3]), GK_getAnimHeading(k) + GK_eventFloat(e, 1), out);
  out->y = static_cast<float>(e.v[4]);
  *remaining = std::max(1, static_cast<int32_t>(e.v[0]) - e.tick);
  return true;
}

void fireSave(AiPlayer* k) {
  const BallSim& b = g_ballSim;
  AiPlayer* shooter = b.holder != nullptr ? b.holder : b.prevHolder != nullptr ? b.prevHolder : b.kicker;
  const int32_t d = GK_getSaveDifficulty();
  MatchEventRecord e{};
  e.player = k;
  e.flags = GK_getFollowUp(k);
  e.value = d < 64 ? 0 : d < 192 ? 1 : 2;
  e.zoneFlags = (GK_getSaveStanceMask(k) >> 1) & 1;
  e.side = k->team != nullptr ? k->team->index : 0;
  e.position = *k->Position();
  e.speed = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
  e.ballPosition = b.livePos;
  e.spot = shooter != nullptr ? *shooter->Position() : b.livePos;
  const int32_t gs = gameState();
  // The restart flag 8192 travels in the first flag byte (8192 >> 8).
  e.bytes[0] = gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK || gs == AI_GS_LATE_PLAY ? 0x20 : 0;
  MATCHEVENT_fire(MEV_KEEPER_SAVE, &e);
  MATCHEVENT_fire(MEV_KEEPER_SAVE_REPORT, &e);
}

void takeInHands(AiPlayer* k, bool hands) {
  BALL_giveToPlayer(k, hands);
  BALL_setHandsHolder(k);
}

void contact(AiPlayer* k) {
  BallSim& b = g_ballSim;
  const int32_t kind = GK_getSaveKind(k);
  const float radius = kind == GK_KIND_CATCH ? kCatchRadius : kContactRadius;
  const Vec3 at = *GK_getContactPoint(k);
  const int32_t side = k->team->index;
  const GoalkeeperContact* first = GK_getContactCount(k) > 0 ? GK_getContact(k, 0) : nullptr;
  STOPPAGE_playLog(2, "keeper %d/%d at the contact: the ball %.1f from the planned point, he stands %.1f from his first contact point",
                   side, k->index, static_cast<double>(dist3(b.livePos, at)),
                   first != nullptr ? static_cast<double>(distXZ(*k->Position(), first->point)) : -1.0);
  if (dist3(b.livePos, at) > radius) {
    STOPPAGE_playLog(2, "keeper %d/%d misses the ball by %.0f (%s)", side, k->index, dist3(b.livePos, at),
                     GK_getSaveSequence(k) != nullptr ? GK_getSaveSequence(k) : "-");
    return;
  }
  static const char* const kWhat[] = {"catches", "deflects", "dives past", "reacts to", "collects at his feet",
                                      "punches"};
  STOPPAGE_playLog(1, "keeper %d/%d %s the ball (%s)", side, k->index, kWhat[kind >= 0 && kind <= 5 ? kind : 2],
                   GK_getSaveSequence(k) != nullptr ? GK_getSaveSequence(k) : "-");
  if (kind != GK_KIND_MISS) {
    MatchEventRecord r{};
    r.player = k;
    MATCHEVENT_fire(MEV_BALL_DEFLECTED, &r);
  }
  if (kind == GK_KIND_DEFLECT || kind == GK_KIND_COLLECT_HIGH) {
    takeInHands(k, true);
    BALL_release(k, false);
    KEEPER_deflectBall(k);
  } else if (kind == GK_KIND_CATCH && GK_getReachTickCount(k) < 2) {
    if (b.holder != k) {
      takeInHands(k, true);
      BALL_placeAt(&at, true);
    }
    GK_setHoldingBall(k, 1);
  } else if (kind == GK_KIND_COLLECT_NO_HANDS) {
    takeInHands(k, false);
    BALL_placeAt(&at, true);
    GK_setHoldingBall(k, 0);
  }
  if (kind != GK_KIND_MISS) fireSave(k);
}

// The double save: the ball is carried from reach point to reach point and caught at the last.
bool reachEvents(AiPlayer* k) {
  BallSim& b = g_ballSim;
  const int32_t count = GK_getReachTickCount(k);
  for (int32_t i = 0; i < count; ++i) {
    if (GK_getReachTick(k, i) != now()) continue;
    Vec3 point{};
    int32_t remaining = 1;
    if (!reachPoint(k, i, &point, &remaining)) return false;
    const float l = g_fieldGeometry.halfLength;
    const bool atPost = std::fabs(std::fabs(point.z) - l) < 9.6f && std::fabs(std::fabs(point.x) - SAVE_POST_X) < kPostHalf;
    if ((b.flightSerial != GK_getPlanFlight(k) && dist3(b.livePos, point) >= kReachTolerance) || atPost) {
      KEEPER_endSave(false, k);
      releaseBall(k);
      return true;
    }
    if (b.holder != nullptr) BALL_release(b.holder, false);
    BALL_placeAt(&point, false);
    Vec3 target{};
    BALL_getFuturePos(remaining, true, &target);
    BALL_launchKick(k, &target, remaining, 0.0f, 0x2000, true, false);
    GK_setPlanFlight(k, b.flightSerial);
    GK_setLastRelease(k, now() + remaining + 1, b.flightSerial);
    if (i == count - 1) {
      takeInHands(k, true);
      GK_setHoldingBall(k, 1);
    }
  }
  return false;
}

bool isBackPass(const AiPlayer* k) {
  const BallSim& b = g_ballSim;
  return teamMate(b.prevHolder, k) && b.prevHolder != k && kAllowBackPassPickUp.Get() == 0 && GK_isHandlingBarred(k) &&
         !GK_isHoldingBall(k);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Callbacks

Animation::InstanceRef* KEEPER_stepEndCallback(Animation::InstanceRef* result, Animation::ActorAnim*,
                                               Animation::InstanceRef*, float* heading, float*, int32_t*,
                                               Animation::NextHandler*, void* object) {
  AiPlayer* k = static_cast<AiPlayer*>(object);
  if (k == nullptr) return result;
  if (g_ballSim.flightSerial == GK_getPlanFlight(k)) {
    GK_setStepPhase(k, 0);
    GK_setAnimHeading(k, k->actor->heading);
    GK_setAnimOrigin(k, k->Position());
    GK_buildContactList(k);
    // The save move follows the step at once, with its own end callback.
    GK_playSequence(k, GK_findSequence(GK_getSaveSequence(k)), heading != nullptr ? *heading : k->actor->heading,
                    1.0f, 0.0f, false, KEEPER_saveEndCallback);
  } else {
    clearPlan(k);
  }
  return result;
}

Animation::InstanceRef* KEEPER_saveEndCallback(Animation::InstanceRef* result, Animation::ActorAnim*,
                                               Animation::InstanceRef*, float*, float*, int32_t*,
                                               Animation::NextHandler*, void* object) {
  AiPlayer* k = static_cast<AiPlayer*>(object);
  if (k == nullptr) return result;
  if (g_ballSim.holder == k) {
    CONTROL_pullToPlayer(k, nullptr);
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_WITH_BALL, false, 0, 0);
    GK_setPickUpFlag(k, 0);
    if (!isBackPass(k)) {
      BALL_setHandsHolder(k);
      if (Animation::MatchActor* a = GK_actor(k)) a->FacePoint(&g_fieldGeometry.centreSpot);
      if (g_moveGroups.keeperWithBall != SEQUENCE_NONE) MOVEGROUP_switch(k, g_moveGroups.keeperWithBall, 10.0f);
    }
    return result;
  }
  const uint16_t group = GK_isHoldingBall(k) ? g_moveGroups.keeperWithBall : g_moveGroups.marking[0];
  if (group != SEQUENCE_NONE) MOVEGROUP_switch(k, group, 10.0f);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// The states

void GK_state14Update(AiPlayer* k) {
  if (k == nullptr || k->team == nullptr) return;
  if (!playing()) AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  if (g_ballSim.flightSerial == GK_getPlanFlight(k)) {
    GK_setShotAlert(k, 0);
    // A step that ended without its callback (no animated body, or no clip to play) hands over here.
    if (GK_getStepPhase(k) && !GK_bodyBusy(k)) {
      GK_setStepPhase(k, 0);
      GK_setAnimHeading(k, k->actor->heading);
      GK_setAnimOrigin(k, k->Position());
      GK_playSequence(k, GK_findSequence(GK_getSaveSequence(k)), GK_getSaveHeading(k), 1.0f, 4.0f, false,
                      KEEPER_saveEndCallback);
    }
    if (!GK_getStepPhase(k)) {
      GK_buildContactList(k);
      AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_SAVE, false, 0, 0);
    }
    return;
  }
  KEEPER_endSave(true, k);
  KEEPER_endSave(false, k);
  reactAgain();
}

void GK_state15Update(AiPlayer* k) {
  if (k == nullptr || k->team == nullptr || k->actor == nullptr) return;
  BallSim& b = g_ballSim;
  GK_setReadyLevel(k, 0);
  GK_setReady(k, true);
  const Vec3 origin = *GK_getCollectOrigin(k);
  AiPlayer::SetMoveTarget(k, &origin);
  Animation::MatchActor* a = GK_actor(k);
  if (a != nullptr && a->speed < 5.0f &&
      ANGLE_absWrap(ANGLE_headingXZ(k->Position(), &origin) - a->GetMoveHeading()) > 1.0f / 12.0f)
    KEEPER_steerMoveGroup(k);
  const float d = distXZ(*k->Position(), origin);
  const int32_t collectTick = GK_getCollectTick(k);
  const float need = collectTick > 0 ? d / static_cast<float>(collectTick) : d;
  if (a != nullptr) a->wantedFacing = AiPlayer::GetHeadingToBall(k);
  const float t = GK_timeToReach(k, &origin, GK_getCollectSpeed(k));
  float speed = GK_getCollectSpeed(k);
  speed = static_cast<float>(now()) + t <= static_cast<float>(GK_getContactTick(k) - collectTick)
              ? std::max(0.0f, speed - 0.5f)
              : std::min(9.0f, speed + 0.5f);
  GK_setCollectSpeed(k, speed);
  AiPlayer::SetDesiredSpeed(k, std::min(speed, k->actor->maxSpeed));
  KEEPER_cancelReaction(k);
  if (!playing()) {
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  // A touch by somebody else before his contact spoils the run.
  AiPlayer* toucher = nullptr;
  int32_t touchTick = 0;
  Vec3 touchPoint{};
  const bool touch = BALL_getScheduledTouch(&toucher, &touchTick, &touchPoint);
  bool spoiled = false;
  if (touch) {
    const int32_t margin = BALL_getPeakHeight() > 96.0f && SETPIECE_isFreeKickUntouched() &&
                                   GK_getConsideredFlight(k) != b.flightSerial
                               ? 0
                               : 5;
    spoiled = touchTick < GK_getContactTick(k) + margin && d > 144.0f;
  }
  // A team-mate about to play the ball where the keeper arrives is run into.
  const int32_t ahead = GK_getContactTick(k) - now();
  if (touch && teamMate(toucher, k) && toucher != k && b.holder == toucher && ahead > 0 && ahead < 12 &&
      std::abs(touchTick - now() - ahead) <= 3 && toucher->actionState.state != ACTIONSTATE_TRAP) {
    AiPlayer::SetDesiredSpeed(toucher, 0.0f);
    AiPlayer::SetActionState(toucher, ACTIONSTATE_FALLEN, false, ahead + 10, 0);
  }
  const bool drop = !GK_getCollectPlanned(k) || b.flightSerial != GK_getPlanFlight(k) || b.holder != nullptr ||
                    (b.lastToucher != nullptr && b.lastToucher != k && AiPlayer::HasStruckBall(b.lastToucher)) ||
                    spoiled || (SETPIECE_isFreeKickUntouched() && touch && touchTick < GK_getContactTick(k));
  const int32_t startTick = now() + collectTick;
  if (drop || startTick > GK_getContactTick(k)) {
    GK_setMoveCommitted(k, 0);
    GK_setCollectPlanned(k, 0);
    GK_setSavePlanned(k, 0);
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  GK_setLastRelease(k, GK_getLastReleaseTick(k), b.flightSerial);
  if (startTick < GK_getContactTick(k)) {
    if (a != nullptr)
      a->wantedFacing = distXZ(*k->Position(), origin) >= 400.0f ? ANGLE_headingXZ(k->Position(), &origin)
                                                                 : AiPlayer::GetHeadingToBall(k);
    return;
  }
  // The start tick: the move starts when he is close enough and nobody of his side plays it first.
  GK_setCollectPlanned(k, 0);
  GK_setSavePlanned(k, 0);
  const bool mateFirst = touch && teamMate(toucher, k) && toucher != k && toucher == b.lastToucher &&
                         toucher->actionState.state != ACTIONSTATE_PLAY && touchTick < GK_getContactTick(k);
  if (collectTick >= 1 && d <= 200.0f && need <= 5.0f && !mateFirst) {
    const float h = GK_getCollectHeading(k);
    GK_playSequence(k, GK_findSequence(GK_getSaveSequence(k)), h, 1.0f, static_cast<float>(std::min(collectTick, 16)),
                    false, KEEPER_saveEndCallback);
    KEEPER_slide(k, origin.x - k->Position()->x, origin.z - k->Position()->z, collectTick);
    // The facing the move has just given him, as the body reports it: the player's own copy of his
    // heading catches up only at the body's next step, and reach and contact points placed from it
    // would be turned away from where the move takes him.
    GK_setAnimHeading(k, a != nullptr ? a->GetHeading() : k->actor->heading);
    KEEPER_cancelReaction(k);
    GK_record(k).warpOffset = Vec3{};
    GK_record(k).warpTicks = collectTick;
    GK_buildContactList(k);
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_COLLECT, true, 0, 0);
    return;
  }
  GK_setMoveCommitted(k, 0);
  AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
}

void GK_state16Update(AiPlayer* k) {
  if (k == nullptr || k->team == nullptr || k->actor == nullptr) return;
  if (GK_getMoveCommitted(k)) {
    const Vec3& w = *GK_getWarpOffset(k);
    const float n = static_cast<float>(GK_getWarpTicks(k) + 1);
    const Vec3 to{k->Position()->x + w.x / n, 0.0f, k->Position()->z + w.z / n};
    if (w.x != 0.0f || w.z != 0.0f) AiPlayer::PlaceAt(k, &to);
  }
  GK_setShotAlert(k, 0);
  KEEPER_saveStateUpdate(k);
}

void GK_state17Update(AiPlayer* k) {
  if (k != nullptr && k->team != nullptr && k->actor != nullptr) KEEPER_saveStateUpdate(k);
}

void KEEPER_saveStateUpdate(AiPlayer* k) {
  BallSim& b = g_ballSim;
  // 1. A double save that lost its ball.
  if (b.holder != k && b.flightSerial != GK_getPlanFlight(k) && GK_getReachTickCount(k) >= 2) {
    KEEPER_endSave(true, k);
    releaseBall(k);
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  // 2. The legs keep positioning.
  KeeperThreat threat{nullptr, b.livePos, 0};
  Vec3 target{};
  KEEPER_choosePosition(&threat, k, &target);
  AiPlayer::SetMoveTarget(k, &target);
  // 3. Getting up. The rest of the tick still runs: a contact due on this very tick is still made.
  if (!GK_isHoldingBall(k) && GK_getRecoveryTick(k) != 0 && k->actionState.ticksInState >= GK_getRecoveryTick(k)) {
    KEEPER_getUp(k, GK_getLandingPose(k));
    GK_setRecoveryTick(k, 0);
  }
  // 4. The contact tick and the reach points.
  const int32_t kind = GK_getSaveKind(k);
  // The first tick at or after the contact (a plan whose contact tick has passed meets the ball at once).
  const bool contactTick =
      GK_getMoveCommitted(k) && now() >= GK_getContactTick(k) + (kind == GK_KIND_DEFLECT ? 1 : 0);
  bool atContact = false;
  if (!GK_getCollectPlanned(k)) {
    // Whether the hands meet the ball is judged from the ball and the planned contact point alone: the
    // body does not follow the clip's recorded root exactly (the warp, the locomotion), so its distance
    // from the clip's contact point would end saves whose hands do reach the ball.
    atContact = contactTick;
    if (reachEvents(k)) return;
  }
  // 5. The move is over.
  if (!GK_getMoveCommitted(k)) {
    if (!GK_bodyBusy(k)) AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  // 7. The ball was played since the plan.
  if (b.flightSerial != GK_getPlanFlight(k)) {
    if (b.prevHolder != k) {
      releaseBall(k);
      if (KEEPER_endSave(true, k)) {
        clearPlan(k);
        reactAgain();
      }
      return;
    }
    if (dist3(b.livePos, *GK_getContactPoint(k)) > (kind == GK_KIND_CATCH ? kCatchRadius : kContactRadius)) {
      clearPlan(k);
      // A collection that came to nothing: he is straight back on his toes, over 4 ticks.
      if (k->actionState.state == ACTIONSTATE_KEEPER_COLLECT && MOVEGROUP_playing(k) == SEQUENCE_NONE &&
          g_moveGroups.keeperAnticipation != SEQUENCE_NONE)
        MOVEGROUP_switch(k, g_moveGroups.keeperAnticipation, 4.0f);
      return;
    }
  }
  // 8. A collection goes on to its run.
  if (GK_getCollectPlanned(k)) {
    GK_setRecoveryTick(k, 0);
    AiPlayer* toucher = nullptr;
    int32_t touchTick = 0;
    Vec3 touchPoint{};
    if (BALL_getScheduledTouch(&toucher, &touchTick, &touchPoint) && teamMate(toucher, k) && toucher != k &&
        toucher->actionState.state == ACTIONSTATE_DRIBBLE && distXZ(touchPoint, *GK_getContactPoint(k)) < 48.0f)
      AiPlayer::GiveUpBall(toucher, 0);
    KEEPER_settleMoveGroup(k);
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_COLLECT_RUN, false, 0, 0);
    return;
  }
  // 9. A team-mate who last played the ball leaves it to him. One who holds it (a trap's first touch
  // settled at his feet, say) is about to touch it again and is left alone: leaving a ball state does
  // not let go of the ball, and a holder in PLAY keeps it pinned at his feet, where nobody may take it.
  // The side lets this flight run: otherwise PLAY hands the ball straight back to its designated
  // receiver, who claims it anew on the next tick and is sent back again, every tick until the contact.
  AiPlayer* last = b.lastToucher;
  const bool stillOnIt = last == b.holder || AiPlayer::IsInTouchPhase(last);
  if (gameState() == AI_GS_IN_PLAY && teamMate(last, k) && last != k && last->actionState.state != ACTIONSTATE_PLAY &&
      !stillOnIt && kind != GK_KIND_REACTION) {
    AiPlayer::SetActionState(last, ACTIONSTATE_PLAY, false, 0, 0);
    TEAM_letBallRun(last);
  }
  // 10. Until the contact tick.
  GK_countSaveTick(k);
  if (!atContact) return;
  // 11 and 12. The contact.
  contact(k);
  GK_setSavePlanned(k, 0);
  GK_setMoveCommitted(k, 0);
}

// ---------------------------------------------------------------------------------------------------
// Deflections

float KEEPER_deflectAccuracy(float skill, float speed, float flightAge) {
  const float a = skill - (speed - 0.25f * flightAge - 10.0f) / 30.0f;
  const float r = static_cast<float>(SIMRAND_get()) / 65536.0f;
  if (a > 0.0f) return a * (std::pow(r, 20.0f) * 0.9f * 0.75f + r * 0.1f) + r * (1.0f - a);
  const float q = 1.0f - r;
  return r * (a + 1.0f) - a * (1.0f - q * q * q);
}

void KEEPER_deflectBall(AiPlayer* k) {
  SaveSequenceEvent e{};
  if (!GK_findNthEvent(GK_findSequence(GK_getSaveSequence(k)), 55, 0, &e)) return;
  BallSim& b = g_ballSim;
  // The push of the move in the keeper's frame (x to his left, y up, z forward), its length the speed.
  float lx = GK_eventFloat(e, 3), ly = GK_eventFloat(e, 4), lz = GK_eventFloat(e, 5);
  const Animation::MatchActor* a = GK_actor(k);
  if (a != nullptr && a->IsCannedMirrored()) lx = -lx;
  const float len = std::sqrt(lx * lx + ly * ly + lz * lz);
  const float v = len > 0.0f ? len * 10.0f : 10.0f;
  const float s = BALL_getSpeed();
  const float cap = std::max(s * 0.85f, v * 0.5f);
  const float factor = std::clamp(2.0f - v * 0.1f, 1.0f, 2.0f);
  const float out = std::min({factor * v, cap, 20.0f});
  const float facing = k->actor->heading;
  float outHeading = facing + MATH_atan2(lx, lz);
  float outPitch = MATH_atan2(ly, std::sqrt(lx * lx + lz * lz));  // turns
  float speed = out;
  bool solved = false;
  if (s > 10.0f && GK_getSaveKind(k) != GK_KIND_COLLECT_HIGH && len > 0.0f) {
    const Vec3& in = b.velocity;
    const float inHeading = MATH_atan2(in.x, in.z);
    const float inPitch = MATH_atan2(in.y, std::sqrt(in.x * in.x + in.z * in.z));
    const float g = ANGLE_wrap(outHeading - inHeading);
    const float set = kDeflectSkill.Get();
    const float skill = set >= 0.0f ? set : static_cast<float>(AiPlayer::GetAttribute(k, kAttributeHandling, false)) / 100.0f;
    const float acc = KEEPER_deflectAccuracy(skill, s, static_cast<float>(b.flightAge));
    // The error turns the ball by a share of the angle between its way out and its way in, onward
    // from the way out. Turned back towards its way in instead, a poor parry at his line let the shot
    // go on into his goal or behind it.
    outHeading += acc * g;
    outPitch += (inPitch - outPitch) * skill;
    if (MATH_tan(outPitch) > 4.0f) outPitch -= 1.0f / 18.0f;
    speed = (cap - out) * skill + out;
    BALL_registerTouch(k, 0);
    solved = true;
  }
  const float level = MATH_cos(outPitch) * speed;
  const Vec3 vel{MATH_sin(outHeading) * level, MATH_sin(outPitch) * speed, MATH_cos(outHeading) * level};
  BALL_kickWithVelocity(k, &vel, 0.0f, 0.0f, 0, 0);
  // A slow ball or a punch is pushed off his hands: he stays clear of it for three ticks more.
  GK_setLastRelease(k, solved ? now() : now() + 3, b.flightSerial);
}

// ---------------------------------------------------------------------------------------------------
// Getting up

const Animation::Sequence* KEEPER_getUpSequence(AiPlayer* k, const char* pose) {
  const Animation::Sequence* standing = GK_findSequence("GETUP_STANDING_STAND");
  if (pose == nullptr || std::strcmp(pose, "STANDING") == 0) return standing;
  Vec3 ahead{};
  BALL_getFuturePos(50, true, &ahead);
  const float turn = ANGLE_wrap(ANGLE_headingXZ(k->Position(), &ahead) - k->actor->heading);
  const float m = std::fabs(turn);
  const char* side = turn < 0.0f ? "R" : "L";
  char name[64];
  if (m < 0.0639f) std::snprintf(name, sizeof name, "GETUP_%s_STAND", pose);
  else if (m < 0.1889f) std::snprintf(name, sizeof name, "GETUP_%s_STAND_45%s", pose, side);
  else if (m < 0.3139f) std::snprintf(name, sizeof name, "GETUP_%s_STAND_90%s", pose, side);
  else if (m < 0.4389f) std::snprintf(name, sizeof name, "GETUP_%s_STAND_135%s", pose, side);
  else std::snprintf(name, sizeof name, "GETUP_%s_STAND_180", pose);
  const Animation::Sequence* s = GK_findSequence(name);
  return s != nullptr ? s : standing;
}

void KEEPER_getUp(AiPlayer* k, const char* pose) {
  GK_playSequence(k, KEEPER_getUpSequence(k, pose), k->actor->heading, playing() ? 1.0f : 0.45f, 10.0f, false, nullptr);
  AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_GET_UP, false, 0, 0);
}

bool KEEPER_getUpChoice(AiPlayer* k, int32_t* outState) {
  if (gameState() != AI_GS_IN_PLAY) return false;
  if (GK_getSavePlanned(k)) {
    *outState = ACTIONSTATE_KEEPER_SAVE;
    return true;
  }
  const Animation::MatchActor* a = GK_actor(k);
  const Animation::Sequence* s = a != nullptr ? a->GetCurrentSequence() : nullptr;
  if (s == nullptr || !GK_bodyBusy(k)) return false;
  const float time = a->GetSequenceTime();
  SaveSequenceEvent e{};
  if (GK_findNthEvent(s, 31, 0, &e) && time >= static_cast<float>(e.tick) && GK_getKickDuringState23(k)) {
    Vec3 third{};
    const int32_t ahead = GK_eventAhead(BALL_EV_FIRST_BOUNCE, &third, nullptr);
    if (ahead >= 1 && std::fabs(third.x) < 805.632f) {
      *outState = ACTIONSTATE_KEEPER_SAVE;
      return true;
    }
  }
  if (!GK_findNthEvent(s, 30, 0, &e) || time < static_cast<float>(e.tick)) return false;
  const BallSim& b = g_ballSim;
  const float d = distXZ(*k->Position(), b.livePos);
  if (b.lastToucher != nullptr && b.lastToucher != k && AiPlayer::HasStruckBall(b.lastToucher) &&
      distXZ(*b.lastToucher->Position(), *k->Position()) < 320.0f) {
    GK_startChargeCooldown(k);
    *outState = ACTIONSTATE_KEEPER_PLAY;
    return true;
  }
  if (b.holder != nullptr || !GK_inHandlingBox(k, &b.livePos)) return false;
  const float toBall = AiPlayer::GetHeadingToBall(k);
  const float move = a->GetMoveHeading();
  if (!(ANGLE_absWrap(k->actor->heading - toBall) < 1.0f / 6.0f || ANGLE_absWrap(move - toBall) < 0.125f)) return false;
  const bool near = d < 160.0f;
  const bool touch = GK_scheduledTouchInReach() && d < 240.0f && GK_scheduledTouchPlayer() != nullptr &&
                     !teamMate(GK_scheduledTouchPlayer(), k) && GK_scheduledTouchTick() - now() <= 40;
  if (!near && !touch) return false;
  GK_planCollect(k, 0);
  GK_startChargeCooldown(k);
  if (!GK_getMoveCommitted(k)) return false;
  *outState = ACTIONSTATE_KEEPER_COLLECT_RUN;
  return true;
}

void GK_state23Update(AiPlayer* k) {
  if (k == nullptr || k->team == nullptr || k->actor == nullptr) return;
  if (!GK_bodyBusy(k)) {
    const int32_t gs = gameState();
    if (gs == AI_GS_STOPPAGE || gs == AI_GS_SETPIECE_A || gs == AI_GS_SETPIECE_C) {
      AiPlayer::SetMoveTarget(k, k->Position());
      AiPlayer::SetDesiredSpeed(k, 0.0f);
      AiPlayer::SetActionState(k, ACTIONSTATE_IDLE_WALK, true, 0, 0);
    } else {
      AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, true, 0, 0);
    }
    return;
  }
  int32_t next = -1;
  if (KEEPER_getUpChoice(k, &next)) {
    if (next == ACTIONSTATE_KEEPER_SAVE) {
      Vec3 contactPoint{};
      int32_t ticks = 0;
      int32_t mode = SAVEMODE_SAVE;
      if (!GK_executeSave(k, &contactPoint, &ticks, &mode, 0, false, GK_KICK_SHOT, false, false, true)) {
        GK_setConsideredFlight(k, g_ballSim.flightSerial);
      } else {
        GK_setPlanFlight(k, g_ballSim.flightSerial);
        if (GK_getStepSequence(k) == nullptr) {
          GK_setStepPhase(k, 0);
          GK_setMoveCommitted(k, 1);
          GK_playSequence(k, GK_findSequence(GK_getSaveSequence(k)), GK_getSaveHeading(k), 1.0f,
                          static_cast<float>(std::min(GK_getContactTick(k) - now(), 10)), false, KEEPER_saveEndCallback);
          GK_setAnimOrigin(k, k->Position());
          GK_setAnimHeading(k, GK_getSaveHeading(k));
          GK_buildContactList(k);
          AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_SAVE, true, 0, 0);
          GK_setSaveStartTick(k, 0);
        }
      }
    } else {
      AiPlayer::SetActionState(k, next, false, 0, 0);
    }
  }
  GK_setSaveHeading(k, AiPlayer::GetHeadingToBall(k));
}

// ---------------------------------------------------------------------------------------------------
// Small body operations

bool KEEPER_steerMoveGroup(AiPlayer* k) {
  Animation::MatchActor* a = GK_actor(k);
  if (a == nullptr || MOVEGROUP_playing(k) == SEQUENCE_NONE) return false;
  a->moveHeadingTarget = ANGLE_headingXZ(k->Position(), &k->actor->moveTarget);
  return true;
}

void KEEPER_slide(AiPlayer* k, float dx, float dz, int32_t ticks) {
  if (Animation::MatchActor* a = GK_actor(k)) a->SetLocomotion(dx, dz, static_cast<float>(std::max(ticks, 1)), true, false);
}

void KEEPER_resetForRestart(AiPlayer* k) {
  if (k == nullptr) return;
  if (GK_getMoveCommitted(k)) KEEPER_endSave(true, k);
  else AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, true, 0, 0);
  KEEPER_cancelReaction(k);
}
