/*
 * Moves the two linesmen along their touchlines. Match events reach LINESMEN_onEvent, which sets
 * each man's state; LINESMEN_update then has step() turn the state into a speed, a heading and a
 * target and moves the body one tick. Linesman 1 stands at positive x and linesman 0 at negative
 * x, and each watches the team whose side word equals his index. LINESMEN_create has to make the
 * bodies first, since a man without one is passed over.
 */
#include <cmath>
#include <new>

#include "match/ball/ball.h"
#include "match/players/body_links.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/player_tick.h"
#include "match/rules/officials.h"
#include "platform/core/sys.h"


Linesman g_linesmen[2]{};

namespace {

float W() { return g_fieldGeometry.halfWidth; }
float L() { return g_fieldGeometry.halfLength; }
float lineX(int32_t i) { return i == 1 ? W() + 48.0f : -(W() + 48.0f); }
const Vec3& ball() { return g_ballSim.livePos; }

// The player the linesmen judge play by: the holder, else the last to touch the ball.
const AiPlayer* ballPlayer() { return g_ballSim.holder ? g_ballSim.holder : g_ballSim.lastToucher; }
int32_t ballPlayerSide() {
  const AiPlayer* p = ballPlayer();
  return p && p->team ? p->team->side : -1;
}
// The side word of the team opposing the ball's player.
int32_t opposingSide() {
  // Without a player, a team or an opponent the answer is -1, which matches neither linesman's
  // index in LINESMEN_onEvent.
  const AiPlayer* p = ballPlayer();
  return p && p->team && p->team->opponent ? p->team->opponent->side : -1;
}

void offsideLinePoint(int32_t i, bool placed, Vec3* out) {
  // This default, 864 units short of the goal line, stands when there is no offside line to
  // follow. Linesman 1 has the end at negative z.
  float z = i == 1 ? -(L() - 864.0f) : L() - 864.0f;
  // The watched team attacks towards this linesman's end: he keeps level with the line its forwards are
  // judged against, the opponents' (a team's own line lies at the end it defends).
  const int32_t watched = LINESMEN_watchedTeam(i);
  const AiTeam* t = TEAM_get(watched);
  const bool useLine = t && t->opponent && t->offsideFlag && (!placed || g_linesmen[i].state == 8);
  if (useLine) TEAM_getOffsideLine(watched, &z);
  *out = {lineX(i), 0.0f, z};
  if (placed) BODY_setDesiredSpeed(g_linesmen[i].body, 4.0f);
}

bool restartState(int32_t gs) {
  return gs == AI_GS_THROWIN || gs == AI_GS_CORNER || gs == AI_GS_PENALTY || gs == AI_GS_FREEKICK;
}

void park(Linesman& l) {
  if (!l.body) return;
  const Vec3 away{10000.0f, 0.0f, 10000.0f};
  BODY_setPosition(l.body, &away);
  // The target moves with him, or the next body step would start him back towards the old one.
  BODY_setMoveTarget(l.body, &away, 1);
}

void step(int32_t i) {
  Linesman& l = g_linesmen[i];
  PlayerBody* b = l.body;
  if (!ballPlayer()) {
    BODY_setDesiredSpeed(b, 0.0f);
    BODY_setHeading(b, 0.0f);
    return;
  }
  BODY_setDesiredSpeed(b, std::fmin(b->desiredSpeed, 7.0f));
  const float toBall = MATH_atan2(ball().x - b->position.x, ball().z - b->position.z);
  BODY_setHeading(b, toBall);
  const int32_t gs = g_aiEngine.gameState;
  // Headings are in turns, 0 along positive z and 0.25 along positive x. Each man so faces the
  // pitch: linesman 1 stands at positive x and looks along -0.25.
  const float sideHeading = i == 1 ? -0.25f : 0.25f;
  Vec3 target;
  switch (l.state) {
    case 0:
      if (restartState(gs)) {
        LINESMEN_restartPlace(i, &target);
      } else {
        offsideLinePoint(i, true, &target);
      }
      BODY_setHeading(b, sideHeading);
      break;
    case 2:
    case 6:
      BODY_setDesiredSpeed(b, 4.0f);
      LINESMEN_restartPlace(i, &target);
      break;
    case 3:
    case 8: return;  // keeps the last target
    case 5: BODY_setDesiredSpeed(b, 6.5f); [[fallthrough]];
    case 1: {
      offsideLinePoint(i, false, &target);
      // Measured to the target of the step before, since the new one is set at the end of step().
      const float ahead = b->moveTarget.z - b->position.z;
      if (std::fabs(ahead) > 288.0f) BODY_setDesiredSpeed(b, 4.0f);
      const float moveHeading = MATH_atan2(b->velocity.x, b->velocity.z);
      if (ahead > 768.0f) {
        BODY_setDesiredSpeed(b, 6.5f);
        BODY_setHeading(b, moveHeading);
      }
      const float v = OFFICIALS_bodySpeed(b);
      // When moving slowly with the ball more than 960 units away along z, he faces along the line
      // towards it.
      if (v < 4.0f && v > 0.25f && std::fabs(ball().z - b->position.z) > 960.0f)
        BODY_setHeading(b, ball().z > b->position.z ? 0.0f : 0.5f);
      if (ballPlayerSide() != LINESMEN_watchedTeam(i) && std::fabs(ahead) > 384.0f) {
        BODY_setDesiredSpeed(b, 6.5f);
        BODY_setHeading(b, moveHeading);
      }
      break;
    }
    // State 4 gets here just from LINESMEN_placeForRestart, as LINESMEN_update changes it to 1
    // without calling step().
    default:
      BODY_setDesiredSpeed(b, 4.0f);
      if (restartState(gs)) {
        LINESMEN_restartPlace(i, &target);
      } else {
        offsideLinePoint(i, false, &target);
      }
      BODY_setHeading(b, sideHeading);
      break;
  }
  BODY_setMoveTarget(b, &target, 1);
}

}  // namespace

