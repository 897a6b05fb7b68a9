// The referee and the two linesmen: bodies the engine moves about the pitch. During play the referee
// keeps a diagonal position to the ball and out of the players' way, and each linesman keeps level with
// the offside line of his half; at stoppages each walks to a place chosen for the kind of restart. They
// make no decisions: the rules read their positions. Game thread only.
#pragma once

#include <cstdint>

#include "match/players/players.h"
#include "platform/math/vmath.h"

// An official's top speed in pitch units per tick (a little above the fastest speed asked of him).
constexpr float OFFICIAL_MAX_SPEED = 10.0f;
// An official's largest speed change a tick: the animated body's own. No movement pass sets it for an
// official as it does for a player, and the body takes its record's value every step.
constexpr float OFFICIAL_ACCELERATION = 0.4f;

// An official's body, with its animation when the body hooks make one; null when either cannot be made.
struct PlayerBody;
PlayerBody* OFFICIALS_createBody();
// Frees a body made by OFFICIALS_createBody (null does nothing).
void OFFICIALS_destroyBody(PlayerBody* body);

// The officials read the set pieces (SETPIECE_isFreeKickUntouched) and the rules' referee signal by name.

// Moves a body one tick towards its move target at its desired speed.
void OFFICIALS_stepBody(PlayerBody* body);
float OFFICIALS_bodySpeed(const PlayerBody* body);

// Angle in turns to [0, 1).
float AIMATH_wrapTurns01(float a);

struct RefereeState {
  PlayerBody* body;
  Vec3 lastBall;
  float lastDistance;
  float previousDistance;
  Vec3 lastTarget;
  int32_t officialsTicks;
  int32_t stateWord;
  int32_t flags;
  uint8_t keeperFlag;  // read by the goalkeepers
  int32_t keeperCounter;
  int32_t restartTeam;
  int32_t notificationWord;  // 1 while the stoppage's notification 7 is up for the referee to take down
};
extern RefereeState g_referee;

bool REFEREE_create();
void REFEREE_destroy();
void REFEREE_matchStart();
void REFEREE_resetState();
void REFEREE_periodStart(int32_t periodKind);
bool REFEREE_placeForState(int32_t gameState);
void REFEREE_computePlayTarget(const Vec3* ball, Vec3* target);
void REFEREE_update();
void REFEREE_officialsReady(int32_t ticks);
bool REFEREE_isNearDangerLine(const Vec3* point);
bool REFEREE_avoidPlayers(Vec3* target);
const Vec3* REFEREE_position();

struct Linesman {
  int32_t state;
  int32_t subState;
  int32_t words[2];
  PlayerBody* body;
};
extern Linesman g_linesmen[2];

bool LINESMEN_create();
void LINESMEN_destroy();
void LINESMEN_resetState();
void LINESMEN_matchStart();
void LINESMEN_periodStart();
void LINESMEN_registerHandlers();
void LINESMEN_onEvent(int32_t id, void* payload);
void LINESMEN_update();
void LINESMEN_placeForRestart();
bool LINESMEN_sameSide(float a, float b);
int32_t LINESMEN_watchedTeam(int32_t i);
// Where linesman i stands for the current restart.
void LINESMEN_restartPlace(int32_t i, Vec3* out);
