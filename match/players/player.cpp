/*
 * Places and resets a player, answers geometry and attribute questions about him, and keeps his
 * mark targets and timed callback. Position, heading and move target are written to the PlayerBody
 * first and passed on to its animation only when it has one and BODY_animated() holds, so the
 * geometry queries work without animation. MOVEGROUP_initShared must fill g_moveGroups before
 * Reset picks a locomotion group or GetAttributeRating compares against the band limits. Headings
 * are fractions of a full turn, 0 along +z and 0.25 along +x; side 1 attacks toward -z, the other
 * side toward +z.
 */
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/team/interface.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/squads/formation.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/body_links.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

SharedMoveGroups g_moveGroups;

namespace {


int32_t now() { return g_aiEngine.matchTick; }
const Vec3* ball() { return &g_ballSim.livePos; }

// The attributes that fatigue and injury lower.
bool fatigueScaled(int32_t index) {
  // Indices 1, 2, 4 to 16, 18, 32 and 36 are lowered; others, such as 3, 17 and 19, keep their
  // full value however tired or injured the player is.
  switch (index) {
    case 1: case 2: case 18: case 32: case 36: return true;
    default: return index >= 4 && index <= 16;
  }
}

uint16_t findSequence(const char* name) { return BODY_findSequence(name); }

}  // namespace

void BODY_setPosition(PlayerBody* body, const Vec3* position) {
  if (!body || !position) return;
  body->position = *position;
  if (body->anim && BODY_animated()) BODY_placeAnimation(body->anim, position);
}

void BODY_setHeading(PlayerBody* body, float heading) {
  if (!body) return;
  body->heading = heading;
  if (body->anim && BODY_animated()) BODY_turnAnimation(body->anim, heading);
}

void BODY_setMoveTarget(PlayerBody* body, const Vec3* target, int32_t mode) {
  if (!body || !target) return;
  body->moveTarget = *target;
  body->moveTargetMode = mode;
  if (body->anim && BODY_animated()) BODY_aimAnimation(body->anim, target, mode);
}

void BODY_setDesiredSpeed(PlayerBody* body, float v) {
  // Caps from above only, and only at the moment of the call: lowering maxSpeed later leaves an
  // already stored desiredSpeed as it is until the next call.
  if (body) body->desiredSpeed = v < body->maxSpeed ? v : body->maxSpeed;
}

// ---------------------------------------------------------------------------------------------------
// Small shared routines

float MATH_length2D(float a, float b) { return std::sqrt(a * a + b * b); }
// x goes first and z second, which puts heading 0 on +z; swapping them would break the match with
// GetStickTarget, which adds the sine to x and the cosine to z.
float ANGLE_headingXZ(const Vec3* from, const Vec3* to) { return MATH_atan2(to->x - from->x, to->z - from->z); }

float GetPlayerAnimValue(const AiPlayer* p) {
  if (!p || !p->actor || !p->actor->anim || !BODY_animated()) return 0.0f;
  return BODY_animationSpeed(p->actor->anim);
}

namespace {

// A tuned value by attribute band: the caller's key with "_POOR", "_AVG", "_GOOD" or "_EX".
TunableStem<float> kBandValue[4] = {TunableStem<float>{"*_POOR"}, TunableStem<float>{"*_AVG"},
                                    TunableStem<float>{"*_GOOD"}, TunableStem<float>{"*_EX"}};
// The lowest attribute of the excellent, good and average bands (bound at start-up).
Tunable<int32_t> kAttributeEx{"ATTRIBUTE_EX"};
Tunable<int32_t> kAttributeGood{"ATTRIBUTE_GOOD"};
Tunable<int32_t> kAttributeAvg{"ATTRIBUTE_AVG"};
Tunable<int32_t> kDisableHeadTracking{"DISABLE_HEAD_TRACKING"};

}  // namespace

