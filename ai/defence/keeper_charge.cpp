// The goalkeeper's charge (action state 21): whether to come off his line at the threat, and the run at
// the ball or the anticipated point that follows, kept up a while after the decision stops asking for
// it; and the pick-up of a loose ball outside his area with a pick-up move. Distances in pitch units,
// headings in turns. Game thread only.
#include <algorithm>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

Tunable<int32_t> kDisableCharge{"GK_DISABLE_CHARGE"};
Tunable<int32_t> kStripRange{"CHARGE_STRIP_RANGE"};
Tunable<int32_t> kFullSpeedRange{"CHARGE_FULLSPEED_RANGE"};
Tunable<int32_t> kCommitTime{"CHARGE_COMMIT_TIME"};

constexpr float kMinReach = 144.0f;
constexpr float kHumanReach = 0.8f;
constexpr float kPassWindow = 1.0f / 6.0f;
constexpr float kLowBall = 96.0f;
constexpr float kChargeSpeed = 19.0f;
constexpr float kLineMargin = 16.0f;
constexpr float kBeyondLine = 48.0f;
constexpr float kTurnFirst = 0.375f;
constexpr int32_t kPickUpCategory = 12;  // canned moves of the bank's cell (1, 12)
constexpr float kPickUpScore = 295.76f;  // sqrt(18432) + 160
constexpr float kHighPickUp = 80.0f;

const Vec3& ball() { return g_ballSim.livePos; }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }
float headingXZ(const Vec3& from, const Vec3& to) { return MATH_atan2(to.x - from.x, to.z - from.z); }
float goalSign(const AiPlayer* k) { return GK_ownGoalZ(k) < 0.0f ? -1.0f : 1.0f; }
bool inPlayStates() {
  const int32_t s = g_aiEngine.gameState;
  return s == AI_GS_LATE_PLAY || s == AI_GS_IN_PLAY || s == AI_GS_SETPIECE_B;
}

// The point lies strictly inside the box in front of the keeper's goal: half width about the long axis,
// depth from the goal line into the pitch.
bool inChargeBox(const AiPlayer* k, const Vec3& p, float halfWidth, float depth) {
  const float into = (GK_ownGoalZ(k) - p.z) * goalSign(k);
  return std::fabs(p.x) < halfWidth && into > 0.0f && into < depth;
}

}  // namespace

float KEEPER_chargeReach(int32_t unmarked, bool passOnItsWay, float aggression, int32_t stripRange) {
  const float R = static_cast<float>(stripRange);
  if (unmarked <= 0 && !passOnItsWay) return aggression * 160.0f + R * 32.0f;
  if (unmarked <= 1) return aggression * 640.0f + R * 96.0f;
  if (unmarked == 2) return aggression * 480.0f + R * 64.0f;
  return aggression * 320.0f + R * 48.0f;
}

float KEEPER_chargeBoxHalfWidth(int32_t unmarked) {
  return ((480.0f - 160.0f * static_cast<float>(unmarked)) + 402.816f * 2.5f) / 2.0f;
}

bool KEEPER_shouldCharge(AiPlayer* k, const KeeperThreat* threat) {
  if (k == nullptr || k->team == nullptr || threat == nullptr) return false;
  if (kDisableCharge.Get() != 0 || GK_getChargeCooldown(k) > 0) return false;
  const float d = distXZ(*k->Position(), ball());
  GK_countThreats(k);
  const int32_t n = GK_getUnmarkedAttackers(k);
  const bool pass = threat->ticks != 0;
  const float reach =
      KEEPER_chargeReach(n, pass, AiPlayer::GetAttributeScaled(k, 2, false), kStripRange.Get());
  const float halfWidth = KEEPER_chargeBoxHalfWidth(n);
  if (pass) {
    const Vec3& v = g_ballSim.velocity;
    const Vec3 goal{0.0f, 0.0f, GK_ownGoalZ(k)};
    if (ANGLE_absWrap(MATH_atan2(v.x, v.z) - headingXZ(ball(), goal)) > kPassWindow) return false;
    const Vec3 at = ball();
    if (!(GK_timeToReach(k, &at, 7.0f) < static_cast<float>(threat->ticks))) return false;
    if (!(reach * 1.5f > d) || !inChargeBox(k, ball(), halfWidth, reach)) return false;
    return ball().y < kLowBall;
  }
  float r = reach;
  if (k->controller != nullptr) r *= kHumanReach;
  r = std::max(r, kMinReach);
  if (g_ballSim.holder == nullptr && BALL_getFlightKickType() == 1) return false;
  if (!inChargeBox(k, ball(), halfWidth, reach)) return false;
  return d < r;
}

