// Who has the ball: giving and taking it with the possession events, the touch and kick bookkeeping,
// and the ball carried along a player's animation while a dribble or trap animation holds it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "match/analysis/match_facts.h"
#include "match/analysis/stats.h"
#include "match/analysis/tallies.h"
#include "match/ball/ball.h"
#include "match/ball/ball_players.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "match/ball/field.h"
#include "match/rules/rules.h"

namespace {

using ballplayers::indexOf;
using ballplayers::inOwnThird;
using ballplayers::isKeeper;
using ballplayers::teamOf;
void firePlayer(MatchEventId id, AiPlayer* p) {
  MatchEventRecord record{};
  record.player = p;
  MATCHEVENT_fire(id, &record);
}

}  // namespace

void BALL_giveToPlayer(AiPlayer* p, bool holdFlag) {
  if (!p) return;
  BallSim& b = g_ballSim;
  AiEngineState& e = g_aiEngine;
  const int32_t team = teamOf(p);
  if (team != b.teamInPossession) {
    int32_t zone = 0;
    if (inOwnThird(p))
      zone = 0x400;
    else if (inOwnThird(b.holder))
      zone = 0x800;
    if (e.gameState == AI_GS_IN_PLAY) zone |= 0x1000;
    MatchEventRecord changed{};
    changed.player = p;
    changed.zoneFlags = zone;
    changed.side = team;
    changed.position = *p->Position();
    MATCHEVENT_fire(MEV_POSSESSION_CHANGED, &changed);
    b.teamInPossession = team;
  }
  // The crowd stirs when a player comes by the ball within reach of the goal he attacks.
  if (p != b.holder && e.gameState == AI_GS_IN_PLAY && AiPlayer::IsInAttackingRange(p, nullptr)) {
    MatchEventRecord attacking{};
    attacking.player = p;
    attacking.side = team;
    MATCHEVENT_fire(MEV_ATTACKING_POSSESSION, &attacking);
    MATCHEVENT_fire(team == 1 ? MEV_ATTACKING_POSSESSION_SIDE1 : MEV_ATTACKING_POSSESSION_SIDE0, nullptr);
  }
  b.ballFlags &= ~(BALL_BF_NET | BALL_BF_HOLD);
  if (holdFlag) b.ballFlags |= BALL_BF_HOLD;

  if (p != b.holder) {
    const int32_t now = e.matchTick;
    b.prevGainTick = b.gainTick;
    b.gainTick = now;
    if (b.holder || p != b.prevHolder) {
      b.prevChangeTick = b.changeTick;
      b.changeTick = now;
    }
    if (b.holder) {
      b.prevPrevHolder = b.prevHolder;
      b.prevHolder = b.holder;
      if (b.animHolder == b.holder) b.animHolder = nullptr;
    } else if (p == b.prevHolder) {
      b.prevHolder = b.prevPrevHolder;
    }
    b.holder = b.lastToucher = p;
    // The set piece is over once someone has the ball; a goalkeeper's catch keeps the pending restart.
    e.setPieceWords[0] = e.setPieceWords[1] = 0;
    if (!isKeeper(p)) e.setPieceRestartPending = 0;
    const bool untouched = SETPIECE_isFreeKickUntouched();
    if (e.gameState == AI_GS_IN_PLAY && !untouched && !e.restartDrillFlag) e.restartTaker = nullptr;
    GK_onBallGained();
    if (b.kickKind && p != b.prevHolder) STATS_recordReception(team, indexOf(p));
    if (!b.prevHolder || teamOf(b.prevHolder) != team) {
      e.holdingTicks = 0;
      if (b.prevHolder && (b.kickKind & 0x2)) STATS_recordPassAttempt(teamOf(b.prevHolder), indexOf(b.prevHolder));
    } else if (b.kickKind & 0x2) {
      STATS_recordPassComplete(teamOf(b.prevHolder), indexOf(b.prevHolder));
    }
    TALLY_ballGained(p);
    e.slowHoldingTicks = 0;
    // The new holder is his side's player on the ball at once, not only at the next team analysis; a
    // change of holder ends both sides' loss references.
    if (p->team) p->team->onBallPlayer = p;
    for (int32_t side = 0; side < 2; ++side)
      if (AiTeam* t = TEAM_get(side)) t->lossPlayer = nullptr;
    // The team's keeper-in-play mark follows who has had the ball.
    TEAM_updatePlayerOnBall(p, true);
  }
  firePlayer(MEV_BALL_GAINED, p);
}