// Bands 0 to 3 are the results of GetAttributeRating, so a rating can be passed straight in: key
// "K" with band 2 reads "K_GOOD". A null key or a band outside the range gives 0.
float ATTRIB_getTunedValue(const char* key, int32_t band) {
  static const char* const kBands[4] = {"POOR", "AVG", "GOOD", "EX"};
  if (!key || band < 0 || band > 3) return 0.0f;
  char name[128];
  // The order of kBands must match the stems in kBandValue, since one index picks both. A key too
  // long for the buffer is cut at 127 characters and loses its suffix.
  std::snprintf(name, sizeof name, "%s_%s", key, kBands[band]);
  return kBandValue[band].Get(name);  // a key built from the caller's key and the band
}

void MOVEGROUP_initShared() {
  SharedMoveGroups& g = g_moveGroups;
  Mirelin& t = Mirelin::Instance();
  t.BindInt(kAttributeEx.Key(), &g.attributeEx);
  t.BindInt(kAttributeGood.Key(), &g.attributeGood);
  t.BindInt(kAttributeAvg.Key(), &g.attributeAvg);
  g.injuryLower = findSequence("PLAYER_INJURY_LOWER_MG");
  g.injuryUpper = findSequence("PLAYER_INJURY_UPPER_MG");
  g.walk = findSequence("PLAYER_WALK_MG");
  g.phaseShort = findSequence("PHASE_MOVEGROUP_KIVO_SHORT");
  g.phase = findSequence("PHASE_MOVEGROUP");
  g.phaseLong = findSequence("PHASE_MOVEGROUP_KIVO_LONG");
  g.keeperWithBall = findSequence("KEEPER_WITH_BALL2_01_05");
  g.marking[0] = findSequence("PHASE_MARKING_05");
  g.marking[1] = findSequence("PHASE_MARKING_05");
  g.markingTrot = findSequence("PHASE_MARKING_TROT");
  g.markingCorner = findSequence("PHASE_MARKING_CORNER");
  g.keeperAnticipation = findSequence("KEEPER_NO_BALL_ANTICIPATION01_05");
  g.keeperIntenseAnticipation = findSequence("KEEPER_NO_BALL_INTENSE_ANTICIPATION01_05");
  g.armUp = findSequence("PLAYER_ARM_UP_MG");
  g.standJostle = findSequence("STAND_JOSTLE_MG");
  g.freeKick = findSequence("FREEKICK_MG");
  g.dribble = findSequence("DRIBBLE_MOVEGROUP_05");
  g.dribbleQuick = findSequence("DRIBBLE_MOVEGROUP_QUIVERO_05");
  static const char* const kPenaltyKeeper[10] = {
      "PK_KEEPER_STEP_LEFT",          "PK_KEEPER_STEP_RIGHT",         "PK_KEEPER_CROUCH_DOWN",
      "PK_KEEPER_CROUCH_DOWN_WAVE_ARMS", "PK_KEEPER_JUMP_DISTRACT",   "PK_KEEPER_JUMP_DISTRACT_2",
      "PK_KEEPER_JUMPING_JACKS_LEFT", "PK_KEEPER_JUMPING_JACKS_RIGHT", "PK_KEEPER_CRAZY_LEGS",
      "PK_KEEPER_STAND_WAVE_ARMS"};
  for (int32_t i = 0; i < 10; ++i) g.penaltyKeeper[i] = findSequence(kPenaltyKeeper[i]);
}

// ---------------------------------------------------------------------------------------------------
// The player

void AiPlayer::ClearDesignations(AiPlayer* p) {
  if (!p) return;
  // Cleared only when it points at this player, so another player's designation survives.
  if (g_aiEngine.designatedReceiver == p) g_aiEngine.designatedReceiver = nullptr;
}

