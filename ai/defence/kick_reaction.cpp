#include <algorithm>
#include <cmath>

#include "ai/defence/keeper.h"
#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/keeper_states.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "foundation/tunables/game_keys.h"
#include "platform/core/sys.h"
#include "match/analysis/analysis.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/players.h"

namespace {

float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool penaltyState() {
  return g_aiEngine.gameState == AI_GS_PENALTY || g_aiEngine.gameState == AI_GS_SHOOTOUT_KICK;
}
// A miss, or in a penalty the save without a preference (the shoot-out's keeper always dives).
int32_t missMode() { return penaltyState() ? SAVEMODE_SAVE_ANY : SAVEMODE_MISS; }
float uniform() { return static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f; }

float handlingSkill(const AiPlayer* keeper) {
  const GoalkeeperSwitches& s = GK_switches();
  return s.hasHandlingSkill ? s.handlingSkill : AiPlayer::GetAttributeScaled(keeper, 32, false);
}

// The play log's account of the judgement of a shot: the keeper's state, the kick's power, his reach
// and skill, when and how near the ball passes him (its height, the distance from his body), the ticks
// he needs to get there, his distance to the ball, the three rolls (late reach, long chance, earlier
// goal) and the verdict with its difficulty; then where he stands, his facing and save heading, the
// ball, and the point where it passes nearest.
void logJudgement(const AiPlayer* keeper, float power, float skill, bool saved, int32_t difficulty) {
  if (!STOPPAGE_playLogLevel(2)) return;
  const ReachJudgement& j = GK_lastReachJudgement();
  const int32_t side = keeper->team != nullptr ? keeper->team->index : -1;
  STOPPAGE_playLog(2, "keeper %d/%d judges: st %d pw %.2f reach %.2f skill %.0f; nearest in %d, height %.0f, body %.0f, "
                      "needs %.1f, from ball %.0f; rolls %d%d%d: %s %d",
                   side, keeper->index, keeper->actionState.state, static_cast<double>(power),
                   static_cast<double>(j.reach), static_cast<double>(skill), j.tick, static_cast<double>(j.point.y),
                   static_cast<double>(j.bodyDistance), static_cast<double>(j.reachTime),
                   static_cast<double>(j.keeperToBall), j.late, j.longChance, j.earlierGoal, saved ? "save" : "beaten",
                   difficulty);
  const Vec3& k = *keeper->Position();
  const Vec3& b = g_ballSim.livePos;
  STOPPAGE_playLog(2, "keeper %d/%d stands at %.0f %.0f facing %.2f/%.2f, the ball %.0f %.0f, nearest at %.0f %.0f %.0f",
                   side, keeper->index, static_cast<double>(k.x), static_cast<double>(k.z),
                   static_cast<double>(keeper->actor != nullptr ? keeper->actor->heading : 0.0f),
                   static_cast<double>(GK_getSaveHeading(keeper)), static_cast<double>(b.x), static_cast<double>(b.z),
                   static_cast<double>(j.point.x), static_cast<double>(j.point.y), static_cast<double>(j.point.z));
}

}  // namespace

bool GK_carrierCallsSecondDefender() {
  const AiPlayer* carrier = g_ballSim.holder != nullptr ? g_ballSim.holder : g_ballSim.kicker;
  return carrier != nullptr && carrier->controller != nullptr && PAD_getMappedButtonValue(carrier->controller, 10) != 0;
}

bool GK_analyseShot(AiPlayer* keeper, float* outSpeed, int32_t* outTick, float* outDistance) {
  if (keeper == nullptr) return false;
  const Vec3 b = g_ballSim.livePos;
  const Vec3 k = *keeper->Position();
  Vec3 e{};
  const int32_t out = GK_eventAhead(BALL_EV_OUT, nullptr, nullptr);
  int32_t t = out > 0 && out < 80 ? out : 80;
  BALL_getFuturePos(t, true, &e);
  const int32_t frame = GK_frameStrikeAhead(&e, nullptr);
  if (frame > 0) t = frame;
  else BALL_getFuturePos(t, true, &e);
  *outDistance = 2.0f * g_fieldGeometry.length;
  const float goalZ = GK_ownGoalZ(keeper);
  if ((e.z - b.z) * goalZ < 0.0f || b.z * goalZ < 0.0f) return false;
  float u = 0.0f, perpendicular = 0.0f;
  const bool moves = std::fabs(e.x - b.x) > 1e-3f || std::fabs(e.z - b.z) > 1e-3f;
  if (moves) AIMATH_projectOntoLine(&b, &e, &k, &u, &perpendicular);
  int32_t n;
  if (u > 1.0f) {
    n = t;
    *outDistance = distXZ(k, e);
  } else if (u < 0.0f || !moves) {
    n = 0;
    *outDistance = distXZ(k, b);
  } else if (b.x != 0.0f && (g_fieldGeometry.halfLength - std::fabs(b.z)) / std::fabs(b.x) < 0.41421356f) {
    // From a narrow angle: where the ball passes nearest him.
    if (t <= 0) return false;
    n = 0;
    for (int32_t i = 0; i < t; ++i) {
      Vec3 p = b;
      if (i > 0) BALL_getFuturePos(i, true, &p);
      const float d = distXZ(k, p);
      if (d < *outDistance) {
        *outDistance = d;
        n = i;
      }
    }
  } else {
    const float lineZ = std::fabs(b.z + (e.z - b.z) * u);
    n = t;
    for (int32_t i = 1; i < t; ++i) {
      Vec3 p{};
      BALL_getFuturePos(i, true, &p);
      if (std::fabs(p.z) > lineZ) {
        n = i;
        *outDistance = distXZ(k, p);
        break;
      }
    }
  }
  *outTick = n;
  const int32_t from = std::max(0, n - 5);
  if (n > from) {
    Vec3 a{}, c{};
    BALL_getFuturePos(n, true, &a);
    if (from > 0) BALL_getFuturePos(from, true, &c);
    else c = b;
    *outSpeed = distXZ(a, c) / static_cast<float>(n - from);
  } else {
    *outSpeed = BALL_getSpeed();
  }
  return true;
}

