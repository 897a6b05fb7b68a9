// Defensive duties: the mark area every marking and pressing decision measures with, the threat table
// of dangerous attackers, the step-up of the defence line, the per-tick duty of every defending outfield
// player, and the tackle decision the block state asks for.
#include <cfloat>
#include <initializer_list>
#include <cmath>

#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/team/interface.h"
#include "ai/team/strategy.h"
#include "animation/match_actor.h"
#include "foundation/system/tunable.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/posana.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// The share of a player's mark radius that counts on the easy levels and late in a period.
Tunable<float> kMarkAreaScale{"MARK_AREA_SCALE", 0.5f};

constexpr int32_t kDutyKeepTicks = 11;
constexpr int32_t kStepUpTicks = 101;
constexpr int32_t kTackleDecisionTicks = 100;
constexpr int32_t ACTIONSTATE_JOSTLE_ROW = 39;

// A missing player or actor measures as standing on the centre spot, so distance tests stay
// callable with null but give a meaningless distance; callers that care check first.
const Vec3& pos(const AiPlayer* p) {
  static const Vec3 kNowhere{0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->position : kNowhere;
}
float dist2(const AiPlayer* a, const AiPlayer* b) { return MATH_distSqXZ(&pos(a), &pos(b)); }
bool isOutfield(const AiTeam* t, const AiPlayer* p) { return p && p != t->goalkeeper && p->role != 0; }
int32_t now() { return g_aiEngine.matchTick; }

// Beyond one sixth of the pitch length past halfway toward the goal the player attacks.
bool inAttackingThird(const AiPlayer* p) {
  return AiPlayer::GetAttackDirSign(p) * pos(p).z > g_fieldGeometry.halfLength / 3.0f;
}
// The same toward his own goal.
bool inDefensiveThird(const AiPlayer* p) {
  return -AiPlayer::GetAttackDirSign(p) * pos(p).z > g_fieldGeometry.halfLength / 3.0f;
}

const DefenceStrategy* defence(const AiTeam* t) {
  return t ? static_cast<const DefenceStrategy*>(t->defenceStrategy) : nullptr;
}

int32_t currentLineType(const AiPlayer* p) {
  const DefenceStrategy* d = defence(p->team);
  return d ? d->GetCurrentLineType(p) : -1;
}
int32_t assignedLineType(const AiPlayer* p) {
  const DefenceStrategy* d = defence(p->team);
  return d ? d->GetAssignedLineType(p) : -1;
}

// Late in the period: past four fifths of its playing time.
bool latePeriod() {
  const AiClock& c = g_aiEngine.clock;
  const int32_t rate = g_aiEngine.tickRate > 0 ? g_aiEngine.tickRate : 50;
  const int64_t ticks = static_cast<int64_t>(c.periodSeconds) * rate + c.secondTicks;
  // With a period length of 300 this turns true just after 240 seconds. The tick count is 64-bit
  // and includes the part of the current second.
  return static_cast<float>(ticks) > 0.8f * static_cast<float>(rate) * static_cast<float>(c.periodLength);
}

}  // namespace

// --- mark area ---------------------------------------------------------------------------------------

bool AIManager::IsInView(const AiPlayer* d, const AiPlayer* a) const {
  const Vec3& dp = pos(d);
  const Vec3& ap = pos(a);
  const float heading = MATH_atan2(ap.x - dp.x, ap.z - dp.z);
  // He sees where his head points: the body's facing turned by the head's yaw (the animated body's
  // offset from the facing; none without animation).
  float facing = d && d->actor ? d->actor->heading : 0.0f;
  if (const Animation::MatchActor* body = ACTION_actor(d)) facing = ANGLE_wrap(facing + body->headYaw);
  // viewAngle is the limit to either side, so the full field of view is twice as wide.
  return std::fabs(ANGLE_wrap(heading - facing)) < d->teamAi.viewAngle;
}