// Puts the player on a spot, turns him to the ball and returns his per-play state to its starting
// values. Without a position the formation supplies the spot for formationState. Injury and the
// two fields cleared with it survive unless full is set or the current period is 0; only a full
// reset also refreshes the maximum speed.
void AiPlayer::Reset(AiPlayer* p, const Vec3* position, int32_t formationState, bool full) {
  if (!p) return;
  p->resetMark = 0;
  Vec3 spot = *p->Position();
  if (position) {
    spot = *position;
    spot.y = 0.0f;
  } else {
    FORMATION_playerPlace(p, formationState, &spot);
  }
  BODY_setPosition(p->actor, &spot);
  // Has to follow the placement, because the heading to the ball is measured from where he now
  // stands.
  BODY_setHeading(p->actor, GetHeadingToBall(p));
  // A callback due now or later is still pending, so its move is ended here, before the lines
  // below wipe the callback and its tick. The -1 stored there keeps a second reset from ending it
  // again.
  if (p->timedCallbackTick >= now()) MOVEGROUP_timedEnd(p);

  std::memset(p->contactBlock, 0, sizeof p->contactBlock);
  p->timedCallback = nullptr;
  p->timedCallbackTick = -1;
  p->actionState.ticksInState = 0;
  p->actionState.startTick = 0;
  p->restartPending = false;
  p->remainingMoveTicks = 0;
  p->searchExcluded = 0;
  p->actionMarks[1] = 0;
  p->resetByte = 0;
  std::memset(p->resetWords, 0, sizeof p->resetWords);
  p->substitutionRequested = 0;
  p->contactByte = 0;
  p->resetWord = 0;
  p->keeperIdleShown = 0;
  p->keeperIdleKind = 0;
  p->setPieceByte = 0;
  p->restartFlag = 0;
  p->markObject = nullptr;
  // A tick well before the start of the match makes the last kick look long past, even at tick 0,
  // where a stored 0 would read as a kick just made.
  for (int32_t& t : p->kickTicks) t = -1000;
  p->lastInputTick = -1000;
  ClearMarkTargets(p);
  std::memset(p->defenceBlock, 0, sizeof p->defenceBlock);
  const float range = 18.0f;
  // Both non-zero entries are written after the memset, which would otherwise wipe them. memcpy
  // keeps the bit pattern of the float instead of converting its value to the element type.
  std::memcpy(&p->defenceBlock[2], &range, sizeof range);
  p->defenceBlock[8] = -1;
  p->actionByte = 1;
  p->stamina = 1.0f;
  p->fatigueFactor = 1.0f;
  p->sprintDistance = 0.0f;
  p->contactStrength = 100;
  p->teamAiValue = 0;
  std::memset(p->resetPair2, 0, sizeof p->resetPair2);
  // No order until the team AI gives one: stay where he was put, and no run.
  p->positioning = PositioningOrder{};
  // Target and face point both take the new spot; the default order alone would not hold the place
  // he was just given.
  p->positioning.target = p->positioning.facePoint = spot;
  p->runOrder = RunToPointOrder{};
  p->collisionOffUntil = 0;
  p->teamRunPlan = 0;
  p->teamRunOrder.Clear();
  p->contact = PlayerContactRecord{};
  p->contact.lastReactionTick = -1000;
  p->contact.planTick = -1;
  p->contact.shotDuelPercent = 100;
  std::memset(p->actionWords, 0, sizeof p->actionWords);
  std::memset(p->resetPair, 0, sizeof p->resetPair);
  p->keeperThinkTick = 0;
  p->defenceTick = 0;
  p->runToPoint[2] = 0;
  p->controlTick = 0;
  p->controlReason = 0;
  std::memset(p->perStateWords, 0, sizeof p->perStateWords);
  p->setPieceWord = 0;

  if (full) {
    p->injured = 0;
    p->contactResult = 0;
    p->keeperWord = 0;
    RefreshMaxSpeed(p);
  }
  if (g_aiEngine.clock.currentPeriod == 0) {
    p->injured = 0;
    p->contactResult = 0;
    p->keeperWord = 0;
    // Runs after stamina and fatigueFactor were set to 1 above, so whatever PLAYER_initFitness
    // writes to them is what stands.
    InitFitness(p);
  }
  // memset fills bytes, so an element reads as 1 only while it is one byte wide.
  std::memset(p->keeperSwitches, 1, sizeof p->keeperSwitches);
  SetActionState(p, 0, false, 0, 0);

  const TeamSheetPlayer* e = p->Entry();
  const int32_t height = e ? e->height : 0;
  // Below 175 gives the short group, 175 to 189 the middle one, 190 and up the long one. A player
  // without a team sheet entry counts as height 0 and gets the short group.
  p->phaseMoveGroup = height < 175 ? g_moveGroups.phaseShort : height < 190 ? g_moveGroups.phase : g_moveGroups.phaseLong;
  if (p->actor) {
    p->actor->locomotionGroup = p->phaseMoveGroup;
    // The animation gets the same group as the body, so the two agree on how he moves.
    if (p->actor->anim && BODY_animated()) BODY_resetAnimationLocomotion(p->actor->anim, true, p->phaseMoveGroup);
    if (kDisableHeadTracking.Get() != 0) p->actor->headTracking = 0;
  }
  p->setPieceWord = 0;
}

