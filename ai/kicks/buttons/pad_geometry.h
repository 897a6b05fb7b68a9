// Small stateless helpers that the goalkeeping, the side tactics, the dribble and the kick buttons
// share: ground-plane (XZ) geometry, where a point lies relative to the goal a side attacks, tests of
// the goalkeeper's surroundings, the controlled player's second-stick input and the goalkeeper's
// throw-out choice. The pad predicates of a player (AiPlayer::IsHumanControlled ...) are declared with
// the player. Each answer depends only on its arguments and the match's globals. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// ---------------------------------------------------------------------------------------------------
// Geometry (pitch units, headings in turns with 0 along +z)

// The point as a player of side 1 sees it: unchanged for side 1, x and z negated for side 0 (y kept).
void FIELD_mirrorForSide(const AiPlayer* player, const Vec3* point, Vec3* out);
// out := from moved in XZ toward to (y stays from's). Mode 2: amount per cent of the way. Mode 1: it
// stops amount short of to (beyond to's distance the point moves backwards, away from it). Any other
// mode: amount along the way. from = to leaves out = from in modes 0 and 1.
void MATH_moveTowardXZ(const Vec3* from, const Vec3* to, float amount, int32_t mode, Vec3* out);
// The foot of the perpendicular from P onto line AB in XZ (y 0), not clamped to the segment; the result
// is its parameter (0 at A, 1 at B) measured on the axis along which AB extends more. A = B gives A
// and 1.
float MATH_projectOntoLineXZ(const Vec3* a, const Vec3* b, const Vec3* p, Vec3* out);
// The heading from A to B; 0 when they share x and z.
float MATH_headingXZ(const Vec3* a, const Vec3* b);
float MATH_distSq3(const Vec3* a, const Vec3* b);
// Rotates the vector about Y by a turns: x' = x cos - z sin, z' = x sin + z cos.
void MATH_rotateXZ(Vec3* v, float a);
// Pitches the vector by a turns in the vertical plane that holds it (a negative a raises it), its
// heading kept.
void MATH_pitchVector(Vec3* v, float a);
// Scales the vector to the length; a vector of length 0 is left as it is.
void MATH_setLength3(Vec3* v, float length);

// ---------------------------------------------------------------------------------------------------
// Where a point lies, for the side of the player asked (each false, or 0, while the ball is not in
// play). The goal mouth is the six-yard depth within the posts.

bool TEAMAI_isCrossPosition(const AiPlayer* p, const Vec3* point);
int32_t TEAMAI_getFinalThirdFlag(const AiPlayer* p, const Vec3* point);
bool TEAMAI_isWideCrossPosition(const AiPlayer* p, const Vec3* point);
bool TEAMAI_isWideBoxPosition(const AiPlayer* p, const Vec3* point);
// |x| < width / 2 and the point lies strictly between the goal line of the end (1 the +z end, 0 the
// -z end; any other end: false) and depth in front of it.
bool FIELD_inGoalBox(int32_t end, const Vec3* point, float width, float depth);

// ---------------------------------------------------------------------------------------------------
// The goalkeeper's surroundings

// 1 when the opponents have nobody nearest the ball, or he stands within the penalty-area depth of the
// player's own goal line; else 0.
int32_t KEEPER_isThreatInBoxDepth(const AiPlayer* player);
// The nearest outfield opponent: 1 when within 160 across and 320 along and nearer the halfway line
// than the player, else 2 when within 160, else 0.
int32_t KEEPER_opponentCloseness(const AiPlayer* player);
// The keeper's linked controller reports input 11 (13) down.
bool KEEPER_IsLinkedPadInput11Active(const AiPlayer* keeper);
bool KEEPER_IsLinkedPadInput13Active(const AiPlayer* keeper);

// ---------------------------------------------------------------------------------------------------
// The controlled player's second stick, while his side touched the ball last.

void KICKBTN_readStickInput(AiPlayer* player);
// direction: his move direction; stick: the second stick's heading; flag: input 11 down; hold: the
// controller's stick hold count.
void KICKBTN_applyStickInput(AiPlayer* player, float direction, float stick, bool flag, int32_t hold);

// ---------------------------------------------------------------------------------------------------
// The goalkeeper's throw-out

// The ticks of a throw to the target at the speed, clamped by distance (15..25 to 1000, 20..30 to
// 1800, 25..40 beyond).
int32_t KEEPER_throwTicks(const AiPlayer* keeper, const Vec3* target, float speed);
// A throw of distance d, a turns off the aim, to a receiver under pressure p: -1000 when out of range.
float KEEPER_throwScore(float d, float a, float p);