bool AIManager::IsInMarkArea(const AiPlayer* d, const AiPlayer* a, bool nearHome, bool checkView) const {
  if (!d || !a || !d->team) return false;
  float r = d->teamAi.markRadius;
  const float s = kMarkAreaScale.Get();
  // Only a side without human players is weakened. At the default scale of 0.5, a radius of 800
  // becomes 200 on level 0 and 400 on level 1; the late-period cut below applies to human sides
  // too and multiplies on top, giving 100 and 200.
  if (d->team->humanCount == 0) {
    const int32_t level = DIFFICULTY_level();
    if (level == 0)
      r = s * r * s;
    else if (level == 1)
      r = s * r;
  }
  // The goal search counts from 1: the faced side's latest goal, none while it has not scored.
  const AiTeam* faced = d->team->opponent;
  if (latePeriod() && faced && !STATS_findGoal(1, faced->index, 0)) r *= s;
  const float r2 = r * r;
  const float d2 = dist2(d, a);
  if (!(d2 < r2)) return false;
  // The defender himself must also be within the same, possibly shrunken, radius of his strategy
  // position, so marking does not pull him far out of the formation.
  if (nearHome && !(MATH_distSqXZ(&pos(d), &d->teamAi.strategyPosition) < r2)) return false;
  // 20736 is 144 squared: an attacker closer than 144 units is noticed even behind his back.
  if (checkView && !(d2 < 20736.0f || IsInView(d, a))) return false;
  return true;
}

// --- threat table ------------------------------------------------------------------------------------

const ThreatEntry* AIManager::FindThreat(const AiPlayer* attacker) const {
  for (int32_t i = 0; i < threatCount; ++i)
    if (threats[i].attacker == attacker) return &threats[i];
  return nullptr;
}

uint8_t AIManager::IsThreatFlagged(const AiPlayer* attacker) {
  const ThreatEntry* e = attacker ? Instance()->FindThreat(attacker) : nullptr;
  return e ? e->tacticFlag : 0;
}