void BALL_releaseWithEvent(AiPlayer* p) { BALL_release(p, true); }

void BALL_release(AiPlayer* p, bool fireLostEvent) {
  BallSim& b = g_ballSim;
  if (!p || p != b.holder) return;
  if (fireLostEvent) {
    RulesRecord left{};
    left.player = p;
    MATCHEVENT_fire(MEV_BALL_LEFT_HOLDER, &left);
  }
  firePlayer(MEV_BALL_RELEASED, p);
  b.prevPrevHolder = b.prevHolder;
  b.prevHolder = p;
  if (b.lastToucher == p) b.lastToucher = nullptr;
  b.holder = nullptr;
  b.ballFlags &= ~BALL_BF_HOLD;
  GK_onBallReleased(p);
  g_aiEngine.holdingTicks = 0;
  if (b.animHolder == p) b.animHolder = nullptr;
  TEAM_updatePlayerOnBall(p, false);
}

void BALL_setLastToucher(AiPlayer* p) { g_ballSim.lastToucher = p; }

void BALL_setHoldFlag(bool hold) {
  if (hold)
    g_ballSim.ballFlags |= BALL_BF_HOLD;
  else
    g_ballSim.ballFlags &= ~BALL_BF_HOLD;
}

int32_t BALL_getLastKickStyle() { return g_ballSim.kickStyle; }

void BALL_setLastKickStyle(int32_t code) {
  g_ballSim.kickStyle = code;
  g_ballSim.kickStyleKind = g_ballSim.kickKind;
}

void BALL_setTouchRequest(const BallTouchRequest* record) {
  g_ballSim.touchRequest = record ? *record : BallTouchRequest{};
}

void BALL_setReceiverRecord(int32_t serial, int32_t value, uint8_t flag1, uint8_t flag2, AiPlayer* receiver) {
  BallSim& b = g_ballSim;
  b.receiverSerial = serial;
  b.receiverValue = value;
  b.receiverFlag1 = flag1;
  b.receiverFlag2 = flag2;
  b.receiver = receiver;
}

void BALL_setPassRecord(int32_t category, int32_t serial, uint8_t note, AiPlayer* receiver, const Vec3* target,
                        int32_t arrivalTick) {
  BallSim& b = g_ballSim;
  b.recordedKickType = category;
  b.recordedFlightSerial = serial;
  b.recordedNote = note;
  b.recordedReceiver = receiver;
  b.recordedTarget = target != nullptr ? *target : b.livePos;
  b.recordedArrivalTick = arrivalTick;
}

int32_t BALL_getBallTeam() {
  const BallSim& b = g_ballSim;
  if (b.holder) return teamOf(b.holder);
  if (b.livePos.y > 16.0f) return 2;
  return b.lastToucher ? teamOf(b.lastToucher) : 2;
}

AiPlayer* BALL_getInvolvedPlayer() {
  const BallSim& b = g_ballSim;
  if (b.holder) return b.holder;
  return b.prevHolder ? b.prevHolder : b.kicker;
}

void BALL_updateHoldTimers() { BALL_trackHolderTime(); }

float BALL_contactBallFactor(AiPlayer* p) {
  const float v = ballplayers::bodySize(p);
  return 1.0f + std::clamp((v - 178.0f) * 0.0064f, -0.15f, 0.1f);
}

// ---------------------------------------------------------------------------------------------------
// The animation-carried ball

bool BALL_findBallKey(const BallCarrierSequence* seq, int32_t child, int32_t t, int16_t offset[3], int32_t* code,
                      bool* ends) {
  if (!seq || child < 0 || child > 1 || !seq->events[child]) return false;
  const BallKeyEvent* found[2] = {nullptr, nullptr};  // type 57, type 58
  for (int32_t i = 0; i < seq->eventCount[child]; ++i) {
    const BallKeyEvent& k = seq->events[child][i];
    if (k.start > t || t > k.end) continue;
    if (k.type == 57 && !found[0]) found[0] = &k;
    if (k.type == 58 && !found[1]) found[1] = &k;
  }
  const BallKeyEvent* k = found[1] ? found[1] : found[0];
  if (!k) return false;
  // The two key types name the two hands of the body; a mirrored sequence swaps them.
  if (k->type == 58)
    *code = seq->mirrored ? 11 : 17;
  else
    *code = seq->mirrored ? 17 : 11;
  *ends = k->end == t;
  std::memcpy(offset, k->offset, sizeof(k->offset));
  return true;
}