// Zero lies on neither side, so with the ball at x = 0 neither linesman counts as the near one.
bool LINESMEN_sameSide(float a, float b) { return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f); }

int32_t LINESMEN_watchedTeam(int32_t i) {
  for (int32_t t = 0; t < 2; ++t)
    if (const AiTeam* team = TEAM_get(t); team && team->side == i) return t;
  return 2;
}

// Reads the game state and the restart spot or out point, so these have to be set first. For a
// penalty the man at that end goes level with the goal line, for a corner 168 units short of it;
// the other keeps his play position.
void LINESMEN_restartPlace(int32_t i, Vec3* out) {
  const Vec3 S = g_aiEngine.restartSpot;
  const Vec3 O = g_ballSim.outPoint;
  const float x = lineX(i);
  switch (g_aiEngine.gameState) {
    case AI_GS_FREEKICK: {
      offsideLinePoint(i, false, out);
      // With the kick at z = -1000 and his place at -900 the gap is 100, so he moves 720 towards
      // the other half, to -180.
      if (std::fabs(out->z - S.z) < 960.0f) out->z += S.z < 0.0f ? 720.0f : -720.0f;
      return;
    }
    case AI_GS_PENALTY:
      if (i == 1 && S.z < 0.0f) *out = {x, 0.0f, -L()};
      else if (i == 0 && S.z > 0.0f) *out = {x, 0.0f, L()};
      else offsideLinePoint(i, false, out);
      return;
    case AI_GS_CORNER:
      if (i == 1 && S.z < 0.0f) *out = {x, 0.0f, -(L() - 168.0f)};
      else if (i == 0 && S.z > 0.0f) *out = {x, 0.0f, L() - 168.0f};
      else offsideLinePoint(i, false, out);
      return;
    case AI_GS_THROWIN: {
      float z;
      if (i == 1) {
        z = O.z - 192.0f;
        // Beyond the goal line he takes the other side of the throw. With the ball out 100 units
        // short of it, z is 92 beyond; adding 384 puts him 292 inside, 192 from the throw.
        if (z < -L()) z += 384.0f;
        if (z > 0.0f) z = 0.0f;
      } else {
        z = O.z + 192.0f;
        if (z > L()) z -= 384.0f;
        if (z < 0.0f) z = 0.0f;
      }
      *out = {x, 0.0f, z};
      return;
    }
    default: offsideLinePoint(i, false, out); return;
  }
}

bool LINESMEN_create() {
  // Frees earlier bodies before their slots are overwritten, which would lose the pointers. After
  // a failure the first man's body may remain until LINESMEN_destroy.
  LINESMEN_destroy();
  for (Linesman& l : g_linesmen) {
    l = Linesman{};
    l.body = OFFICIALS_createBody();
    if (!l.body) return false;
  }
  return true;
}

void LINESMEN_destroy() {
  for (Linesman& l : g_linesmen) {
    OFFICIALS_destroyBody(l.body);
    l.body = nullptr;
  }
}