void AiPlayer::InitFitness(AiPlayer* p) {
  if (!p) return;
  PLAYER_initFitness(p);
}

// Sets the cap that BODY_setDesiredSpeed applies, along with fixed turn gains. The current desired
// speed is not capped again here.
void AiPlayer::RefreshMaxSpeed(AiPlayer* p) {
  if (!p || !p->actor) return;
  p->actor->maxSpeed = AiPlayer::GetSpeedFactor(p);
  p->actor->turnGains[0] = 0.1f;
  p->actor->turnGains[1] = 0.05f;
  p->actor->turnGains[2] = -0.05f;
}


void AiPlayer::SetDesiredSpeed(AiPlayer* p, float v) {
  if (p) BODY_setDesiredSpeed(p->actor, v);
}

void AiPlayer::SetMoveTarget(AiPlayer* p, const Vec3* point) {
  if (p) BODY_setMoveTarget(p->actor, point, 1);
}

void AiPlayer::PlaceAt(AiPlayer* p, const Vec3* point) {
  if (!p || !point) return;
  Vec3 at = *point;
  at.y = 0.0f;
  BODY_setPosition(p->actor, &at);
}

// Gives a point 240 units from the player in the stick's world direction, or his own place when he
// has no controller or the stick gives no direction. A direction of 0.25 has sine 1 and cosine 0,
// so it adds 240 to x and nothing to z.
void AiPlayer::GetStickTarget(AiPlayer* p, Vec3* out) {
  if (!p || !out) return;
  *out = *p->Position();
  float d = 0.0f;
  if (p->controller && CONTROLLER_getStickDirection(p->controller, &d)) {
    float s = 0.0f, c = 0.0f;
    MATH_sinCos(d * 6.28318530718f, &s, &c);
    out->x += 240.0f * s;
    out->z += 240.0f * c;
  }
  // Clamped after the offset, so a stick pushed outward near the touchline still gives a target
  // the field accepts.
  FIELD_clampToPitch(out);
}

// Moves him to x 14000, level with a penalty line chosen by side, and clears actionByte, which
// Reset sets back to 1. His action state, orders and marks are left alone.
void AiPlayer::ParkOffPitch(AiPlayer* p) {
  if (!p) return;
  p->actionByte = 0;
  const float z = p->team && p->team->side == 1 ? g_fieldGeometry.penaltyLine : -g_fieldGeometry.penaltyLine;
  const Vec3 at{14000.0f, 0.0f, z};
  BODY_setPosition(p->actor, &at);
}

// There is one callback per player: a new one replaces a pending one without running it. Reset
// treats a due tick of now or later as pending.
void AiPlayer::SetTimedCallback(AiPlayer* p, void (*fn)(AiPlayer*), int32_t ticks) {
  if (!p) return;
  p->timedCallback = fn;
  p->timedCallbackTick = now() + ticks;
}