// Works in three passes: collect the dangerous attackers, find for each an assigned marker or the
// nearest free defender, then flag those the tactic manager scores highly. It reads the duties
// left by the previous duty pass, and TakeMarkTarget and ShouldReleaseMark use the result, so it
// has to run before them.
void AIManager::BuildThreatTable() {
  AiTeam* att = attackingTeam;
  AiTeam* def = defendingTeam;
  const DefenceStrategy* ds = defence(def);
  const float lineZ = ds ? ds->baseLineZ : defendingGoalLine;
  const float depthLimit = std::fabs(lineZ - defendingGoalLine) + 240.0f;
  const AiPlayer* owner = TEAMAI_ballOwner();
  const float halfWidth = g_fieldGeometry.halfWidth;
  ClearThreats();
  for (int32_t i = 0; i < TEAM_countedPlayers(att) && threatCount < THREAT_ENTRIES; ++i) {
    AiPlayer* a = att->players[i];
    if (!isOutfield(att, a)) continue;
    if (std::fabs(pos(a).z - defendingGoalLine) < depthLimit || inAttackingThird(a)) threats[threatCount++].attacker = a;
  }
  for (int32_t e = 0; e < threatCount; ++e) {
    ThreatEntry& entry = threats[e];
    AiPlayer* a = entry.attacker;
    bool examined = false;
    for (int32_t i = 0; i < TEAM_countedPlayers(def) && !examined; ++i) {
      AiPlayer* d = def->players[i];
      if (!isOutfield(def, d) || d->teamAi.assignedManMark != a) continue;
      // Indexed by the marker's current line type, as a share of half the pitch width. An attacker
      // further than that from the marker's strategy position does not count as his for now; an
      // unknown type (-1) uses 0.5.
      static constexpr float kReach[6] = {0.5f, 0.6f, 0.7f, 0.8f, 1.0f, 1.0f};
      const int32_t type = currentLineType(d);
      const float f = type >= 0 && type < 6 ? kReach[type] : 0.5f;
      if (!(MATH_distSqXZ(&pos(a), &d->teamAi.strategyPosition) < (f * halfWidth) * (f * halfWidth))) continue;
      examined = true;
      d->teamAi.assignedInRange = IsInMarkArea(d, a, false, false) ? 1 : 0;
      entry.assignedMarker = d;
    }
    // This attacker is covered by his own marker, so no free defender is sought. The ball owner is
    // skipped next because the first, second and third duties deal with him.
    if (entry.assignedMarker && entry.assignedMarker->teamAi.assignedInRange) continue;
    if (a == owner) continue;
    AiPlayer* nearest = nullptr;
    AiPlayer* second = nullptr;
    float nearestD = FLT_MAX, secondD = FLT_MAX;
    for (int32_t i = 0; i < TEAM_countedPlayers(def); ++i) {
      AiPlayer* d = def->players[i];
      if (!isOutfield(def, d) || d->controller) continue;
      const int32_t duty = d->teamAi.duty;
      // Defenders already committed to the ball on first, second or third duty are not offered as
      // markers.
      if (duty != DUTY_ZONE && duty != DUTY_MARK && duty != DUTY_STEP_UP) continue;
      if (defendingTactic6 && currentLineType(d) == 0) continue;
      if (!IsInMarkArea(d, a, true, true)) continue;
      const float d2 = dist2(d, a);
      if (!nearest || d2 < nearestD) {
        if (second && nearest && nearest->teamAi.duty == DUTY_ZONE) {
          second = nearest;
          secondD = nearestD;
        }
        nearest = d;
        nearestD = d2;
      } else if (duty == DUTY_ZONE && (!second || d2 < secondD)) {
        second = d;
        secondD = d2;
      }
    }
    entry.nearestFree = nearest;
    // A squared distance, or FLT_MAX when nobody is free. TakeMarkTarget only compares these
    // values, so no root is needed.
    entry.nearestDistance = nearestD;
    entry.secondFree = second;
  }

  // The attackers the tactic manager rates as threats.
  TacticScoreRecord records[TACTIC_RECORDS_MAX];
  const int32_t n = TacticManager::GetTacticsByScore(records);
  const float v = attackDecision.GetCarrierThreatValue();
  for (int32_t r = 0; r < n && r < TACTIC_RECORDS_MAX; ++r) {
    AiPlayer* p = records[r].player;
    if (records[r].team != att->index || !(records[r].score > 0.7f) || !p) continue;
    const Vec3& at = pos(p);
    // The owner's attribute 7 lowers the value by up to 0.2 per full point: with v at 0.6, a
    // scaled 0.8 gives 0.44 and passes, while 0.2 gives 0.56 and fails. Inside the defended
    // penalty area none of this is asked.
    const bool zone =
        (std::fabs(at.x) < 1056.0f && inAttackingThird(p) && owner &&
         v - 0.2f * AiPlayer::GetAttributeScaled(owner, 7, false) < 0.5f && std::fabs(defendingOffsideLine - at.z) < 320.0f) ||
        FIELD_inTeamPenaltyArea(def->side == 1 ? 1 : 0, &at, 0.0f);
    if (!zone) continue;
    for (int32_t e = 0; e < threatCount; ++e)
      if (threats[e].attacker == p) threats[e].tacticFlag = 1;
  }

  const AiPlayer* holder = g_ballSim.holder;
  // Both sides are walked so that a flag left from when the other team was defending is cleared;
  // only defenders can get a 1.
  for (AiTeam* t : {att, def})
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (!isOutfield(t, p)) continue;
      p->teamAi.nearHolder = t == def && holder && IsInMarkArea(p, holder, true, false) ? 1 : 0;
    }
}

// --- step-up -----------------------------------------------------------------------------------------

void AIManager::UpdateStepUp() {
  if (!defendingTactic5) {
    stepUpActive = 0;
    stepUpStart = -1;
    return;
  }
  if (!stepUpActive) {
    const AiPlayer* h = g_ballSim.holder;
    bool trigger = h && h->team == attackingTeam && h->actor;
    const float ballZ = g_ballSim.livePos.z;
    if (trigger) trigger = std::fabs(ballZ - defendingGoalLine) <= g_fieldGeometry.halfLength;
    if (trigger) {
      // The holder must face at least 0.2778 of a turn, about 100 degrees, away from this
      // direction, so the line steps up when he has turned back.
      const float goalDir = defendingTeam->side == 0 ? 0.5f : 0.0f;
      const float a = std::fabs(ANGLE_wrap(goalDir - h->actor->heading));
      // k falls from 1 at 0.2778 of a turn to about 0 at a half turn. At 0.3889 it is 0.5, so the
      // ball must be at least 1080 units from the offside line and attackerDepth at most 240.
      const float k = 1.0f - (a - 0.2778f) * 4.5f;
      trigger = a >= 0.2778f && std::fabs(defendingOffsideLine - ballZ) >= (1.0f + k) * 720.0f &&
                attackerDepth <= (1.0f + k) * 160.0f;
    }
    if (trigger) {
      stepUpActive = 1;
      stepUpStart = now();
    }
  }
  // A step-up runs out by time alone, even if the holder turns round again; only switching the
  // tactic off ends it sooner.
  if (stepUpActive && now() - stepUpStart >= kStepUpTicks) {
    stepUpActive = 0;
    stepUpStart = -1;
  }
}