void LINESMEN_resetState() {
  for (Linesman& l : g_linesmen) {
    l.state = l.subState = 0;
    l.words[0] = l.words[1] = 0;
    PlayerBody* b = l.body;
    if (!b) continue;
    b->turnGains[0] = 0.1f;
    b->turnGains[1] = 0.05f;
    b->turnGains[2] = -0.05f;
    b->velocity = {0.0f, 0.0f, 0.0f};
    if (b->anim && BODY_animated()) BODY_resetAnimationLocomotion(b->anim, true, b->locomotionGroup);
  }
}

void LINESMEN_matchStart() {
  for (Linesman& l : g_linesmen) park(l);
  LINESMEN_resetState();
}

void LINESMEN_periodStart() {
  LINESMEN_resetState();
  for (Linesman& l : g_linesmen) park(l);
}

void LINESMEN_registerHandlers() {
  MATCHEVENT_register(MEV_THROW_IN_SIGNALLED, MATCHEVENT_RECORD_SIZE, LINESMEN_onEvent);
  MATCHEVENT_register(MEV_GOAL_KICK_SIGNALLED, MATCHEVENT_RECORD_SIZE, LINESMEN_onEvent);
  MATCHEVENT_register(MEV_CORNER_SIGNALLED, 0, LINESMEN_onEvent);
  MATCHEVENT_register(MEV_PLAY_RESTARTED, 0, LINESMEN_onEvent);
  MATCHEVENT_register(MEV_OFFSIDE_WHISTLE, MATCHEVENT_RECORD_SIZE, LINESMEN_onEvent);
  MATCHEVENT_register(MEV_FOUL_WHISTLE, 0, LINESMEN_onEvent);
  MATCHEVENT_register(MEV_RESTART_SET_UP, 0, LINESMEN_onEvent);
  MATCHEVENT_register(MEV_OFFSIDE_POSITIONS, 0, LINESMEN_onEvent);
}

// The ball's x at the time of the event tells the near linesman from the far one. States 1 and 5
// follow the offside line, 2 and 6 walk to the restart place, and 3 and 8 keep the last target.
void LINESMEN_onEvent(int32_t id, void*) {
  const float bx = ball().x;
  for (int32_t i = 0; i < 2; ++i) {
    Linesman& l = g_linesmen[i];
    if (!l.body) continue;
    const bool ballSide = LINESMEN_sameSide(bx, l.body->position.x);
    switch (id) {
      case MEV_FOUL_WHISTLE:
        if (ballSide) {
          l.state = 8;
          l.subState = 0;
        }
        break;
      case MEV_OFFSIDE_WHISTLE: l.state = i == opposingSide() ? 1 : 3; break;
      case MEV_RESTART_SET_UP: {
        l.state = 0;
        l.subState = 0;
        Vec3 at;
        // Uses the game state of the restart, and puts him there at once instead of letting him
        // walk.
        LINESMEN_restartPlace(i, &at);
        BODY_setPosition(l.body, &at);
        break;
      }
      case MEV_OFFSIDE_POSITIONS: l.state = i == opposingSide() ? 1 : 4; break;
      case MEV_THROW_IN_SIGNALLED: l.state = ballSide ? 2 : 1; break;
      case MEV_CORNER_SIGNALLED: l.state = ballSide ? 6 : 1; break;
      case MEV_GOAL_KICK_SIGNALLED: l.state = ballSide ? 5 : 1; break;
      default:
        l.state = 1;
        l.subState = 0;
        break;
    }
  }
}

void LINESMEN_update() {
  if ((g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE) || !g_aiEngine.linesmenShown) return;
  for (int32_t i = 0; i < 2; ++i) {
    Linesman& l = g_linesmen[i];
    if (!l.body) continue;
    if (l.state == 4) {
      l.state = 1;
    } else {
      step(i);
    }
    OFFICIALS_stepBody(l.body);
  }
}

void LINESMEN_placeForRestart() {
  for (int32_t i = 0; i < 2; ++i) {
    Linesman& l = g_linesmen[i];
    if (!l.body) continue;
    l.body->locomotionGroup = g_moveGroups.phase;
    if (l.body->anim && BODY_animated()) BODY_resetAnimationLocomotion(l.body->anim, true, g_moveGroups.phase);
    // step() runs first because it sets the target he is then put on. In states 3 and 8, or
    // without a ball player, that is still the old target.
    step(i);
    BODY_setPosition(l.body, &l.body->moveTarget);
  }
}
