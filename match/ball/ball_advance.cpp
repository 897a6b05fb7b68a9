// The live ball stepping along its prediction ring: the entry flags become match events and rule
// actions (out of play, goal-frame hits, net, bounces, apexes); the landing marks and the ball's
// visual orientation follow; the ring resets when it runs dry.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/ball/ball_players.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/controllers.h"
#include "match/rules/rules.h"

namespace {

using ballplayers::teamOf;

// Hamilton product a * b with components stored x, y, z, w. The order of the factors matters:
// swapping them flips the sign of the cross-product part.
Quat quatMul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A zero-length quaternion comes back as the identity, so callers never divide by zero and always
// get a usable rotation.
Quat quatNormalised(const Quat& q) {
  const float len = MATH_sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (len == 0.0f) return {0.0f, 0.0f, 0.0f, 1.0f};
  const float k = 1.0f / len;
  return {q.x * k, q.y * k, q.z * k, q.w * k};
}

// The frame-hit payload: old speed and position, and the team of the side in possession.
void fireFrameHit(MatchEventId id, float oldSpeed, const Vec3& oldPos) {
  const BallSim& b = g_ballSim;
  int32_t side = g_aiEngine.possessionTeam;
  int32_t team = 0;
  // The side in possession decides the team: its last toucher's team if there is one, else the
  // side number itself. Without a side in possession the last toucher of the ball decides, and
  // with nobody at all it stays team 0.
  if ((side == 0 || side == 1) && b.lastTeamToucher[side])
    team = teamOf(b.lastTeamToucher[side]);
  else if (side == 0 || side == 1)
    team = side;
  else if (b.lastToucher)
    team = teamOf(b.lastToucher);
  BallHitPayload payload{oldSpeed, oldPos, team, g_aiEngine.teamSide[team & 1]};
  MATCHEVENT_fire(id, &payload);
  BALL_frameRumble();
}

// Drill restarts on a bounce: corner drills restart when the ball comes out in front of the box,
// free-kick drills when the defence has it or it has gone back towards the halfway line.
void drillRestartOnBounce() {
  const BallSim& b = g_ballSim;
  const AiEngineState& e = g_aiEngine;
  // At least 151 ticks must pass since the last drill restart, so one loose ball bouncing several
  // times cannot restart the drill on each bounce.
  if (e.matchTick - e.drillRestartTick <= 150) return;
  const FieldGeometry& f = g_fieldGeometry;
  if (e.practiceMode == 5 || e.practiceMode == 6) {
    if (std::fabs(b.livePos.z) < f.penaltyLine && !(b.ballFlags & BALL_BF_OUT) && !BALL_willGoOutOfPlay())
      RULES_awardCorner(true);
  } else if (e.practiceMode >= 7 && e.practiceMode <= 18) {
    const int32_t attackers = ballplayers::humanCount(1) > 0 ? 1 : 0;
    // A third of the half length from the halfway line counts as cleared: with a half length of
    // 300, a bounce at z = -90 restarts the drill and one at z = -110 does not.
    bool restart = std::fabs(b.livePos.z) < f.halfLength / 3.0f;
    if (b.holder && teamOf(b.holder) != attackers) restart = true;
    if ((!b.holder || teamOf(b.holder) == attackers) && b.lastToucher && teamOf(b.lastToucher) != attackers)
      restart = true;
    if (restart) RULES_setupDrillFreeKick(true);
  }
}

}  // namespace