// --- duty tests --------------------------------------------------------------------------------------

bool AIManager::IsSecondDefender(const AiPlayer* p) const {
  return (p->team->humanCount > 0 || DIFFICULTY_level() != 0) && pressState == 1 && secondCount == 0 &&
         p->teamAi.duty != DUTY_FIRST && p == secondCandidate;
}

// He must be the candidate, nearer than his full unscaled mark radius, and the ball must have been
// held for longer than the difficulty's delay. An existing second defender passes the press-state
// test whatever the state, so the call can be kept up.
bool AIManager::CanCallSecondDefender(const AiPlayer* p) const {
  const AiPlayer* h = g_ballSim.holder;
  if (!h || p != secondCandidate) return false;
  if (!(pressState == 0 || p->teamAi.duty == DUTY_SECOND)) return false;
  const PosAnaPlayerInfo* r = grid ? grid->GetOwnPlayerInfo(p) : nullptr;
  if (!r || !(r->distance < p->teamAi.markRadius)) return false;
  return now() - g_ballSim.gainTick > DIFFICULTY_getValue(11, p->team->index);
}

// The order of tests decides. With no owner or a keeper holding the ball he is let go; with nobody
// else to take over he stays. After that, jostling, being within 144 units or sharing the penalty
// area with the owner keeps him, and only then can the release radius free him.
bool AIManager::ShouldReleaseFirstDefender(const AiPlayer* p) const {
  const AiPlayer* o = TEAMAI_ballOwner();
  if (!o || TEAMAI_keeperHolds()) return true;
  if (!firstCandidate || firstCandidate == p) return false;
  if (p->team->humanCount == 1) return true;
  if (p->actionState.state == ACTIONSTATE_JOSTLE_ROW) return false;
  const float d2 = dist2(p, o);
  if (d2 < 20736.0f) return false;
  const int32_t side = p->team->side == 1 ? 1 : 0;
  if (FIELD_inTeamPenaltyArea(side, &pos(o), 0.0f) && FIELD_inTeamPenaltyArea(side, &pos(p), 0.0f)) return false;
  const float r2 = p->teamAi.releaseRadius * p->teamAi.releaseRadius;
  if (MATH_distSqXZ(&p->teamAi.strategyPosition, &pos(o)) > r2) return true;
  if (d2 <= r2) return false;
  return true;
}

bool AIManager::IsDangerousCarrier(const AiPlayer* o) const {
  if (!o) return false;
  const Vec3& at = pos(o);
  return AiPlayer::GetAttackDirSign(o) * at.z > 0.0f && std::fabs(at.z - defendingOffsideLine) <= 960.0f &&
         std::fabs(at.x) < 1056.0f &&
         attackDecision.GetCarrierThreatValue() - 0.2f * AiPlayer::GetAttributeScaled(o, 7, false) < 0.5f;
}

bool AIManager::IsThirdDefender(const AiPlayer* p) const {
  const AiTeam* t = p->team;
  if (t->humanCount == 0 && DIFFICULTY_level() < 2) return false;
  const AiPlayer* o = TEAMAI_ballOwner();
  // A man with an assigned mark is not drawn away from it, and the third duty is opened only while
  // no press is on.
  if (t->humanCount > 1 || !o || o->team == t || thirdCount != 0 || pressState != 0 || p != thirdCandidate ||
      p->teamAi.assignedManMark)
    return false;
  if (assignedLineType(p) != 0 && currentLineType(p) != 0) return false;
  if (!IsDangerousCarrier(o)) return false;
  return IsInMarkArea(p, o, false, false) || FIELD_inTeamPenaltyArea(t->side == 1 ? 1 : 0, &pos(o), 0.0f);
}

