/*
 * Turns positions, headings and pad values into the small answers that kick, dribble and
 * goalkeeping decisions build on. The attacking-position tests combine three conditions: the ball
 * is in play, the point is deep enough by |z|, and it lies in the half the player's side attacks.
 * Depth alone would accept both ends of the pitch. Pad questions answer false for a player without
 * a controller. The second stick takes two steps: one reads the controller, the other routes the
 * values by action state to a dribble skill or a first-time kick.
 */
#include "ai/kicks/buttons/pad_geometry.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/tackle.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/buttons/kick_buttons.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/controllers.h"
#include "match/players/players.h"

namespace {

// Pitch measures the position tests use (pitch units).
constexpr float kBoxDepth = 864.0f;
constexpr float kBoxHalfWidth = 1056.0f;
constexpr float kGoalAreaDepth = 288.0f;
constexpr float kGoalHalfWidth = 201.408f;
constexpr float kCrossBand = 240.0f;       // beyond the box depth where crosses start
constexpr float kFinalThirdBand = 336.0f;  // further out, the final third
// Measured from the goal line itself, unlike the two bands above, which are added to the box
// depth.
constexpr float kWideCrossDepth = 1920.0f;

float halfLength() { return g_fieldGeometry.halfLength; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }

// The point lies in the half the player's side attacks: its side value is the end it defends.
bool atAttackedEnd(const AiPlayer* p, const Vec3* point) {
  // Side 1 defends the +z end and side 0 the -z end. A player without a team is treated as side 0,
  // and a point exactly on the halfway line counts as the +z half.
  const int32_t side = p != nullptr && p->team != nullptr ? p->team->side : 0;
  return (point->z >= 0.0f ? 1 : 0) != side;
}

// True at either end, because only |z| is tested; callers add atAttackedEnd to pick the goal.
bool inGoalMouth(const Vec3* point) {
  return std::fabs(point->z) > halfLength() - kGoalAreaDepth && std::fabs(point->x) < kGoalHalfWidth;
}

// The limit is 864 + 240 = 1104 from the goal line, again at either end and at any width.
bool crossDepth(const Vec3* point) { return std::fabs(point->z) > halfLength() - kBoxDepth - kCrossBand; }

// A goalkeeper holds the ball in his hands.
bool keeperHoldsBall() {
  // Both conditions matter: a goalkeeper can be the holder without the hold flag, for instance
  // with the ball at his feet.
  const AiPlayer* h = g_ballSim.holder;
  return h != nullptr && h->role == 0 && (g_ballSim.ballFlags & BALL_BF_HOLD) != 0;
}

bool padValue(const AiPlayer* p, int32_t input) {
  return p != nullptr && p->controller != nullptr && PAD_getButtonValue(p->controller, input) != 0;
}

// Reads the controller linked to the goalkeeper through his side, not his own controller field, so
// it can answer for a goalkeeper whom padValue would reject.
bool linkedPadValue(const AiPlayer* keeper, int32_t input) {
  if (keeper == nullptr || keeper->team == nullptr) return false;
  const HumanController* c = GK_getKeeperController(keeper);
  return c != nullptr && PAD_getButtonValue(c, input) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Geometry

void FIELD_mirrorForSide(const AiPlayer* player, const Vec3* point, Vec3* out) {
  // Negating both x and z is a half turn, not a reflection, so left and right stay as the player
  // sees them.
  const bool side1 = player != nullptr && player->team != nullptr && player->team->side == 1;
  *out = side1 ? *point : Vec3{-point->x, point->y, -point->z};
}

void MATH_moveTowardXZ(const Vec3* from, const Vec3* to, float amount, int32_t mode, Vec3* out) {
  // The start is copied and the differences are taken before out is written, so out may be the
  // same vector as from or to.
  const Vec3 start = *from;
  const float dx = to->x - start.x, dz = to->z - start.z;
  *out = start;
  // The share is taken of the raw difference, so no length is needed: 25 moves a quarter of the
  // way, 100 arrives and more overshoots.
  if (mode == 2) {
    out->x += dx * amount * 0.01f;
    out->z += dz * amount * 0.01f;
    return;
  }
  const float n = MATH_sqrt(dx * dx + dz * dz);
  // With the points 10 apart, an amount of 3 becomes 7 along the way, and an amount of 12 becomes
  // -2, a step backwards.
  if (mode == 1) amount = n - amount;
  if (n > 0.0f) {
    out->x += dx / n * amount;
    out->z += dz / n * amount;
  }
}

float MATH_projectOntoLineXZ(const Vec3* a, const Vec3* b, const Vec3* p, Vec3* out) {
  // Copies, so that out may alias any of the three inputs.
  const Vec3 A = *a, B = *b, P = *p;
  const float ex = B.x - A.x, ez = B.z - A.z;
  if (ex == 0.0f && ez == 0.0f) {
    *out = A;
    return 1.0f;
  }
  Vec3 foot{0.0f, 0.0f, 0.0f};
  // On a line parallel to an axis the foot takes one coordinate straight from the line and the
  // other from P, with no rounding from the general formula.
  if (ex == 0.0f) {
    foot = {A.x, 0.0f, P.z};
  } else if (ez == 0.0f) {
    foot = {P.x, 0.0f, A.z};
  } else {
    const float u = ((P.x - A.x) * ex + (P.z - A.z) * ez) / (ex * ex + ez * ez);
    foot = {A.x + ex * u, 0.0f, A.z + ez * u};
  }
  *out = foot;
  // Dividing by the larger extent cannot divide by zero, since A = B has already returned. For A
  // (0, 0), B (8, 6) and P (8, 0), u is 64 / 100, the foot is (5.12, 3.84) and the result 5.12 / 8
  // = 0.64.
  return std::fabs(ex) >= std::fabs(ez) ? (foot.x - A.x) / ex : (foot.z - A.z) / ez;
}

float MATH_headingXZ(const Vec3* a, const Vec3* b) {
  const float dx = b->x - a->x, dz = b->z - a->z;
  // The arguments are x then z, so that +z is heading 0 and +x a quarter turn.
  return dx == 0.0f && dz == 0.0f ? 0.0f : MATH_atan2(dx, dz);
}

float MATH_distSq3(const Vec3* a, const Vec3* b) {
  const float dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
  return dx * dx + dy * dy + dz * dz;
}

// A positive a lowers the heading: (0, 1) along +z turned by 0.25 becomes (-1, 0), heading -0.25.
void MATH_rotateXZ(Vec3* v, float a) {
  float s = 0.0f, c = 1.0f;
  MATH_sincos(&a, &s, &c);
  const float x = v->x, z = v->z;
  v->x = x * c - z * s;
  v->z = x * s + z * c;
}

void MATH_pitchVector(Vec3* v, float a) {
  // Turned about Y so that it points along +x (MATH_rotateXZ by t takes a heading h to h - t), pitched
  // in the X-Y plane, and turned back.
  const float phi = MATH_atan2(v->x, v->z) - 0.25f;
  MATH_rotateXZ(v, phi);
  float s = 0.0f, c = 1.0f;
  MATH_sincos(&a, &s, &c);
  // With the vector laid along +x, a level one of length 10 pitched by -0.125 gets x and y of
  // about 7.07 each. Both components are saved first because each result needs both old values.
  const float x = v->x, y = v->y;
  v->x = x * c + y * s;
  v->y = y * c - x * s;
  MATH_rotateXZ(v, -phi);
}

void MATH_setLength3(Vec3* v, float length) {
  const float n = MATH_sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // Written as a negation so that a length that is not a number also leaves the vector alone.
  if (!(n > 0.0f)) return;
  const float k = length / n;
  v->x *= k;
  v->y *= k;
  v->z *= k;
}

void AiPlayer::GetFacingVector(const AiPlayer* p, Vec3* out) {
  // Without an actor the heading is 0, so the result is the unit vector along +z.
  const float h = p != nullptr && p->actor != nullptr ? p->actor->heading : 0.0f;
  float s = 0.0f, c = 1.0f;
  MATH_sincos(&h, &s, &c);
  *out = {s, 0.0f, c};
}

// ---------------------------------------------------------------------------------------------------
// Pitch-position tests

bool TEAMAI_isCrossPosition(const AiPlayer* p, const Vec3* point) {
  // The goal mouth is left out because there the ball is already in front of goal; any other width
  // within 1104 of the attacked goal line counts.
  return inPlay() && !inGoalMouth(point) && crossDepth(point) && atAttackedEnd(p, point);
}

int32_t TEAMAI_getFinalThirdFlag(const AiPlayer* p, const Vec3* point) {
  // The limit is 864 + 240 + 336 = 1440 from the goal line. Unlike the cross tests, this one
  // includes the goal mouth.
  const bool in = inPlay() && std::fabs(point->z) > halfLength() - kBoxDepth - kCrossBand - kFinalThirdBand &&
                  atAttackedEnd(p, point);
  return in ? 1 : 0;
}

bool TEAMAI_isWideCrossPosition(const AiPlayer* p, const Vec3* point) {
  // Excluding the cross position leaves only the flanks between 1104 and 1920 from the goal line,
  // so the two answers never hold together.
  return inPlay() && !TEAMAI_isCrossPosition(p, point) && !inGoalMouth(point) && std::fabs(point->x) > kBoxHalfWidth &&
         std::fabs(point->z) > halfLength() - kWideCrossDepth && atAttackedEnd(p, point);
}

bool TEAMAI_isWideBoxPosition(const AiPlayer* p, const Vec3* point) {
  // The part of the cross position that lies outside the width of the box.
  return inPlay() && !inGoalMouth(point) && crossDepth(point) && std::fabs(point->x) > kBoxHalfWidth &&
         atAttackedEnd(p, point);
}

bool FIELD_inGoalBox(int32_t end, const Vec3* point, float width, float depth) {
  if (!inPlay() || (end != 0 && end != 1)) return false;
  if (!(std::fabs(point->x) < width * 0.5f)) return false;
  const float line = end == 1 ? halfLength() : -halfLength();
  const float front = end == 1 ? line - depth : line + depth;
  // The front of the box is nearer z = 0 than the line at both ends, so which of the two is
  // smaller depends on the end.
  const float lo = std::fmin(line, front), hi = std::fmax(line, front);
  return point->z > lo && point->z < hi;
}

// ---------------------------------------------------------------------------------------------------
// The goalkeeper's surroundings

int32_t KEEPER_isThreatInBoxDepth(const AiPlayer* player) {
  const AiTeam* them = player != nullptr && player->team != nullptr ? player->team->opponent : nullptr;
  const AiPlayer* o = them != nullptr ? them->nearestToBall : nullptr;
  if (o == nullptr) return 1;
  // His place toward the player's own goal line (the end his side defends), as side 1 sees the pitch.
  const float z = player->team->side == 0 ? -o->Position()->z : o->Position()->z;
  // Only depth is compared, so an opponent out by the touchline counts as much as one in front of
  // goal.
  return z < halfLength() - kBoxDepth ? 0 : 1;
}

int32_t KEEPER_opponentCloseness(const AiPlayer* player) {
  const AiTeam* them = player != nullptr && player->team != nullptr ? player->team->opponent : nullptr;
  if (them == nullptr) return 0;
  const Vec3& at = *player->Position();
  const AiPlayer* o = nullptr;
  float best = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i) {
    const AiPlayer* q = them->players[i];
    // Goalkeepers and players without an actor are passed over; on equal distances the earlier
    // player stays.
    if (q == nullptr || q->role == 0 || q->actor == nullptr) continue;
    const float d = MATH_distSq3(&at, q->Position());
    if (o == nullptr || d < best) {
      o = q;
      best = d;
    }
  }
  if (o == nullptr) return 0;
  const Vec3& oa = *o->Position();
  // Tested before the plain distance, so it wins when both hold. An opponent 100 across and 300
  // along, about 316 away, still gives 1 if he is nearer halfway; 25600 below is 160 squared.
  if (std::fabs(oa.x - at.x) < 160.0f && std::fabs(oa.z - at.z) < 320.0f && std::fabs(oa.z) < std::fabs(at.z)) return 1;
  return best < 25600.0f ? 2 : 0;
}

bool KEEPER_IsLinkedPadInput11Active(const AiPlayer* keeper) { return linkedPadValue(keeper, 11); }
bool KEEPER_IsLinkedPadInput13Active(const AiPlayer* keeper) { return linkedPadValue(keeper, 13); }

// ---------------------------------------------------------------------------------------------------
// Pad predicates

bool AiPlayer::IsHumanControlled(const AiPlayer* p) { return p != nullptr && p->controller != nullptr; }
bool AiPlayer::IsPadInput7Active(const AiPlayer* p) { return padValue(p, 7); }
bool AiPlayer::IsPadInput9Recent(const AiPlayer* p) {
  if (p == nullptr || p->controller == nullptr) return false;
  // Stays true for 14 ticks after the player's last input tick, even with the button up.
  return padValue(p, 9) || g_aiEngine.matchTick - p->lastInputTick < 15;
}
bool AiPlayer::IsPadInput10Active(const AiPlayer* p) { return padValue(p, 10); }
// Input 12 reads as up while either side's goalkeeper holds the ball.
bool AiPlayer::IsPadInput12Active(const AiPlayer* p) { return !keeperHoldsBall() && padValue(p, 12); }
bool AiPlayer::IsPadInput13Active(const AiPlayer* p) { return padValue(p, 13); }
bool AiPlayer::WasPadInput13Pressed(const AiPlayer* p) {
  return p != nullptr && p->controller != nullptr && PAD_hasInput(p->controller, 13) &&
         PAD_wasButtonPressed(p->controller, 13);
}
bool AiPlayer::IsPadInput15WithoutStick(const AiPlayer* p) {
  if (p == nullptr || p->controller == nullptr) return false;
  float h = 0.0f;
  // The heading itself is discarded; the call only tells whether the stick is deflected.
  return !PAD_getRightStickHeading(p->controller, &h) && PAD_hasInput(p->controller, 15) && padValue(p, 15);
}
bool AiPlayer::IsKickButtonReleased(const AiPlayer* p) {
  if (p == nullptr || p->controller == nullptr) return false;
  for (int32_t input : {7, 8, 9})
    if (PAD_wasButtonReleased(p->controller, input)) return true;
  return false;
}
bool AiPlayer::CanChallengeLastToucher(AiPlayer* p) {
  if (p == nullptr || p->controller == nullptr || keeperHoldsBall()) return false;
  const AiPlayer* last = g_ballSim.lastToucher;
  // False until somebody has touched the ball, and false after a touch by his own side.
  return CONTACT_isAllowed(p) && last != nullptr && last->team != p->team;
}

// ---------------------------------------------------------------------------------------------------
// Second stick

void KICKBTN_readStickInput(AiPlayer* player) {
  if (player == nullptr || player->controller == nullptr || player->injured) return;
  HumanController* c = player->controller;
  // Input 10 held down suppresses the second stick altogether.
  if (PAD_getButtonValue(c, 10) != 0) return;
  float d = 0.0f;
  // With no move direction the body's heading stands in, so the skill always gets a usable
  // direction.
  if (!CONTROLLER_getMoveDirection(c, &d)) d = player->actor != nullptr ? player->actor->heading : 0.0f;
  float s = 0.0f;
  PAD_getRightStickHeading(c, &s);
  const bool flag = PAD_getButtonValue(c, 11) != 0;
  KICKBTN_applyStickInput(player, d, s, flag, KICKBTN_stickHoldCount(c));
}

void KICKBTN_applyStickInput(AiPlayer* player, float direction, float stick, bool flag, int32_t hold) {
  const int32_t state = player->actionState.state;
  // A trap in which the ball has been touched is handled as a dribble; before the first touch it
  // can only ask for a first-time kick.
  const bool touched = state == ACTIONSTATE_TRAP && AiPlayer::GetTouchCount(player) > 0;
  if (state == ACTIONSTATE_DRIBBLE || touched) {
    // Fresh from a reception touch the stick waits until the ball has been his for h ticks.
    const bool receptionFlight = CARRIER_state(player)->touchSerial == g_ballSim.flightSerial;
    if (receptionFlight && g_aiEngine.holdingTicks < hold) return;
    // With input 11 down the skill is refused once the stick has been held for more than 25 ticks.
    // The dribble uses the move direction, not the stick's heading.
    if (!flag || hold <= 25) SKILL_updateStickInput(player, false, direction, nullptr);
    return;
  }
  if (state == ACTIONSTATE_TRAP) TRAP_requestFirstTimeKick(player, stick, hold);
}

// ---------------------------------------------------------------------------------------------------
// The goalkeeper's throw-out

int32_t KEEPER_throwTicks(const AiPlayer* keeper, const Vec3* target, float speed) {
  const Vec3& at = *keeper->Position();
  const float d = MATH_sqrt(MATH_distSqXZ(&at, target));
  // The band limits belong to the nearer band. A throw over 1200 is held to 20..30, so a speed of
  // 50 becomes 30 and a speed of 10 becomes 20.
  const float lo = d <= 1000.0f ? 15.0f : d <= 1800.0f ? 20.0f : 25.0f;
  const float hi = d <= 1000.0f ? 25.0f : d <= 1800.0f ? 30.0f : 40.0f;
  return BALL_timeForDistance(d, std::fmin(std::fmax(speed, lo), hi));
}

float KEEPER_throwScore(float d, float a, float p) {
  // The angle must come as a magnitude: a negative one would pass this limit and raise the score
  // below.
  if (d > 2400.0f || d < 480.0f || a > 1.0f / 6.0f) return -1000.0f;
  // An unpressed receiver straight on the aim at 1600 scores 0. At distance 1100, 0.1 turns off
  // and pressure 0.5 it is -50 - 20 - 10 = -80.
  return -100.0f * p - 200.0f * a - 0.02f * std::fabs(d - 1600.0f);
}