void BALL_advance(BallSim* ball, int32_t ticks) {
  BallSim& b = *ball;
  BallPredictRing& r = b.ring;
  // Speed, position and velocity are taken before the first tick moves the ball, because the
  // contact events below report how it arrived, not how it left.
  const float oldSpeed = b.speedXZ;
  const Vec3 oldPos = b.livePos;
  const Vec3 oldVel = b.velocity;
  const AiEngineState& eng = g_aiEngine;

  for (int32_t i = 0; i < ticks; ++i) {
    b.prevPos = b.livePos;
    uint32_t flags;
    // The live ball sits outside the ring: startSlot is the entry it moves onto this tick, and
    // aheadCount says how many such entries remain.
    if (r.aheadCount > 0) {
      const BallRingEntry& e = r.entries[r.startSlot];
      b.livePos = {e.x, e.y, e.z};
      flags = e.flags;
    } else {
      // Nothing predicted (a ball at rest): it stays where it is.
      flags = b.livePos.y <= 0.0f ? BALL_EF_GROUND | BALL_EF_REST : 0;
    }
    // Velocity is the distance covered this tick, not the integrator's own value, so it also fits
    // a path that BALL_reshapePrediction has bent.
    b.velocity = {b.livePos.x - b.prevPos.x, b.livePos.y - b.prevPos.y, b.livePos.z - b.prevPos.z};
    b.speedXZ = MATH_sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
    b.currentFlags = flags;

    // Out of play.
    const bool running = eng.gameState == AI_GS_IN_PLAY || eng.gameState == AI_GS_FREEKICK ||
                         (eng.clock.periodKind == 4 && eng.gameState == AI_GS_LATE_PLAY);
    if ((flags & (BALL_EF_OUT | BALL_EF_NET_HOLDS)) && running) {
      // A ball gone out is nobody's to have lost.
      for (int32_t side = 0; side < 2; ++side)
        if (AiTeam* t = TEAM_get(side)) t->lossPlayer = nullptr;
      b.ballFlags = (b.ballFlags & ~BALL_BF_HOLD) | BALL_BF_OUT;
      // The out point lies one unit further from the halfway line than the ball: z = 50 gives 51
      // and z = -50 gives -51.
      b.outPoint = {b.livePos.x, b.livePos.y, b.livePos.z > 0.0f ? b.livePos.z + 1.0f : b.livePos.z - 1.0f};
      if (r.eventTick[BALL_EV_GOAL] >= 0) b.ballFlags |= BALL_BF_OUT_AFTER_GOAL;
      AiPlayer* who = b.prevHolder;
      if (!who) who = ballplayers::teamKeeper(0);
      MatchEventRecord out{};
      out.player = who;
      out.position = b.livePos;
      MATCHEVENT_fire(MEV_BALL_OUT_OF_PLAY, &out);
    } else if (!(flags & (BALL_EF_OUT | BALL_EF_NET_HOLDS))) {
      // Only an entry with neither flag lifts the out mark. A flagged entry met while play is not
      // running takes neither branch and leaves the mark as it was.
      b.ballFlags &= ~BALL_BF_OUT;
    }

    // Frame or net contact.
    if (flags & BALL_EF_CONTACT_MASK) {
      // The lowest contact bit set gives the kind, counted from 1: BALL_EF_CONTACT1 gives 1, the
      // bit two places above it gives 3. The mask test above is what lets this search end.
      int32_t kind = 1;
      while (!(flags & (BALL_EF_CONTACT1 << (kind - 1)))) ++kind;
      b.contactKind = kind;
      // Mode 0 means the ball was touching nothing the tick before, so the impact events and the
      // release happen once per contact. The mode then stays set until an entry without contact
      // clears it.
      if (b.contactMode == 0) {
        NetImpactPayload impact{oldVel, b.livePos, kind};
        MATCHEVENT_fire(MEV_NET_IMPACT, &impact);
        BallHitPayload hit{oldSpeed, oldPos, 0, 0};
        MATCHEVENT_fire(MEV_BALL_HIT_NET, &hit);
        b.animHolder = nullptr;
        BALL_release(b.holder, true);
        b.contactMode = (flags & BALL_EF_NET_MODE) ? 2 : 1;
      }
    } else {
      b.contactMode = 0;
      b.contactKind = 0;
    }

    // The kick style is left alone when this flight's prediction holds a goal.
    if ((flags & (BALL_EF_POST | BALL_EF_BAR)) && eng.clock.periodKind != 4 &&
        !(r.eventTick[BALL_EV_GOAL] >= 0 && r.eventTick[BALL_EV_GOAL] < r.predictedTicks)) {
      b.kickStyle = 0x40;
      b.kickStyleKind = b.kickKind;
    }
    if ((b.ballFlags & BALL_BF_FLIGHT100) && (flags & BALL_EF_EVENTS)) b.ballFlags &= ~BALL_BF_FLIGHT100;
    if (flags & BALL_EF_POST) fireFrameHit(MEV_BALL_HIT_POST, oldSpeed, oldPos);
    if (flags & BALL_EF_BAR) fireFrameHit(MEV_BALL_HIT_BAR, oldSpeed, oldPos);
    if (flags & BALL_EF_NET) {
      b.animHolder = nullptr;
      b.ballFlags |= BALL_BF_NET;
      MATCHEVENT_fire(MEV_BALL_NET_CONTACT, nullptr);
    }

    if ((flags & BALL_EF_APEX) && r.apexCount > 0) {
      // The head of the list must be the next apex still to come, so a reached one is shifted out.
      // With ticks 12, 40 and 55, passing 12 leaves 40 and 55, and apexHeight becomes the height
      // at 40 if the ring still holds that tick.
      std::memmove(r.apexTicks, r.apexTicks + 1, sizeof(int16_t) * (r.apexCount - 1));
      r.apexCount -= 1;
      Vec3 p;
      if (r.apexCount > 0 && BALL_getPredictedAtTick(r.apexTicks[0], &p, nullptr, nullptr)) b.apexHeight = p.y;
    }

    if (flags & BALL_EF_BOUNCE) {
      BallBouncePayload bounce{b.velocity, b.livePos};
      MATCHEVENT_fire(MEV_BALL_BOUNCE, &bounce);
      MatchEventRecord sound{};
      sound.speed = b.speedXZ;
      sound.ballPosition = b.livePos;
      sound.held = b.holder ? 1 : 0;
      MATCHEVENT_fire(MEV_BALL_BOUNCE_SOUND, &sound);
      drillRestartOnBounce();
      if (r.bounceListCount > 0) {
        std::memmove(r.bounceTicks, r.bounceTicks + 1, sizeof(int16_t) * (r.bounceListCount - 1));
        r.bounceListCount -= 1;
        Vec3 p;
        // A frozen kick keeps its landing mark; otherwise the mark moves on to the next listed
        // bounce, laid flat on the ground.
        if (r.bounceListCount > 0 && !(b.ballFlags & BALL_BF_KICK_FROZEN) &&
            BALL_getPredictedAtTick(r.bounceTicks[0], &p, nullptr, nullptr))
          b.landingPos1 = {p.x, 0.0f, p.z};
      }
      // BALL_countBouncesBefore adds this counter to the bounces still listed, so the list must
      // lose its head when the counter grows: 1 done and 3 listed becomes 2 and 2.
      b.bounceCount += 1;
      b.bestContactTick = 0;
      // A press timed against the ball's best contact in the air means nothing once it has come down.
      SHOT_clearPressTiming();
    }
    if (flags & BALL_EF_GROUND) {
      // With the apex at zero, BALL_getPeakHeight falls back to the ball's present height.
      b.apexHeight = 0.0f;
      b.apexTick = 0;
      b.bestContactTick = 0;
      SHOT_clearPressTiming();
    }

    r.startSlot = r.startSlot + 1 >= BALL_RING_SIZE ? 0 : r.startSlot + 1;
    // freeEntries and aheadCount must add up to BALL_RING_SIZE. BALL_extendPrediction writes no
    // more than the free count, so a slip here would overwrite entries not yet played.
    if (r.aheadCount > 0) {
      r.freeEntries += 1;
      r.aheadCount -= 1;
    } else {
      // lastSlot = -1 makes the next extension write slot 0, which is where startSlot now points.
      // The two must be reset together or the ball would read an old entry.
      r.lastSlot = -1;
      r.startSlot = 0;
      r.aheadCount = 0;
      r.freeEntries = BALL_RING_SIZE;
    }
  }
  // Flight ticks in the event, bounce and apex lists are turned into ring offsets by subtracting
  // flightAge, so it has to move in step with startSlot.
  b.flightAge += ticks;
  if (b.landingTick1 >= 0 && b.flightAge > b.landingTick1) b.landingPos1 = b.livePos;
  BALL_updateRotation(&b, ticks);
}