// Includes the height difference, unlike GetDistanceToBall, which measures along the ground only.
float AiPlayer::GetDistanceToMoveTarget(const AiPlayer* p) {
  if (!p || !p->actor) return 0.0f;
  const Vec3& a = p->actor->position;
  const Vec3& t = p->actor->moveTarget;
  const float dx = t.x - a.x, dy = t.y - a.y, dz = t.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Extends the current velocity in a straight line, with velocity in units per tick: x 100 at
// velocity 3 is 130 after 10 ticks. Height stays as it is, and the result is not clamped to the
// pitch.
void AiPlayer::PredictPosition(const AiPlayer* p, float ticks, Vec3* out) {
  if (!p || !out) return;
  const Vec3& a = *p->Position();
  const Vec3 v = p->actor ? p->actor->velocity : Vec3{0.0f, 0.0f, 0.0f};
  *out = {a.x + v.x * ticks, a.y, a.z + v.z * ticks};
}

float AiPlayer::GetDistanceToBall(const AiPlayer* p) {
  if (!p) return 0.0f;
  return std::sqrt(MATH_distSqXZ(p->Position(), ball()));
}

float AiPlayer::GetHeadingTo(const AiPlayer* p, const Vec3* point) {
  if (!p || !point) return 0.0f;
  const Vec3* a = p->Position();
  // Two points at the same x and z have no direction between them; 0 is returned, which callers
  // cannot tell from a true heading along +z.
  if (point->x - a->x == 0.0f && point->z - a->z == 0.0f) return 0.0f;
  return ANGLE_headingXZ(a, point);
}

float AiPlayer::GetHeadingToBall(const AiPlayer* p) {
  if (!p) return 0.0f;
  // GetHeadingTo's own steps, with the arctangent answered from the player's last one when its offsets
  // are the same bits (many searches ask each player's heading to the ball several times a tick).
  const Vec3* a = p->Position();
  const Vec3* b = ball();
  const float dx = b->x - a->x, dz = b->z - a->z;
  if (dx == 0.0f && dz == 0.0f) return 0.0f;
  const uint32_t kx = std::bit_cast<uint32_t>(dx), kz = std::bit_cast<uint32_t>(dz);
  // The key is the offset itself, so the stored heading goes stale exactly when player or ball
  // moves relative to the other, and no tick check is needed. A key of two zero words can never
  // match, because zero offsets returned above. The write happens even though the player is passed
  // as const.
  if (kx != p->ballHeadingKey[0] || kz != p->ballHeadingKey[1]) {
    p->ballHeading = MATH_atan2(dx, dz);
    p->ballHeadingKey[0] = kx;
    p->ballHeadingKey[1] = kz;
  }
  return p->ballHeading;
}

float AiPlayer::GetHeadingToPlayer(const AiPlayer* p, const AiPlayer* q) {
  return q ? GetHeadingTo(p, q->Position()) : 0.0f;
}

// Gives the heading from the player toward the pitch origin, as both offsets are negated: at x 0,
// z 100 it is half a turn, facing -z.
float AiPlayer::GetHeadingFromOrigin(const AiPlayer* p) {
  if (!p) return 0.0f;
  const Vec3* a = p->Position();
  if (a->x == 0.0f && a->z == 0.0f) return 0.0f;
  return MATH_atan2(-a->x, -a->z);
}

float AiPlayer::GetAttackHeading(const AiPlayer* p) { return p && p->team && p->team->side == 1 ? 0.5f : 0.0f; }
float AiPlayer::GetAttackDirSign(const AiPlayer* p) { return p && p->team && p->team->side == 1 ? -1.0f : 1.0f; }

// Aims at x 0 on the goal line his side attacks, index 0 for side 1 and index 1 otherwise. A
// player without a team is treated as side 0.
float AiPlayer::GetHeadingToAttackGoal(const AiPlayer* p) {
  if (!p) return 0.0f;
  const int32_t side = p->team ? p->team->side : 0;
  const Vec3* a = p->Position();
  return MATH_atan2(-a->x, g_fieldGeometry.goalLineZ[side == 1 ? 0 : 1] - a->z);
}

AiPlayer* AiPlayer::FindNearestOpponentAhead(const AiPlayer* p) {
  if (!p || !p->team || !p->team->opponent || !p->actor) return nullptr;
  const AiTeam* them = p->team->opponent;
  const float facing = p->actor->heading;
  const Vec3* a = p->Position();
  AiPlayer* best = nullptr;
  // Starting at the pitch length means an opponent at that distance or farther is not found, and
  // null is returned if nobody is nearer.
  float bound = g_fieldGeometry.length;
  for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i) {
    AiPlayer* q = them->players[i];
    if (!q || !q->actor) continue;
    if (std::fabs(ANGLE_wrap(facing - GetHeadingToPlayer(p, q))) >= 0.25f) continue;
    const Vec3* b = q->Position();
    const float d = MATH_approxDist2D(b->x - a->x, b->z - a->z);
    if (d < bound) {
      bound = d;
      best = q;
    }
  }
  return best;
}

