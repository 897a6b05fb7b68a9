/*
 * Answers questions about the current state of play from the players' positions, the pitch
 * geometry and the ball's predicted flight. The ball-ahead point, the shot verdict and the tick of
 * the last tactical foul are kept in g_situationAnalysis, which SITUATION_reset puts back to its
 * starting values. GK_canReachShot leaves a verdict there that the next SHOT_classifyKick turns
 * into kick flags and clears, so the keeper's judgement has to come first. AI_considerTacticalFoul
 * combines several of these judgements with a random roll and, when its tests pass, starts the
 * foul action on a defender.
 */
#include "match/analysis/analysis.h"

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include <cmath>
#include <cstring>

#include "match/ball/ball.h"
#include "match/analysis/difficulty.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/squads/team_sheet.h"

SituationAnalysis g_situationAnalysis;

namespace {

// Overwritten by each GK_canReachShot call that gets valid pointers; GK_lastReachJudgement hands
// out a reference to it, so a caller that wants to keep a judgement must copy it.
ReachJudgement s_reachJudgement{};

float absf(float v) { return v < 0.0f ? -v : v; }

// A missing player or one without an actor counts as standing at the origin, so callers can use
// the reference without a null check.
const Vec3& bodyOf(const AiPlayer* p) {
  static const Vec3 kOrigin{0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->position : kOrigin;
}

// Anything but side 1, a missing player or team included, counts as side 0, which keeps the result
// valid as an index into goalLineZ.
int32_t sideOf(const AiPlayer* p) { return p && p->team && p->team->side == 1 ? 1 : 0; }

// The centre of the goal a player attacks: the other end's.
Vec3 attackedGoal(const AiPlayer* p) { return Vec3{0.0f, 0.0f, -g_fieldGeometry.goalLineZ[sideOf(p)]}; }

float distXZ(const Vec3& a, const Vec3& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Beyond the one-sixth line toward the goal he attacks.
bool inAttackingThird(const AiPlayer* p) {
  // z is 0 at the halfway line, so a line at length / 6 leaves length / 2 - length / 6 = length /
  // 3 up to the goal line. Side 1 attacks towards negative z, side 0 towards positive z.
  const float z = bodyOf(p).z;
  const float line = g_fieldGeometry.length / 6.0f;
  return sideOf(p) == 1 ? z <= -line : z >= line;
}

int32_t goals(int32_t team) {
  const TeamSheet* s = TEAMSHEET_get(team);
  return s ? s->stats[4] : 0;
}

bool isKeeper(const AiPlayer* p) { return p && p->team && (p->team->goalkeeper == p || p->role == 0); }

// One cell of the pressure table: pressure is the share for being near, falling to 0 at range;
// boost is the share for closing in fast, given only inside boostRange.
struct PressureRow {
  float pressure, range, boost, boostRange;
};
// Rows are the caller's situation 0-3. Columns are the direction GetOpponentPressure works out: 0
// and 1 the two sides, 2 ahead, 3 behind.
const PressureRow kPressure[4][4] = {
    {{90, 288, 70, 448}, {90, 288, 70, 448}, {100, 384, 80, 512}, {80, 192, 50, 224}},
    {{90, 288, 70, 400}, {90, 288, 70, 400}, {100, 320, 80, 480}, {70, 256, 50, 320}},
    {{90, 192, 70, 256}, {90, 192, 70, 256}, {100, 224, 80, 320}, {70, 160, 50, 224}},
    {{100, 640, 100, 800}, {100, 640, 100, 800}, {100, 640, 100, 800}, {100, 640, 100, 800}},
};

}  // namespace


void SITUATION_reset() {
  SituationAnalysis& s = g_situationAnalysis;
  s.ballAhead = g_ballSim.livePos;
  // No match tick equals -1, so the first SITUATION_getBallAhead after a reset computes the point
  // afresh.
  s.ballAheadTick = -1;
  s.shotVerdict = 0;
  s.lastFoulTick = 0;
  for (auto& row : s.table) {
    std::memset(row, 0, sizeof row);
    row[0] = -1;
  }
  s.tableCount = 0;
}

const Vec3* SITUATION_getBallAhead() {
  SituationAnalysis& s = g_situationAnalysis;
  const int32_t now = g_aiEngine.matchTick;
  // Any difference in tick, backwards too, makes the stored point stale; within one tick all
  // callers get the same point. The returned pointer refers to the shared field, so its contents
  // change with a later tick's call.
  if (s.ballAheadTick < now || s.ballAheadTick > now) {
    // With no scheduled touch still to come the point is simply the ball four ticks ahead.
    int32_t n = 4, tick = 0;
    if (BALL_getScheduledTouch(nullptr, &tick, nullptr) && tick >= now) {
      n = tick - now;
      const AiPlayer* last = g_ballSim.lastToucher;
      if (last && last->actionState.state == 28) {
        // A last toucher in state 28 looks only half as far ahead and at most 15 ticks: a touch 20
        // ticks away gives 10, one 40 ticks away gives 20 and is cut to 15.
        n /= 2;
        if (n > 15) n = 15;
      }
    }
    BALL_getFuturePos(n, true, &s.ballAhead);
    s.ballAheadTick = now;
  }
  return &s.ballAhead;
}

bool AiPlayer::IsInAttackingRange(const AiPlayer* p, Vec3* outOffset) {
  if (!p || !p->team) return false;
  // Another player's possession rules him out, but a loose ball does not.
  if (g_ballSim.holder && g_ballSim.holder != p) return false;
  const Vec3& at = bodyOf(p);
  // Side 1 has its own goal at positive z, so a match here means he is still in his own half.
  if ((at.z >= 0.0f ? 1 : 0) == sideOf(p)) return false;
  if (outOffset) {
    outOffset->y = -at.x;
    outOffset->z = -g_fieldGeometry.goalLineZ[sideOf(p)] - at.z;
  }
  // The range is the opposing team's own guard distance, so the same spot can count as attacking
  // range against one side and not against another.
  const AiTeam* opponent = p->team->opponent;
  return opponent && distXZ(at, attackedGoal(p)) <= opponent->ownGoalGuardDistance;
}

bool AiPlayer::HasClearRunOnGoal(const AiPlayer* p) {
  if (!p || !p->team || !inAttackingThird(p)) return false;
  const Vec3& at = bodyOf(p);
  // He has to be within 1200 of the goal line and within 1056 of the pitch's long axis before any
  // defender is looked at.
  if (absf(at.z) < g_fieldGeometry.halfLength - 1200.0f || absf(at.x) > 1056.0f) return false;
  const float h = AiPlayer::GetHeadingToAttackGoal(p);
  float threshold = 0.125f;
  const AiTeam* o = p->team->opponent;
  for (int32_t i = 1; o && i < o->playerCount && i < TEAM_PLAYERS; ++i) {
    const AiPlayer* q = o->players[i];
    if (!q) continue;
    float d = distXZ(bodyOf(q), g_ballSim.livePos);
    if (d > 960.0f) d = 960.0f;
    const float t = (960.0f - d) / 960.0f;
    threshold *= t * t;
    if (absf(ANGLE_wrap(h - ANGLE_headingXZ(&at, &bodyOf(q)))) < threshold) return false;
  }
  return true;
}

// True when he is at least as near the attacked goal line as the opponents' last defender, level
// included. With the line at 2000, a player at z 1500 is 500 away and passes against a defender at
// 1400, who is 600 away.
bool AiPlayer::PassesLastDefenderTest(const AiPlayer* p) {
  if (!p || !p->team || !p->team->opponent) return false;
  const AiPlayer* last = p->team->opponent->lastDefender;
  if (!last || !last->actor) return false;
  const Vec3& at = bodyOf(p);
  const float goalLine = -g_fieldGeometry.goalLineZ[sideOf(p)];
  // The product is positive only when he and the attacked goal are on the same side of halfway.
  // The width limit looks at x alone, so he need not be inside the penalty area.
  if (at.z * goalLine <= 0.0f || absf(at.x) > g_fieldGeometry.penaltyAreaHalfWidth) return false;
  return absf(goalLine - at.z) <= absf(goalLine - bodyOf(last).z);
}

// Adds to the caller's counters instead of setting them, so they must start at 0; either may be
// null. Distances are measured along z only, to the goal line p's team attacks. Slot 0 of both
// teams and p himself are left out.
void SITUATION_countNearerGoal(const AiPlayer* p, const Vec3* point, int32_t* defenders, int32_t* attackers) {
  if (!p || !p->team || !p->team->opponent || !point) return;
  const AiTeam* own = p->team;
  const AiTeam* other = own->opponent;
  const float g = g_fieldGeometry.goalLineZ[other->side == 1 ? 1 : 0];
  const float d = absf(g - point->z);
  for (int32_t i = 1; i < other->playerCount && i < TEAM_PLAYERS; ++i)
    if (other->players[i] && absf(bodyOf(other->players[i]).z - g) < d && defenders) ++*defenders;
  for (int32_t i = 1; i < own->playerCount && i < TEAM_PLAYERS; ++i) {
    const AiPlayer* q = own->players[i];
    if (q && q != p && absf(bodyOf(q).z - g) < d && attackers) ++*attackers;
  }
}

int32_t AiPlayer::ClassifyShotPosition(const AiPlayer* p) {
  if (!p || !p->team) return 0;
  const Vec3& at = bodyOf(p);
  const Vec3 goal = attackedGoal(p);
  const float d = distXZ(at, goal);
  const float depth = absf(at.z - goal.z), wide = absf(at.x);
  // Too far, or too tight an angle beyond 800. At 900 wide and 200 deep the distance is about 922
  // and 3 * 200 = 600 is less than 900, so the answer is 2. This test comes first, so such a spot
  // never gets 3 or 1.
  if (d > 2000.0f || (d > 800.0f && 3.0f * depth < wide)) return 2;
  // The open space is looked for from the ball, not from the player, while the distance is the
  // player's.
  if (AIMATH_openSpace(ANGLE_headingXZ(&g_ballSim.livePos, &goal), d, 1.0f / 36.0f) < 0.5f) return 3;
  if (d < 1000.0f && wide < depth) return 1;
  return 0;
}

// Adds bits to the flags and leaves those already set. The keeper's verdict is used up here:
// clearing it stops a later kick from inheriting the judgement of an earlier shot.
void SHOT_classifyKick(uint32_t* flags, const AiPlayer* p) {
  if (!flags) return;
  switch (AiPlayer::ClassifyShotPosition(p)) {
    case 1: *flags |= 0x2; break;
    case 2: *flags |= 0x8; break;
    case 3: *flags |= 0x20; break;
    default: break;
  }
  SituationAnalysis& s = g_situationAnalysis;
  if (s.shotVerdict == 2) *flags |= 0x100;
  else if (s.shotVerdict == 3) *flags |= 0x200;
  s.shotVerdict = 0;
}

// Returns 0 to 1 for the nearest opponent that is neither excluded from searches nor of
// excludeRole. When there is none it returns 0 and leaves the out parameters untouched, so callers
// should initialise them.
float AiPlayer::GetOpponentPressure(const AiPlayer* p, int32_t situation, int32_t* outDirection,
                                    AiPlayer** outOpponent, int32_t excludeRole) {
  if (!p || !p->team || !p->team->opponent) return 0.0f;
  const AiTeam* o = p->team->opponent;
  const Vec3& at = bodyOf(p);
  AiPlayer* r = nullptr;
  float best = 0.0f;
  for (int32_t i = 0; i < o->playerCount && i < TEAM_PLAYERS; ++i) {
    AiPlayer* q = o->players[i];
    if (!q || q->searchExcluded || q->role == excludeRole) continue;
    const float d = distXZ(at, bodyOf(q));
    if (!r || d < best) {
      r = q;
      best = d;
    }
  }
  if (!r) return 0.0f;
  float dist = 0.0f, heading = 0.0f;
  MATH_distAndHeadingXZ(&at, &bodyOf(r), &dist, &heading);
  const float a = ANGLE_wrap(heading - (p->actor ? p->actor->heading : 0.0f));
  const float aa = absf(a);
  // The opponent's bearing relative to p's heading picks the column: beyond 0.375 either way is
  // behind, beyond 0.125 is one of the sides by sign, and the rest is ahead.
  const int32_t direction = aa > 0.375f ? 3 : aa > 0.125f ? (a > 0.0f ? 0 : 1) : 2;
  if (outDirection) *outDirection = direction;
  if (outOpponent) *outOpponent = r;
  float pressure;
  if (ACTION_isContestingBall(p)) {
    pressure = 100.0f;
  } else {
    const int32_t state = r->actionState.state;
    // These three states near him give a fixed 0.9 and bypass the table.
    if (dist < 160.0f && (state == 34 || state == 35 || state == 38)) return 0.9f;
    const int32_t row = situation < 0 ? 0 : situation > 3 ? 3 : situation;
    const PressureRow& t = kPressure[row][direction];
    // Example for situation 0 and an opponent ahead at 192: (384 - 192) / 384 * 100 = 50. Closing
    // at 12 then adds (12 - 6) / 12 * 80 = 40, which returns 0.9.
    pressure = dist < t.range ? (t.range - dist) / t.range * t.pressure : 0.0f;
    if (dist < t.boostRange && dist > 0.0f && r->actor) {
      // How fast he closes in on p.
      const Vec3& v = r->actor->velocity;
      // The opponent's velocity projected onto the line to p. Speeds up to 6 add nothing and 18 or
      // more add the full boost; the dist > 0 test above protects this division.
      const float m = (v.x * (at.x - bodyOf(r).x) + v.z * (at.z - bodyOf(r).z)) / dist;
      if (m > 6.0f) pressure += ((m < 18.0f ? m : 18.0f) - 6.0f) / 12.0f * t.boost;
    }
    if (pressure > 100.0f) pressure = 100.0f;
  }
  return pressure * 0.01f;
}

// Estimates in ticks how long the keeper needs to get his hands to the point. Higher skill
// shortens the reaction and raises the speeds: skill 50 gives a reaction of about 2.9, v = 8, w =
// 9 and a running limit a = 9.5.
float GK_estimateReachTime(const AiPlayer* keeper, const Vec3* point, float skill, int32_t ticks, float dist3D) {
  if (!keeper || !point) return 0.0f;
  const float s = skill + 50.0f;
  const float v = 0.08f * s, w = 0.09f * s;
  const float a = 0.05f * skill + 7.0f;
  float reaction = 200.0f / (skill + 20.0f);
  if (keeper->team && keeper->team->humanCount <= 0 && kDifficultyLevel.Get() == 0)
    reaction += 5.0f;
  const float t = static_cast<float>(ticks);
  // Mean running speed over t ticks when speed grows by 1 a tick up to a: t / 2 while still
  // speeding up, a - a * a / (2t) after. With a = 9.5 and t = 19 that is 7.125. The floor of 1
  // below keeps the later divisions sound at zero ticks.
  float d = t <= a ? t / 2.0f : a - a * a / (2.0f * t);
  if (d < 1.0f) d = 1.0f;
  const Vec3& k = bodyOf(keeper);
  const float dxz = distXZ(k, *point);
  float time = 0.0f;
  if (dxz > 32.0f || point->y > 112.0f) {
    const float facing = keeper->actor ? keeper->actor->heading : 0.0f;
    // The farther he is turned away from the ball, the later he starts.
    time = reaction + 8.0f * absf(ANGLE_wrap(ANGLE_headingXZ(&k, &g_ballSim.livePos) - facing));
  }
  if (point->y < 160.0f) {
    if (dist3D > 160.0f) time = (dist3D - 192.0f) / d + 160.0f / v;
    else if (dxz > 32.0f) time += (dxz - 32.0f) / v;
    // Height is counted from 56, the body height GK_canReachShot also uses; reaching up goes at v,
    // going down at the slightly faster w.
    if (point->y > 56.0f) time += (point->y - 56.0f) / v;
    else if (point->y < 56.0f) time += (56.0f - point->y) / w;
    return time;
  }
  // A high ball: the first point of its flight that comes down within reach.
  Vec3 low = *point;
  // The limit of 480 further ticks ends the search even if the ball stays above 160; the last
  // position looked at is then used.
  for (int32_t n = ticks + 1; absf(low.y) > 160.0f && n < ticks + 480; ++n) BALL_getFuturePos(n, true, &low);
  return (low.y - 112.0f) / v + distXZ(k, low) / d;
}

bool GK_canReachShot(const AiPlayer* keeper, const Vec3* target, int32_t* outPercent, float power, float reach,
                     float skill) {
  if (!keeper || !target) return false;
  // The shot model's save chance (a percentage) weighs the keeper's reach.
  reach *= static_cast<float>(SHOT_saveChance(keeper)) * 0.01f;
  const Vec3& k = bodyOf(keeper);
  // The search along the flight ends once the ball is 160 deeper than the keeper, or at the goal
  // line.
  const float zLimit = absf(k.z) + 160.0f;
  float bestSq = 0.0f, lastSq = 0.0f;
  int32_t bestTick = 0;
  Vec3 best{};
  for (int32_t n = 1; n <= 1199; ++n) {
    Vec3 at{};
    BALL_getFuturePos(n, true, &at);
    if (!(absf(at.z) < zLimit) || !(absf(at.z) < g_fieldGeometry.halfLength)) break;
    const float dx = at.x - k.x, dy = at.y - k.y, dz = at.z - k.z;
    lastSq = dx * dx + dy * dy + dz * dz;
    // Keeps the tick where the ball is nearest the keeper in three dimensions. bestTick stays 0 if
    // the first position is already out of bounds, which later means no reachable point.
    if (bestTick == 0 || lastSq < bestSq) {
      bestSq = lastSq;
      bestTick = n;
      best = at;
    } else if (lastSq > bestSq + zLimit) {
      break;
    }
  }
  if (outPercent) {
    if (bestTick == 0) {
      *outPercent = 100;
    } else {
      const float t = static_cast<float>(bestTick);
      const float pct = lastSq / (t * t) * (2.0f / 3.0f);
      *outPercent = pct >= 100.0f ? 100 : pct <= 0.0f ? 0 : static_cast<int32_t>(pct);
    }
  }
  SituationAnalysis& s = g_situationAnalysis;
  // Wide means more than 401.408 from the middle: half of 402.816 plus 200. The verdict is set
  // before the early returns below, so SHOT_classifyKick gets one in those cases too.
  if (absf(target->x) > 402.816f / 2.0f + 200.0f) s.shotVerdict = 3;
  else s.shotVerdict = g_ballSim.ring.eventTick[BALL_EV_FRAME] >= 0 ? 2 : 0;
  ReachJudgement& j = s_reachJudgement;
  j = ReachJudgement{};
  j.tick = bestTick;
  j.point = best;
  j.reach = reach;
  // At full power the answer is yes without any estimate or roll; the time and distance fields of
  // the judgement stay 0.
  if (power >= 1.0f) return j.result = true;
  if (bestTick == 0) return false;
  const float reachTime = GK_estimateReachTime(keeper, &best, skill, bestTick, std::sqrt(bestSq));
  const Vec3 body{k.x, k.y + 56.0f, k.z};
  const float bodyDist = std::sqrt((best.x - body.x) * (best.x - body.x) + (best.y - body.y) * (best.y - body.y) +
                                   (best.z - body.z) * (best.z - body.z));
  bool result = true;
  const float toBall = distXZ(k, g_ballSim.livePos);
  // The late reach: the keeper still gets there; the long chance: the shot beats a keeper in reach (the
  // farther he stands from the ball for his reach, the less likely).
  const bool late = SHOT_rollCloseChance(bodyDist, bestTick, reachTime);
  // The long-chance roll is made only when he is in time or the late roll succeeded. Reordering
  // these tests would change which rolls are made.
  if ((static_cast<float>(bestTick) < reachTime && !late) ||
      SHOT_rollLongChance(toBall * reach, bodyDist, skill, bestTick, reachTime))
    result = false;
  j.reachTime = reachTime;
  j.bodyDistance = bodyDist;
  j.keeperToBall = toBall;
  j.late = late;
  j.longChance = !(static_cast<float>(bestTick) < reachTime && !late) && !result;
  // Overturns a failure only. longChance was recorded before this, so it can stay true beside a
  // true result.
  if (!result && toBall > 720.0f && SHOT_nearEarlierGoal()) {
    result = true;
    j.earlierGoal = true;
  }
  j.result = result;
  return result;
}

const ReachJudgement& GK_lastReachJudgement() { return s_reachJudgement; }

bool AI_considerTacticalFoul() {
  SituationAnalysis& s = g_situationAnalysis;
  const int32_t now = g_aiEngine.matchTick;
  // At least 90 ticks between two tactical fouls.
  if (now - s.lastFoulTick < 90) return false;
  AiPlayer* h = g_ballSim.holder;
  if (!h || !h->team || !h->team->opponent || isKeeper(h) || g_ballSim.livePos.y > 16.0f) return false;
  const AiTeam* att = h->team;
  const AiTeam* def = att->opponent;
  if (def->humanCount > 0) return false;
  // Positive when the side with the ball leads; a gap of three goals either way ends the matter.
  const int32_t lead = goals(att->index) - goals(def->index);
  if (lead >= 3 || lead <= -3 || def->playerCount <= 9) return false;
  const int32_t lengthTicks = g_aiEngine.clock.periodLength * 50;
  if (lengthTicks <= 0) return false;
  // Share of the two periods played, at 50 ticks a second: with 300-second periods the total is
  // 30000 ticks, and nothing happens before tick 9000.
  const float f = static_cast<float>(now) / static_cast<float>(2 * lengthTicks);
  if (f < 0.3f) return false;
  // Cautions and dismissals already on the defending side's sheet.
  const TeamSheet* sheet = TEAMSHEET_get(def->index);
  const int32_t y = sheet ? sheet->stats[8] : 0;
  const int32_t r = sheet ? sheet->stats[9] : 0;
  // The later it is, the more cards the side may already have: before 0.45 fewer than two cautions
  // and no dismissal, before 0.7 at most two cards in all.
  if (f < 0.45f && (y >= 2 || r >= 1)) return false;
  if (f < 0.7f && (y + r >= 3 || r >= 2)) return false;
  if (y + r >= 4 || r >= 3) return false;
  const int32_t q = SIMRAND_range(0, 100);
  if (AiPlayer::IsInAttackingRange(h, nullptr)) {
    if (!((lead == 0 || lead == 1) && q <= 30)) return false;
    if (f < 0.8f && q <= 5) return false;
  }
  const Vec3* ahead = SITUATION_getBallAhead();
  AiPlayer* g = nullptr;
  // The square of 2000: only defenders closer than that to the ball-ahead point are candidates.
  float bestSq = 4000000.0f;
  for (int32_t i = 1; i < def->playerCount && i < TEAM_PLAYERS; ++i) {
    AiPlayer* c = def->players[i];
    if (!c) continue;
    const Vec3& at = bodyOf(c);
    const float dx = at.x - ahead->x, dz = at.z - ahead->z;
    const float sq = dx * dx + dz * dz;
    if (sq < bestSq) {
      bestSq = sq;
      g = c;
    }
  }
  if (!g) return false;
  const TeamSheetPlayer* entry = g->Entry();
  if (entry && entry->yellowCard != 0 && q > 5) return false;
  const int32_t v = AiPlayer::GetAttribute(g, 2, false) * 10 / 100 + 15;
  if (q < 100 - v) return false;
  const Vec3& gp = bodyOf(g);
  const Vec3& hp = bodyOf(h);
  const Vec3& ball = g_ballSim.livePos;
  bool justified = false;
  int32_t defenders = 0, attackers = 0;
  SITUATION_countNearerGoal(h, &ball, &defenders, &attackers);
  const float gToBallApprox = MATH_approxDist2D(ball.x - gp.x, ball.z - gp.z);
  // The attack must have at least as many players beyond the ball, the holder not counted, as the
  // defence. A holder inside the defenders' penalty area is left alone, since a foul there would
  // give a penalty.
  if (defenders <= attackers && !inAttackingThird(g) && !FIELD_inTeamPenaltyArea(sideOf(g), &hp, 0.0f) &&
      gToBallApprox > 100.0f && gToBallApprox < 150.0f)
    justified = true;
  if (!justified && q < v / 2) {
    const float a = MATH_approxDist2D(hp.x - gp.x, hp.z - gp.z);
    const float b = distXZ(gp, ball), c = distXZ(hp, ball);
    justified = a * 1.2f > b + c && a > b && c < a;
  }
  if (absf(gp.z) < absf(hp.z) + 20.0f && absf(hp.x) > 1056.0f && q > 15) return false;
  if (!justified) return false;
  const float facing = g->actor ? g->actor->heading : 0.0f;
  if (absf(ANGLE_wrap(ANGLE_headingXZ(&gp, &ball) - facing)) >= 1.0f / 12.0f) return false;
  g->lookObject = h;
  s.lastFoulTick = now;
  AiPlayer::SetActionState(g, 38, false, 1, 0);
  return true;
}