void BALL_updateRotation(BallSim* ball, int32_t) {
  BallSim& b = *ball;
  // A held ball keeps its orientation, and its spin step is cleared so that no old spin resumes on
  // release.
  if (b.ballFlags & BALL_BF_HOLD) {
    QUAT_identity(&b.spinStep);
    return;
  }
  const uint32_t flags = b.currentFlags;
  const float hx = b.velocity.x, hz = b.velocity.z;
  const float hl = MATH_sqrt(hx * hx + hz * hz);
  const Vec3 dir = hl > 0.0f ? Vec3{hx / hl, 0.0f, hz / hl} : Vec3{1.0f, 0.0f, 0.0f};
  const Vec3 axis = {dir.z, 0.0f, -dir.x};  // up x dir

  // A hop speeds up the spin by blending towards a doubled step. At an upward speed equal to
  // bumpyMaxVelUp the weight is just under 0.5, about one and a half times the spin; the 0.01
  // guards against a zero limit.
  if (flags & BALL_EF_HOP) {
    const Quat twice = quatNormalised(quatMul(b.spinStep, b.spinStep));
    QUAT_nlerp(0.5f * b.velocity.y / (b.bumpyMaxVelUp + 0.01f), &b.spinStep, &twice, &b.spinStep);
  }
  if (b.speedXZ == 0.0f) {
    QUAT_identity(&b.spinStep);
  } else if (b.livePos.y < 2.0f && b.flightAge > 2) {
    if (hl > 0.0f) b.heading = MATH_atan2(hx, hz);
    // Half the true rolling angle in radians, halved again above 2, then converted to turns by 1 /
    // (2 pi), with the minus sign setting the direction. Speed 10 and radius 5 give 1, so -0.159
    // turns; speed 30 gives 3, cut to 1.5, so -0.239.
    float r = b.speedXZ / b.radius * 0.5f;
    if (r > 2.0f) r *= 0.5f;
    r *= -0.159154937f;
    Quat roll;
    QUAT_fromAxisAngle(&axis, r, &roll);
    QUAT_nlerp(b.rotationBlendRate, &b.spinStep, &roll, &b.spinStep);
  } else {
    // A w above 0.9994 means a step of less than about 4 degrees. A ball that hardly spins in the
    // air gets a tenth of a degree more each time, so it does not look frozen.
    if (b.spinStep.w > 0.9994f) {
      Quat extra;
      QUAT_fromAxisAngle(&axis, -0.0003f, &extra);
      b.spinStep = quatNormalised(quatMul(b.spinStep, extra));
    }
    if (flags & (BALL_EF_POST | BALL_EF_BAR)) {
      Vec3 next;
      // The ring has already moved on, so one tick ahead is the first position after the rebound.
      if (BALL_getPredictedAhead(1, false, &next, nullptr) == 2) {
        Vec3 n = {next.x - b.livePos.x, next.y - b.livePos.y, next.z - b.livePos.z};
        Vec3 v = b.velocity;
        if (VEC3_length(&n) > 0.0f && VEC3_length(&v) > 0.0f) {
          VEC3_normalize(&n, &n);
          VEC3_normalize(&v, &v);
          Vec3 c;
          VEC3_cross(&n, &v, &c);
          // The cross product's length is the sine of the deflection. Below 0.1, about 6 degrees,
          // the axis would be unreliable and the old spin stays; above it the spin is replaced by
          // 18 degrees a step about that axis.
          if (VEC3_length(&c) > 0.1f) {
            VEC3_normalize(&c, &c);
            QUAT_fromAxisAngle(&c, -0.05f, &b.spinStep);
          }
        }
      }
    }
    // In the net the roll uses the full angle, not half, but only a fifth of it is blended in at a
    // time.
    if (flags & BALL_EF_NET_MODE) {
      float r = b.speedXZ / b.radius;
      if (r > 2.0f) r *= 0.5f;
      r *= -0.159154937f;
      Quat roll;
      QUAT_fromAxisAngle(&axis, r, &roll);
      QUAT_nlerp(0.2f, &b.spinStep, &roll, &b.spinStep);
    }
  }
  // Normalising each time keeps rounding errors from building up over a long flight.
  b.orientation = quatNormalised(quatMul(b.orientation, b.spinStep));
}