int32_t GK_decideHandling(AiPlayer* keeper, float speed, int32_t tick) {
  const GoalkeeperSwitches& s = GK_switches();
  if (s.forceCatch || s.forceDoubleSave) return SAVEHANDLING_CATCH;
  if (s.forceDeflect) return SAVEHANDLING_DEFLECT;
  const float reach = AiPlayer::GetAttributeScaled(keeper, 35, false);
  if (tick <= static_cast<int32_t>(12.0f + 8.0f * (1.0f - reach))) return SAVEHANDLING_DEFLECT;
  const float skill = handlingSkill(keeper);
  Vec3 ahead{};
  BALL_getFuturePos(tick, true, &ahead);
  const float d1 = distXZ(*keeper->Position(), ahead);
  const float d2 = distXZ(*keeper->Position(), g_ballSim.livePos);
  const float sp = std::min(speed, 40.0f) / 40.0f;
  const float x = std::max(0.1f, (1.2f - 0.5f * skill) * d1 / static_cast<float>(tick));
  float p = 1.0f / (1.05f + std::exp(-5.0f * (sp - (1.75f - sp) / x)));
  if (d2 > 1200.0f) {
    if (skill > 0.0f) p /= d2 * skill;
  } else if (x > 0.8f) {
    p = 1.0f;
  }
  return uniform() < p ? SAVEHANDLING_DEFLECT : SAVEHANDLING_CATCH;
}

bool GK_decideSave(AiPlayer* keeper, float value, float factor) {
  const GoalkeeperSwitches& s = GK_switches();
  if (s.forceSave) return true;
  if (s.forceMiss) return false;
  const AiPlayer* holder = g_ballSim.holder;
  if (holder != nullptr && holder->team == keeper->team) {
    GK_setSaveDifficulty(20);
    return true;
  }
  // The match engine's judgement of the shot, with the keeper's save reach as his skill.
  Vec3 target{};
  BALL_getFuturePos(80, true, &target);
  int32_t difficulty = 0;
  const float skill = static_cast<float>(AiPlayer::GetAttribute(keeper, 35, false));
  const bool saved = GK_canReachShot(keeper, &target, &difficulty, value, factor, skill);
  GK_setSaveDifficulty(difficulty);
  logJudgement(keeper, value, skill, saved, difficulty);
  return saved;
}

void GK_setDelayedReaction(AiPlayer* keeper, AiPlayer* kicker, float variant, int32_t kind, float value, float factor,
                           int32_t delay) {
  GK_record(keeper).delayedReaction = {kicker, variant, kind, value, factor, delay + 1, g_ballSim.flightSerial};
}

void GK_tickDelayedReaction(AiPlayer* keeper) {
  if (keeper == nullptr) return;
  GoalkeeperDelayedReaction& d = GK_record(keeper).delayedReaction;
  if (d.countdown <= 0) return;
  if (d.flightSerial != g_ballSim.flightSerial) {
    d.countdown = 0;  // the ball was played: the reaction is dropped
    return;
  }
  if (--d.countdown == 0) GK_reactToKick(d.kicker, d.variant, d.kind, d.value, d.factor);
}