int32_t AiPlayer::GetGear(float speed) {
  if (speed < 0.5f) return 0;
  if (speed < 3.5f) return 1;
  if (speed < 6.5f) return 2;
  return 3;
}

// Positive when the player is past the offside line toward the opponents' goal, negative when he
// is short of it. Own half, or no last defender to measure against, gives -1600, which is not a
// lower limit: a player far behind the line can score below it.
float AiPlayer::GetOffsideDistance(const AiPlayer* p) {
  if (!p || !p->team) return -1600.0f;
  const AiTeam* t = p->team;
  const float z = p->Position()->z;
  const bool ownHalf = t->side == 1 ? z >= 0.0f : z < 0.0f;
  if (ownHalf || !t->opponent || !t->opponent->lastDefender) return -1600.0f;
  float line = t->opponent->offsideLine;
  const float bz = ball()->z;
  // The ball beyond the line toward the opponents' goal moves the line up to it.
  if (g_ballSim.holder && (t->side == 1 ? bz < line : bz > line)) line = bz;
  // This is his own goal line, the opposite index to the one in GetHeadingToAttackGoal. Measuring
  // both from there makes the result grow as he advances: with the goal at -5000, the line at 3000
  // and him at 3200 it is 8200 - 8000 = 200.
  const float g = g_fieldGeometry.goalLineZ[t->side == 1 ? 1 : 0];
  return std::fabs(z - g) - std::fabs(line - g);
}

int32_t AiPlayer::GetAssetId(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e ? e->assetId : 0;
}

int32_t AiPlayer::GetPreferredFoot(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  // 0 is also the answer without a team sheet entry, so it cannot be told apart from a player who
  // is not left-footed.
  return e ? e->leftFooted : 0;
}

// Picks by quarters of stamina, a for the freshest and d for the most tired. A boundary belongs to
// the fresher side, so exactly 0.75 gives a; a null player counts as fully fresh.
float AiPlayer::PickByStamina(const AiPlayer* p, float a, float b, float c, float d) {
  const float s = p ? p->stamina : 1.0f;
  return s < 0.25f ? d : s < 0.5f ? c : s < 0.75f ? b : a;
}

// Leaves the designated receiver alone; ClearDesignations handles that one.
void AiPlayer::ClearTeamReferences(AiPlayer* p) {
  if (!p) return;
  if (p->team && p->team->lossPlayer == p) p->team->lossPlayer = nullptr;
  if (g_aiEngine.restartTaker == p) g_aiEngine.restartTaker = nullptr;
}