void BALL_resetForPeriod() {
  BallSim& b = g_ballSim;
  b.teamInPossession = -1;
  // No flight matches serial -1, so BALL_getFlightKickType answers 0 until a kick is recorded
  // again.
  b.recordedFlightSerial = -1;
  b.recordedReceiver = nullptr;
  b.recordedTarget = Vec3{};
  b.recordedArrivalTick = 0;
  b.recordedNote = 0;
  b.touchTick = -1;
  b.passRecord = -1;
  b.touchRecord = -1;
  b.holderTimer = -1;
  b.gainTick = b.changeTick = -1;
  b.holder = b.prevHolder = b.prevPrevHolder = nullptr;
  b.recordedKick = 0;
  b.kickKind = 0;
  b.touchRequest = BallTouchRequest{};
  BALL_setReceiverRecord(-1, 0, 0, 0, nullptr);
  // A copy, since the placement writes livePos while reading this position. Outside period kind 4
  // the ball is placed where it already is, which still clears its flags and starts a still
  // flight.
  const Vec3 at = g_aiEngine.clock.periodKind == 4 ? g_fieldGeometry.centreSpot : b.livePos;
  BALL_placeAt(&at, false);
  // This must follow the placement, which sets livePos; a stale prevPos would still hold the place
  // from before it.
  b.prevPos = b.outPoint = b.livePos;
  b.ballFlags &= ~BALL_BF_OWN_GOAL;
  b.lastTeamToucher[0] = b.lastTeamToucher[1] = nullptr;
  b.spinSide = 0.0f;
  // The placement does not touch the orientation, and it gives a ball placed above height 16 a
  // spin step, so both are reset after it.
  QUAT_identity(&b.orientation);
  QUAT_identity(&b.spinStep);
  BALL_clearSpecialKickFlag();
}

void BALL_frameRumble() {
  const BallSim& b = g_ballSim;
  const int32_t gs = g_aiEngine.gameState;
  if (gs != AI_GS_SHOOTOUT_KICK && gs != AI_GS_LATE_PLAY && gs != AI_GS_IN_PLAY) return;
  int32_t strength;
  // Fast balls are felt at once, slower ones only after 30 ticks of flight: speed 20 gives 4,
  // speed 10 gives 3 at age 40 and nothing at age 20.
  if (b.speedXZ > 25.0f)
    strength = 5;
  else if (b.speedXZ > 15.0f)
    strength = 4;
  else if (b.flightAge <= 30)
    return;
  else
    strength = b.speedXZ > 5.0f ? 3 : 2;
  // Every pad that steers a player feels it, by where the ball goes from that player's body.
  CONTROL_vibrateAll(strength, b.heading, 15);
}