int32_t GK_decideMode(AiPlayer* keeper, AiPlayer* kicker, int32_t kind, float value, float factor, bool* outOver) {
  const Vec3 ball = g_ballSim.livePos;
  Vec3 framePoint{};
  int32_t frameFlags = 0;
  int32_t frameAhead = GK_frameStrikeAhead(&framePoint, &frameFlags);
  if (frameAhead > 0 && (frameFlags & 0x4000) != 0) frameAhead = -1;  // a flag or a board is no frame strike

  float speed = 0.0f, distance = 0.0f;
  int32_t meeting = 0;
  GK_analyseShot(keeper, &speed, &meeting, &distance);
  bool nearFlag = distance < 160.0f && kicker != keeper;
  const Vec3& kp = *kicker->Position();
  const bool longRange = (GK_carrierCallsSecondDefender() || kind == GK_KICK_DEAD_BALL) &&
                         MATH_length2D(std::fabs(kp.z) - g_fieldGeometry.halfLength, kp.x) > 1440.0f;
  if (longRange) nearFlag = false;

  const FieldGeometry& g = g_fieldGeometry;
  int32_t mode = -1;  // -1: the ordinary decision
  bool& over = *outOver;
  over = false;
  if (frameAhead > 0) {
    const bool atBar = framePoint.y >= g.goalHeight - g_ballSim.radius;
    if (frameAhead > 80 && !atBar) return GK_NO_REACTION;
    if (frameAhead < 51 && 1.0f - 0.75f * handlingSkill(keeper) > uniform()) mode = SAVEMODE_MISS;
  } else {
    Vec3 out{};
    const int32_t outAhead = GK_eventAhead(BALL_EV_OUT, &out, nullptr);
    if ((outAhead < 0 || outAhead == 0) && !nearFlag) return GK_NO_REACTION;
    if (outAhead > 0) {
      const Vec3& k = *keeper->Position();
      float u = 0.0f, perpendicular = 0.0f;
      AIMATH_projectOntoLine(&ball, &out, &k, &u, &perpendicular);
      const bool inLine = u > 0.0f && u < 1.5f && perpendicular < 59.2f;
      if (outAhead > 80 && (perpendicular > 160.0f || longRange)) return GK_NO_REACTION;
      if (!inLine) {
        if (std::fabs(out.x) > 1056.0f) return GK_NO_REACTION;
        if (distXZ(k, ball) >= 288.0f && std::fabs(out.x) >= SAVE_POST_X) {
          // It passes outside a post: how near it comes to the post decides.
          const Vec3 post{std::copysign(SAVE_POST_X, out.x), 0.0f, std::copysign(g.halfLength, k.z)};
          const float a = ANGLE_absWrap(ANGLE_headingXZ(&ball, &post) - ANGLE_headingXZ(&ball, &out));
          const float q = 1.0f - (distXZ(k, ball) / 48.0f - 6.0f) / 14.0f;
          const float w = std::clamp(0.125f * q * q * q * q * q + q / 24.0f, 1.0f / 144.0f, 0.125f);
          if (a >= 2.0f * w) return GK_NO_REACTION;
          if (a > w) mode = SAVEMODE_REACTION;
        }
      }
      if (std::fabs(out.y) > g.goalHeight + 19.2f) {
        over = true;
        mode = SAVEMODE_REACTION;
      } else if (std::fabs(out.y) > g.goalHeight) {
        over = true;
        if (mode != SAVEMODE_REACTION) mode = missMode();
      }
    }
  }
  if (mode < 0) mode = GK_decideSave(keeper, value, factor) ? SAVEMODE_SAVE : missMode();
  return mode;
}