void GK_chargeUpdate(AiPlayer* k) {
  if (k == nullptr || k->team == nullptr || k->actor == nullptr) return;
  PlayerActionState& st = k->actionState;
  GK_reportStance(k, 8);
  GK_setSaveHeading(k, AiPlayer::GetHeadingToBall(k));
  if (!inPlayStates()) {
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  if (GK_getSavePlanned(k)) {
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, true, 0, 0);
    return;
  }
  float claim = 0.0f;
  if (KEEPER_canClaimBall(k, &claim) && KEEPER_tryClaimBall(k, claim)) return;
  // A collection only for a ball nobody holds: a collection run drops a held ball on its first tick, and
  // handing over to one each tick left him standing between the two while a dribbler ran at him.
  if (!GK_bodyBusy(k) && g_ballSim.holder == nullptr) {
    GK_planCollect(k, 0);
    if (GK_getCollectPlanned(k)) {
      GK_setRecoveryTick(k, 0);
      KEEPER_settleMoveGroup(k);
      AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_COLLECT_RUN, true, 0, 0);
      return;
    }
  }
  KeeperThreat t{};
  KEEPER_findThreat(&t, k);
  k->actor->maxSpeed = kChargeSpeed;
  float speed = kChargeSpeed;
  const Vec3& at = *k->Position();
  if (t.player != nullptr && std::fabs(t.point.z) < std::fabs(at.z)) {
    const float range = static_cast<float>(kFullSpeedRange.Get()) * 16.0f;
    if (std::fabs(t.point.x - at.x) <= range && std::fabs(t.point.z - at.z) <= range) {
      const Animation::MatchActor* a = ACTION_actor(t.player);
      const float theirs = a != nullptr ? a->speed : 0.0f;
      speed = std::max((theirs + 9.5f) / 2.0f, 3.0f);
    }
  }
  if (t.player != nullptr && t.player->team == k->team && !ACTION_isContestingBall(t.player) &&
      (GK_getKeeperController(k) == nullptr || t.ticks == 0)) {
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, true, 0, 0);
    return;
  }
  const float line = GK_ownGoalZ(k), s = goalSign(k);
  if ((t.point.z - line) * s > 0.0f) t.point.z = line - s * kBeyondLine;
  Vec3 target{};
  int32_t code = KEEPER_choosePosition(&t, k, &target);
  GK_setShotAlert(k, 0);
  GK_setReadyLevel(k, KEEPER_readyLevel(k));
  // Commitment: once the decision said "charge", he keeps at it a while after it stops saying so.
  if (code == KEEPER_MOVE_CHARGE) st.argA = KEEPER_MOVE_CHARGE;
  if (st.argA == KEEPER_MOVE_CHARGE) {
    if (code == KEEPER_MOVE_CHARGE) {
      st.argB = 0;
    } else {
      ++st.argB;
      if (g_ballSim.holder != nullptr && st.argB < kCommitTime.Get()) {
        KEEPER_anticipatePoint(&target, &t, k, kAnticipation.Get());
        code = KEEPER_MOVE_CHARGE;
      }
    }
  }
  // A holder facing away from him: the keeper waits a little nearer his goal for the turn.
  if (const AiPlayer* h = g_ballSim.holder; h != nullptr && h->actor != nullptr &&
                                            ANGLE_absWrap(h->actor->heading - k->actor->heading) < 0.25f) {
    const Vec3 goal{0.0f, 0.0f, line};
    const float back = static_cast<float>(kStripRange.Get()) * 3.2f;
    const float hg = headingXZ(ball(), goal);
    target.x += MATH_sin(hg) * back;
    target.z += MATH_cos(hg) * back;
  }
  const float limit = g_fieldGeometry.halfLength - kLineMargin;
  target.z = std::clamp(target.z, -limit, limit);
  target.y = 0.0f;
  AiPlayer::SetMoveTarget(k, &target);
  if (Animation::MatchActor* a = ACTION_actor(k)) {
    if (ANGLE_absWrap(headingXZ(at, target) - a->GetMoveHeading()) > kTurnFirst && a->speed > 0.75f) speed = 0.0f;
    a->wantedFacing = AiPlayer::GetHeadingToBall(k);
  }
  AiPlayer::SetDesiredSpeed(k, speed);
  if (code != KEEPER_MOVE_CALLED_OUT && code != KEEPER_MOVE_CHARGE)
    AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_PLAY, true, 0, 0);
}