namespace {

// The point of the carried ball in the carrier's animation and the body part it belongs to; false when
// his animation does not carry it.
bool carriedPoint(AiPlayer* p, Vec3* point, int32_t* code, bool* ends, bool* mirrored) {
  BallCarrierSequence seq{};
  *ends = false;
  *mirrored = false;
  if (ACTION_carrierSequence(p, &seq)) {
    *mirrored = seq.mirrored;
    const int32_t t = seq.time + 1;
    int16_t a[3], b[3];
    int32_t codeA = 0, codeB = 0;
    bool endA = false, endB = false;
    const bool hasA = BALL_findBallKey(&seq, 0, t, a, &codeA, &endA);
    if (seq.kind == 3) {
      const bool hasB = BALL_findBallKey(&seq, 1, t, b, &codeB, &endB);
      if (hasA && hasB && codeA == codeB) {
        // Blend the two children's keys in whole pitch units.
        const float w = seq.blendWeight;
        for (int i = 0; i < 3; ++i) {
          const float ua = static_cast<float>(a[i]) / 1024.0f, ub = static_cast<float>(b[i]) / 1024.0f;
          const float blended = std::trunc(w * ub + (1.0f - w) * ua);
          a[i] = static_cast<int16_t>(std::clamp(blended * 1024.0f, -32768.0f, 32767.0f));
        }
      } else if (!hasA && hasB) {
        std::memcpy(a, b, sizeof(a));
        codeA = codeB;
        endA = endB;
      }
      if (hasA || hasB) {
        *point = {a[0] / 1024.0f, a[1] / 1024.0f, a[2] / 1024.0f};
        *code = codeA;
        *ends = endA;
        return true;
      }
    } else if (hasA) {
      *point = {a[0] / 1024.0f, a[1] / 1024.0f, a[2] / 1024.0f};
      *code = codeA;
      *ends = endA;
      return true;
    }
  }
  if (ACTION_animationCarriesBall(p)) {
    *point = {7.0f, -4.0f, 6.0f};
    *code = 17;
    return true;
  }
  return false;
}

// Whether a keeper's carried point has left his own penalty area.
bool outsideOwnArea(AiPlayer* p, const Vec3& at) {
  const FieldGeometry& f = g_fieldGeometry;
  const int32_t team = teamOf(p) & 1;
  const float line = f.halfLength - 864.0f;
  if (std::fabs(at.x) > f.penaltyAreaHalfWidth) return true;
  // A team defends the +z goal when its side is not 0 (the goal kick's end).
  return g_aiEngine.teamSide[team] != 0 ? at.z < line : at.z > -line;
}

}  // namespace

void BALL_updateContacts() {
  BallSim& b = g_ballSim;
  b.animationHook = 0;
  AiPlayer* p = b.animHolder ? b.animHolder : b.carrier;
  if (!p) {
    // The bodies meet the free ball first; whatever they leave of it is the free-ball handler's.
    CONTACT_updateBallContacts();
    BALL_handleFreeBall();
    return;
  }
  Vec3 local;
  int32_t code = 0;
  bool ends = false, mirrored = false;
  if (!carriedPoint(p, &local, &code, &ends, &mirrored)) return;
  if (mirrored) local.z = -local.z;
  Vec3 at;
  Quat orientation;
  if (!ACTION_bodyPointToWorld(p, &local, code, &at, &orientation)) return;
  at.y = (at.y - b.radius + 1.6f) * BALL_contactBallFactor(p);
  b.orientation = orientation;

  if (isKeeper(p) && g_aiEngine.gameState == AI_GS_IN_PLAY && outsideOwnArea(p, at)) {
    BALL_release(p, true);
    if (b.animHolder == p) b.animHolder = nullptr;
    BALL_placeAt(&at, true);
    GK_onCarriedBallLeftArea(p);
    b.animationHook = 1;
    return;
  }
  b.prevPos = b.livePos;
  BALL_placeAt(&at, true);
  b.animationHook = 1;
  if (ends) {
    // The key ends the contact: the ball leaves with the pace the animation gave it this tick.
    b.animationHook = 0;
    const Vec3 v = {b.livePos.x - b.prevPos.x, b.livePos.y - b.prevPos.y, b.livePos.z - b.prevPos.z};
    BALL_kickWithVelocity(p, &v, 0.0f, 0.0f, 0, 0);
  }
}