// Release is the default. He stays only while jostling or while a dangerous opposing carrier is in
// his mark area and view, and a different candidate who has the owner in his area takes over
// before either is asked.
bool AIManager::ShouldReleaseThirdDefender(const AiPlayer* p) const {
  const AiPlayer* o = TEAMAI_ballOwner();
  if (o) {
    if (thirdCandidate && thirdCandidate != p && IsInMarkArea(thirdCandidate, o, false, false)) return true;
    if (o->team != p->team && !TEAMAI_keeperHolds()) {
      if (p->actionState.state == ACTIONSTATE_JOSTLE_ROW) return false;
      if (IsDangerousCarrier(o) && IsInMarkArea(p, o, false, true)) return false;
    }
  }
  return true;
}

// An assigned attacker comes first, even when out of range; otherwise the closest threat that
// names this player as nearest free defender. markObject and the target's own list of markers are
// set together and must be undone together.
bool AIManager::TakeMarkTarget(AiPlayer* p) {
  AiPlayer* target = nullptr;
  for (int32_t i = 0; i < threatCount && !target; ++i)
    if (threats[i].assignedMarker == p) target = threats[i].attacker;
  if (!target) {
    float best = FLT_MAX;
    for (int32_t i = 0; i < threatCount; ++i)
      if (threats[i].nearestFree == p && (!target || threats[i].nearestDistance < best)) {
        target = threats[i].attacker;
        best = threats[i].nearestDistance;
      }
  }
  if (!target) return false;
  p->markObject = target;
  AiPlayer::AddMarkTarget(target, p);
  return true;
}

// An assigned man is kept whatever the distance. Any other mark is dropped when a nearer free
// defender is named, when his assigned marker has him in range, or when he leaves the area or
// view.
bool AIManager::ShouldReleaseMark(const AiPlayer* p) const {
  const AiPlayer* target = p->markObject;
  if (!target) return true;
  if (target == p->teamAi.assignedManMark) return false;
  const ThreatEntry* e = FindThreat(target);
  if (e && e->nearestFree) {
    if (e->nearestFree != p) return true;
  } else if (e && e->assignedMarker && e->assignedMarker->teamAi.assignedInRange) {
    return true;
  }
  return !IsInMarkArea(p, target, true, true);
}

// Each defender waits out his own delay, so the line need not move at once. UpdateStepUp ends the
// step-up at 101 ticks, so a delay of 100 or more keeps him back.
bool AIManager::ShouldStepUp(const AiPlayer* p) const {
  return stepUpActive && assignedLineType(p) == 0 && now() - stepUpStart > p->teamAi.stepUpDelay;
}

// --- duty pass ---------------------------------------------------------------------------------------

int32_t AIManager::NextDuty(AiPlayer* p) {
  // Cases test in order of priority: first defender, second, third, then marking or stepping up.
  // The function also changes markObject, so it is more than a query and should run once per
  // player per pass.
  const bool toFirst = firstCount == 0 && p == firstCandidate;
  AiPlayer* owner = TEAMAI_ballOwner();
  switch (p->teamAi.duty) {
    case DUTY_ZONE:
      if (p->markObject) {
        AiPlayer::RemoveMarkTarget(p->markObject, p);
        p->markObject = nullptr;
      }
      if (toFirst) return DUTY_FIRST;
      if (IsSecondDefender(p)) return DUTY_SECOND;
      if (IsThirdDefender(p)) return DUTY_THIRD;
      if (TakeMarkTarget(p)) return DUTY_MARK;
      if (ShouldStepUp(p)) return DUTY_STEP_UP;
      return DUTY_ZONE;
    case DUTY_FIRST:
      // The owner, possibly null, is refreshed here without AddMarkTarget, so no RemoveMarkTarget
      // is due when this duty ends.
      p->markObject = owner;
      return ShouldReleaseFirstDefender(p) ? DUTY_ZONE : DUTY_FIRST;
    case DUTY_SECOND:
      p->markObject = owner;
      if (toFirst) return DUTY_FIRST;
      return pressState == 1 && !TEAMAI_keeperHolds() ? DUTY_SECOND : DUTY_ZONE;
    case DUTY_MARK:
      if (toFirst) return DUTY_FIRST;
      if (IsSecondDefender(p)) return DUTY_SECOND;
      if (IsThirdDefender(p)) return DUTY_THIRD;
      if (ShouldStepUp(p)) return DUTY_STEP_UP;
      return ShouldReleaseMark(p) ? DUTY_ZONE : DUTY_MARK;
    case DUTY_THIRD:
      p->markObject = owner;
      if (toFirst) return DUTY_FIRST;
      if (IsSecondDefender(p)) return DUTY_SECOND;
      if (ShouldStepUp(p)) return DUTY_STEP_UP;
      return ShouldReleaseThirdDefender(p) ? DUTY_ZONE : DUTY_THIRD;
    case DUTY_STEP_UP:
      if (toFirst) return DUTY_FIRST;
      if (IsSecondDefender(p)) return DUTY_SECOND;
      if (IsThirdDefender(p)) return DUTY_THIRD;
      return stepUpActive ? DUTY_STEP_UP : DUTY_ZONE;
    default: return DUTY_ZONE;
  }
}