void GK_reactToKick(AiPlayer* kicker, float variant, int32_t kind, float value, float factor) {
  if (kicker == nullptr || kicker->team == nullptr || kicker->team->opponent == nullptr) return;
  const Vec3 ball = g_ballSim.livePos;
  AiPlayer* keeper = TEAM_opposingKeeper(kicker);
  const auto otherHalf = [&](const AiPlayer* k) {
    return k == nullptr || (ball.z > 0.0f && k->Position()->z < 0.0f) || (ball.z <= 0.0f && k->Position()->z > 0.0f);
  };
  // A ball at his own goal: the kicker's own keeper answers when the other one is far away.
  if (otherHalf(keeper)) keeper = kicker->team->goalkeeper;
  if (keeper == nullptr || keeper->actor == nullptr || keeper->team == nullptr) return;
  GK_setKickDuringState23(keeper, 0);
  // His own side's kick while his handling is barred is a back pass: no save answers it (the collection
  // takes it at his feet). An opponent's kick is never one, whatever the mark says.
  if (keeper->team == kicker->team && GK_isHandlingBarred(keeper)) return;
  const int32_t side = keeper->team->index;
  if (!GK_inOwnPenaltyArea(keeper, keeper->Position())) {
    STOPPAGE_playLog(2, "keeper %d/%d: no reaction, out of his area", side, keeper->index);
    return;
  }
  const int32_t state = keeper->actionState.state;
  // Only while his body is still in the clip of the save or tackle does he not answer.
  if ((state == 16 || state == 17 || state == 38) && GK_bodyBusy(keeper)) {
    STOPPAGE_playLog(2, "keeper %d/%d: no reaction, busy in state %d", side, keeper->index, state);
    return;
  }
  if (state == 23) GK_setKickDuringState23(keeper, 1);
  GK_clearSaveDifficulty();

  Vec3 unused{};
  BALL_getFuturePos(81, true, &unused);

  if (kind == GK_KICK_SECOND) {
    Vec3 bounce{};
    const int32_t bounceAhead = GK_eventAhead(BALL_EV_FIRST_BOUNCE, &bounce, nullptr);
    const Vec3& k = *keeper->Position();
    if (bounceAhead > 0 && std::fabs(k.z) - std::fabs(bounce.z) > 192.0f && std::fabs(bounce.x - k.x) <= 192.0f) {
      GK_setDelayedReaction(keeper, kicker, variant, GK_KICK_SECOND, value * 0.5f, factor, bounceAhead);
      return;
    }
  }

  bool over = false;
  int32_t mode = GK_decideMode(keeper, kicker, kind, value, factor, &over);
  if (mode == GK_NO_REACTION) {
    STOPPAGE_playLog(2, "keeper %d/%d: no reaction to the flight", side, keeper->index);
    return;
  }

  STOPPAGE_playLog(2, "keeper %d/%d reacts: mode %d%s, goal in %d, out in %d", side, keeper->index, mode,
                   over ? " (over)" : "", GK_eventAhead(BALL_EV_GOAL, nullptr, nullptr),
                   GK_eventAhead(BALL_EV_OUT, nullptr, nullptr));
  Vec3 contact{};
  int32_t ticks = 0;
  const bool planned = GK_executeSave(keeper, &contact, &ticks, &mode, SAVEHANDLING_EITHER, over, kind, false, false,
                                      state == 23);
  if (!planned && !(GK_getReactionActive(keeper) != 0 && GK_getReactionFlight(keeper) == g_ballSim.flightSerial))
    STOPPAGE_playLog(2, "keeper %d/%d: no save found (mode %d)", side, keeper->index, mode);
  if (planned && mode != SAVEMODE_MISS && ticks > 0) {
    // The ball steered to his hands at the tick his save state meets it. A deflection's plan reports a
    // tick fewer than its contact tick and the state meets it a tick after that: steered by the report,
    // the ball passed the point two ticks before the hands came (every fast deflection was a miss).
    if (GK_getSaveKind(keeper) == GK_KIND_DEFLECT) ticks = GK_getContactTick(keeper) + 1 - g_aiEngine.matchTick;
    // The kick's own kind is kept for those who read it.
    BallSim& b = g_ballSim;
    const int32_t kickKind = b.kickKind, touchKind = b.touchKind;
    if (contact.y < 16.0f && kind == GK_KICK_LOW) {
      BALL_kickFromTable(kicker, &contact, ticks, variant, 0.0f, 0x2000, false);
    } else if (BALL_getPeakHeight() >= 24.0f || b.livePos.y > 8.0f || contact.y >= 12.0f) {
      // A long flight under the kick's own physics (a shot's override): the launch's tables are those
      // physics' for as long as the flight, and the match's own again after it.
      const bool otherPhysics = ticks > 30 && b.overrideRequested != 0 && b.overrideActive != 0;
      BallTableEntries saved{};
      if (otherPhysics) {
        BALL_saveTableEntries(&saved, ticks + 1);
        BALL_setPhysicsOverride(b.overrideStore[0], b.overrideStore[1], b.overrideStore[2]);
        BALL_rebuildTableEntries(ticks + 1, b.airResistanceXZ);
      }
      BALL_launchKick(kicker, &contact, ticks, variant, 0x2000, true, true);
      if (otherPhysics) BALL_restoreTableEntries(&saved);
    } else {
      contact.y = 0.0f;
      BALL_kickFromTable(kicker, &contact, ticks, 0.0f, 0.0f, 0x2000, false);
    }
    b.kickKind = kickKind;
    b.touchKind = touchKind;
    // The hands go where the steered ball will be: the solver's launch can land a little off the point.
    Vec3 arrival{};
    BALL_getFuturePos(ticks, true, &arrival);
    Vec3& warp = GK_record(keeper).warpOffset;
    warp = {warp.x + arrival.x - contact.x, warp.y + arrival.y - contact.y, warp.z + arrival.z - contact.z};
    GK_setContactPoint(keeper, &arrival);
  }
  const bool reacting = GK_getReactionActive(keeper) != 0 && GK_getReactionFlight(keeper) == g_ballSim.flightSerial;
  if (planned || reacting) GK_setPlanFlight(keeper, g_ballSim.flightSerial);
}