bool KEEPER_tryPickUpBall(AiPlayer* k) {
  if (k == nullptr || k->team == nullptr || k->actor == nullptr) return false;
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return false;
  const Vec3& at = *k->Position();
  const float facing = k->actor->heading;
  const Animation::Sequence* chosen = nullptr;
  bool chosenMirror = false;
  int32_t kind = DISTRIBUTE_PICK_UP_LONG;
  float chosenDy = 0.0f, chosenDh = 0.0f;
  Vec3 chosenBall{}, chosenHand{};
  int32_t chosenTick = 0;
  for (const Animation::Sequence* s = bank->FindFirst(1, kPickUpCategory, -1, false); s != nullptr;
       s = bank->FindNext()) {
    const Animation::SequenceEvent* e = nullptr;
    if (!s->FindContactEvent(&e)) continue;
    const float height = static_cast<float>(e->ContactZ());
    for (bool mirror : {false, true}) {
      const float dir = ANGLE_wrap(facing + (mirror ? -e->ContactY() : e->ContactY()));
      // Only a move that gathers the ball on the way upfield.
      const bool upfield = k->team->side == 0 ? ANGLE_absWrap(dir) <= 0.3056f : ANGLE_absWrap(dir) > 0.1944f;
      if (!upfield) continue;
      Vec3 b{};
      BALL_getFuturePos(e->tick, true, &b);
      const float dist = static_cast<float>(e->ContactX());
      const Vec3 hand{at.x + MATH_sin(dir) * dist, height, at.z + MATH_cos(dir) * dist};
      const float dy = std::fabs(b.y - height), dh = distXZ(hand, b);
      if (dy * 10.0f + dh >= kPickUpScore) continue;
      chosen = s;
      chosenMirror = mirror;
      chosenDy = dy;
      chosenDh = dh;
      chosenBall = b;
      chosenHand = hand;
      chosenTick = e->tick;
      if (height > kHighPickUp) kind = DISTRIBUTE_PICK_UP_SHORT;
    }
  }
  if (chosen == nullptr || !(chosenDy < 16.0f && chosenDh < 96.0f)) return false;
  // Outside his area he takes it without his hands, yet as its hands holder until his pick-up kick.
  BALL_giveToPlayer(k, false);
  BALL_setHandsHolder(k);
  GK_playSequence(k, chosen, facing, 1.0f, 8.0f, chosenMirror, nullptr);
  KEEPER_slide(k, chosenBall.x - chosenHand.x, chosenBall.z - chosenHand.z, std::max(chosenTick, 1));
  GK_setDistributionKind(k, kind);
  AiPlayer::SetActionState(k, ACTIONSTATE_KEEPER_DISTRIBUTE, false, static_cast<int32_t>(facing * 1024.0f), 0);
  return true;
}