void AIManager::AssignPlayerModes() {
  AiTeam* def = defendingTeam;
  if (!def) return;
  BuildThreatTable();
  UpdateStepUp();
  const int32_t possession = TEAM_getPossessionTime();
  for (int32_t i = 0; i < TEAM_countedPlayers(def); ++i) {
    AiPlayer* p = def->players[i];
    if (!isOutfield(def, p)) continue;
    TeamAiBlock& b = p->teamAi;
    // The count is tested before it is raised, so a new duty is held for 11 passes and
    // reconsidered on the 12th. Zone duty is reconsidered every pass, and a possession time of 0
    // lifts the hold.
    const bool keep = b.ticksInDuty < kDutyKeepTicks && b.duty != DUTY_ZONE && possession != 0;
    const int32_t next = keep ? b.duty : NextDuty(p);
    ++b.ticksInDuty;
    if (next != b.duty) {
      // A new mark keeps the markObject that TakeMarkTarget has just set. Other changes clear it,
      // and leaving a mark first takes the player off the target's list.
      if (next != DUTY_MARK) {
        if (b.duty == DUTY_MARK && p->markObject) AiPlayer::RemoveMarkTarget(p->markObject, p);
        p->markObject = nullptr;
      }
      b.duty = next;
      b.ticksInDuty = 0;
    }
  }
}

// --- tackle decision ---------------------------------------------------------------------------------

bool AIManager::IsTackleWorthwhile(AiPlayer* d, AiPlayer* a) {
  // One timer serves all defenders. It restarts even when the answer below is no, so a refusal
  // blocks further decisions of this kind for 100 ticks; 0 means none has been made.
  if (now() - lastTackleDecision < kTackleDecisionTicks && lastTackleDecision != 0) return false;
  lastTackleDecision = now();
  const int32_t r = SIMRAND_range(0, 100);
  // In his own penalty area only draws of 0 to 3 go on, roughly four in a hundred.
  if (FIELD_inTeamPenaltyArea(d->team->side == 1 ? 1 : 0, &pos(a), 0.0f) && r > 3) return false;
  // A booked defender risks a foul-type tackle only as often as his aggression allows.
  const TeamSheetPlayer* e = d->Entry();
  // An attribute of 80 gives 80 x 25 / 100 + 5 = 25, so about a quarter of the draws pass.
  if (e && e->yellowCard != 0 && r > AiPlayer::GetAttribute(d, 2, false) * 25 / 100 + 5) return false;
  return AiPlayer::IsInAttackingRange(a, nullptr);
}

bool AIManager::ShouldTackle(AiPlayer* d, AiPlayer* a, bool humanCheck) {
  if (!d || !a || !d->team) return false;
  AIManager* m = Instance();
  if (humanCheck && d->team->humanCount > 0) return false;
  const BallSim& b = g_ballSim;
  if (b.holder && b.prevHolder && b.holder->team != b.prevHolder->team) {
    // After the ball changes teams a defender holds off for 120 ticks, but only 30 in his own
    // third, where waiting costs more.
    const int32_t w = inDefensiveThird(d) ? 30 : 120;
    if (now() - b.gainTick < w) return false;
  }
  // The value is a refusal rate: 40 turns down about 40 tries in a hundred, and 0 refuses none.
  if (SIMRAND_range(0, 100) < DIFFICULTY_getValue(5, d->team->index)) return false;
  // Judgement 0 tackles at once, 1 goes through the shared timer and the card and penalty-area
  // draws, and any other result means no tackle.
  switch (TACKLE_judgeContact(d, a, 0, false)) {
    case 0: return true;
    case 1: return m->IsTackleWorthwhile(d, a);
    default: return false;
  }
}