// Takes the first free entry and returns its index, or TEAM_PLAYERS when the list is full or p is
// null. Removal leaves gaps that later additions fill, so the order says nothing about age.
// Duplicates are not checked, and RemoveMarkTarget clears only the first match.
int32_t AiPlayer::AddMarkTarget(AiPlayer* p, AiPlayer* q) {
  if (!p) return TEAM_PLAYERS;
  for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
    if (!p->markTargets[i]) {
      p->markTargets[i] = q;
      return i;
    }
  return TEAM_PLAYERS;
}

void AiPlayer::RemoveMarkTarget(AiPlayer* p, AiPlayer* q) {
  if (!p) return;
  for (AiPlayer*& t : p->markTargets)
    if (t == q) {
      t = nullptr;
      return;
    }
}

void AiPlayer::ClearMarkTargets(AiPlayer* p) {
  if (p)
    for (AiPlayer*& t : p->markTargets) t = nullptr;
}

// True when a target in his list is not marked by him according to its own markedBy, or has
// markedFlag set, so the two sides of the marking do not agree.
bool AiPlayer::HasForeignMarkTarget(const AiPlayer* p) {
  if (!p) return false;
  for (const AiPlayer* t : p->markTargets)
    if (t && (t->markedBy != p || t->markedFlag)) return true;
  return false;
}

void AiPlayer::SetPositioningOrder(AiPlayer* p, const PositioningOrder* order) {
  if (p && order) p->positioning = *order;
}

void AiPlayer::Vibrate(AiPlayer* p, int32_t kind, float heading, int32_t duration) {
  if (!p || !p->controller) return;
  const float body = p->actor ? p->actor->heading : 0.0f;
  // The pad takes a heading relative to the body, so the world heading is reduced by the player's
  // own; the difference is not wrapped here.
  CONTROLLER_vibrate(p->controller, kind, heading - body, duration);
}

// Scales by fatigue first, drops the fraction, then takes 50 off for an injury, with 0 as the
// floor: 83 at factor 0.75 is 62, or 12 when injured, while an injured 60 falls from 45 to 0. With
// raw set, neither applies.
int32_t AiPlayer::GetAttribute(const AiPlayer* p, int32_t index, bool raw) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  if (!e) return 0;
  const int32_t a = e->GetMatchAttribute(index);
  if (raw || !fatigueScaled(index)) return a;
  const int32_t x = static_cast<int32_t>(static_cast<float>(a) * p->fatigueFactor);
  if (p->injured) return x - 50 < 0 ? 0 : x - 50;
  return x;
}

float AiPlayer::GetAttributeScaled(const AiPlayer* p, int32_t index, bool raw) {
  return static_cast<float>(GetAttribute(p, index, raw)) * 0.01f;
}

// Rates the lowered value, so a tired or injured player can drop a band. Limits are tested from
// the top, so they must not increase from excellent to average, or a lower band could not be
// reached.
int32_t AiPlayer::GetAttributeRating(const AiPlayer* p, int32_t index) {
  const int32_t a = GetAttribute(p, index, false);
  if (a >= g_moveGroups.attributeEx) return 3;
  if (a >= g_moveGroups.attributeGood) return 2;
  if (a >= g_moveGroups.attributeAvg) return 1;
  return 0;
}

int32_t AiPlayer::GetBestSkillRating(const AiPlayer* p) {
  if (!p) return 0;
  auto r = [p](int32_t i) { return GetAttributeRating(p, i); };
  auto mn = [](int32_t a, int32_t b) { return a < b ? a : b; };
  auto mx = [](int32_t a, int32_t b) { return a > b ? a : b; };
  switch (POSITION_line(p->role)) {
    case 1: return mx(mn(r(19), r(10)), mn(r(11), r(6)));
    case 2: return mx(mx(mn(r(12), r(9)), mn(r(7), r(6))), mn(r(19), r(18)));
    case 3: return mx(mn(r(8), r(5)), mn(r(16), r(15)));
    default: return 0;
  }
}
