/*
 * Keeps one goalkeeper record for each of the two teams, and the helpers the keeper AI uses to
 * write and query them. The accessors reach their data through GK_record, which picks the entry
 * from the player's team index, so callers pass a player and not a slot. GK_resetAll returns the
 * shared state to its defaults. The other helpers judge the live and predicted ball against the
 * keeper, his goal and his area, and GK_brainTick prepares his flags before his thinking runs.
 */
#include "ai/defence/keeper_record.h"

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_setpiece.h"
#include "ai/defence/keeper_states.h"
#include "ai/defence/save_table.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

GoalkeeperState g_goalkeepers;

namespace {

// Snapshot of the tunables below. A changed tunable has no effect here until GK_readSwitches runs
// again.
GoalkeeperSwitches g_switches;

Tunable<int32_t> kForceSave{"GK_FORCE_SAVE", 0};
Tunable<int32_t> kForceMiss{"GK_FORCE_MISS", 0};
Tunable<int32_t> kForceCatch{"GK_FORCE_CATCH", 0};
Tunable<int32_t> kForceDeflect{"GK_FORCE_DEFLECT", 0};
Tunable<int32_t> kForceDoubleSave{"GK_FORCE_DOUBLE_SAVE", 0};
Tunable<float> kHandlingSkill{"GK_HANDLING_SKILL", 0.0f, TunableRange<float>{0.0f, 1.0f}};

float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }

}  // namespace

const GoalkeeperSwitches& GK_switches() { return g_switches; }

void GK_readSwitches() {
  g_switches.forceSave = kForceSave.Get() != 0;
  g_switches.forceMiss = kForceMiss.Get() != 0;
  g_switches.forceCatch = kForceCatch.Get() != 0;
  g_switches.forceDeflect = kForceDeflect.Get() != 0;
  g_switches.forceDoubleSave = kForceDoubleSave.Get() != 0;
  // Kept apart from the value because 0.0 is both the default and a legal setting, so the number
  // alone can't tell whether a skill was given.
  g_switches.hasHandlingSkill = kHandlingSkill.Exists();
  g_switches.handlingSkill = kHandlingSkill.Get();
}

// A null player, a missing team or any index other than 1 falls back to record 0. The array index
// therefore stays in bounds, but a write made with a null player lands in team 0's record.
GoalkeeperRecord& GK_record(const AiPlayer* p) {
  const int32_t team = p != nullptr && p->team != nullptr ? p->team->index : 0;
  return g_goalkeepers.records[team == 1 ? 1 : 0];
}

// The array parameter is really a pointer, so the size is taken from the record's field. The
// caller must supply at least GK_DISTRIBUTION_PLAN values.
void GK_setDistributionPlan(const AiPlayer* p, const int32_t plan[GK_DISTRIBUTION_PLAN]) {
  std::memcpy(GK_record(p).distributionPlan, plan, sizeof GK_record(p).distributionPlan);
}

int32_t GK_getReachTick(const AiPlayer* p, int32_t i) {
  const GoalkeeperRecord& r = GK_record(p);
  return i >= 0 && i < r.reachTickCount ? r.reachTicks[i] : -1;
}

// When the list is full the new tick is dropped and false returned; the earlier entries stay.
bool GK_addReachTick(const AiPlayer* p, int32_t tick) {
  GoalkeeperRecord& r = GK_record(p);
  if (r.reachTickCount >= GK_MAX_REACH_TICKS) return false;
  r.reachTicks[r.reachTickCount++] = tick;
  return true;
}

bool GK_addContact(const AiPlayer* p, int32_t tick, const Vec3* point) {
  GoalkeeperRecord& r = GK_record(p);
  if (r.contactCount >= GK_MAX_CONTACTS || point == nullptr) return false;
  r.contacts[r.contactCount++] = {tick, *point};
  return true;
}

// The result points into the live record, so its contents change when GK_resetAll runs.
const GoalkeeperContact* GK_getContact(const AiPlayer* p, int32_t i) {
  const GoalkeeperRecord& r = GK_record(p);
  return i >= 0 && i < r.contactCount ? &r.contacts[i] : nullptr;
}

// Switching the reaction either on or off also discards the old end tick.
void GK_setReactionActive(const AiPlayer* p, int32_t active) {
  GK_record(p).reactionActive = active;
  GK_record(p).reactionEndTick = -1;
}

// Stores the whole displacement, not a per-tick step. Both points must be non-null.
void GK_setWarp(const AiPlayer* p, const Vec3* from, const Vec3* to, int32_t ticks) {
  GK_record(p).warpOffset = {to->x - from->x, to->y - from->y, to->z - from->z};
  GK_record(p).warpTicks = ticks;
}

void GK_clearWarp(const AiPlayer* p) {
  GK_record(p).warpOffset = {};
  GK_record(p).warpTicks = 0;
}

void GK_reportStance(const AiPlayer* p, int32_t stance) {
  GoalkeeperRecord& r = GK_record(p);
  if (r.stance == stance) {
    // The first report of a stance leaves the count at 0, so a count of 8 means nine equal reports
    // in a row.
    ++r.stanceRepeat;
  } else {
    r.stance = stance;
    r.stanceRepeat = 0;
  }
}

// Answers 1 until the stance has settled, and throughout penalties and shootout kicks whatever has
// been reported.
int32_t GK_getSettledStance(const AiPlayer* p) {
  const GoalkeeperRecord& r = GK_record(p);
  const int32_t state = g_aiEngine.gameState;
  if (r.stanceRepeat >= 8 && state != AI_GS_PENALTY && state != AI_GS_SHOOTOUT_KICK) return r.stance;
  return 1;
}

void GK_resetAll() {
  g_goalkeepers = GoalkeeperState{};
  GK_clearSavePoints();
  GK_clearSaveMarks();
  // The switches are the match's from its start on.
  if (g_aiEngine.matchTick == 0) GK_readSwitches();
}

bool GK_isHoldingBall(const AiPlayer* p) { return GK_record(p).holdingBall != 0; }

void GK_onBallGained() {
  for (GoalkeeperRecord& r : g_goalkeepers.records) r.shotAlert = 0;
}

void GK_onBallReleased(const AiPlayer* holder) {
  for (GoalkeeperRecord& r : g_goalkeepers.records) r.expectingKick = 0;
  // The holding flag is dropped only for a role 0 holder in a scripted animation, while
  // expectingKick is cleared on both records in every case.
  if (holder != nullptr && holder->role == 0 && holder->actionState.state == ACTIONSTATE_SCRIPTED_ANIM)
    GK_setHoldingBall(holder, 0);
}

void GK_onCarriedBallLeftArea(const AiPlayer* keeper) {
  if (keeper != nullptr) GK_setHoldingBall(keeper, 0);
}

bool GK_inOwnPenaltyArea(const AiPlayer* p, const Vec3* point) {
  return p != nullptr && p->team != nullptr && FIELD_inTeamPenaltyArea(p->team->side, point, 0.0f);
}

int32_t GK_eventAhead(int32_t slot, Vec3* at, int32_t* flags) {
  const int32_t tick = g_ballSim.ring.eventTick[slot];
  int32_t offset = 0;
  if (tick < 0 || !BALL_getPredictedAtTick(tick, at, &offset, flags)) return -1;
  // One is added so that an event at offset 0 reports 1, leaving -1 to mean no event.
  return offset + 1;
}

// Works on local copies, so the caller's outputs stay untouched when there is no post or bar
// strike ahead. Either output may be null.
int32_t GK_frameStrikeAhead(Vec3* at, int32_t* flags) {
  int32_t f = 0;
  Vec3 p{};
  const int32_t ahead = GK_eventAhead(BALL_EV_FRAME, &p, &f);
  if (ahead <= 0 || (f & (BALL_EF_POST | BALL_EF_BAR)) == 0) return -1;
  if (at != nullptr) *at = p;
  if (flags != nullptr) *flags = f;
  return ahead;
}

float GK_ownGoalZ(const AiPlayer* keeper) {
  return keeper != nullptr && keeper->team != nullptr && keeper->team->side == 1 ? g_fieldGeometry.halfLength
                                                                                 : -g_fieldGeometry.halfLength;
}

bool GK_ballLooseOnLine(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->team->goalkeeper != p) return false;
  const Vec3& b = g_ballSim.livePos;
  const float l = g_fieldGeometry.halfLength;
  // Absolute values let one test serve both ends. The ball may be up to 32 units either side of
  // the goal line, must be deeper than the keeper and must be slow.
  return std::fabs(std::fabs(b.z) - l) < 32.0f && std::fabs(b.x) < 2.0f * SAVE_POST_X + 32.0f &&
         std::fabs(b.z) > std::fabs(p->Position()->z) && BALL_getSpeed() < 1.5f;
}

bool KEEPER_canClear(const AiPlayer* keeper) {
  if (keeper == nullptr || keeper->team == nullptr) return false;
  // With handling barred, the position of the ball no longer matters.
  if (GK_isHandlingBarred(keeper)) return true;
  Vec3 ahead = g_ballSim.livePos;
  BALL_getFuturePos(8, true, &ahead);
  return !GK_inOwnPenaltyArea(keeper, &ahead);
}

void GK_giveBall(AiPlayer* keeper) {
  if (keeper == nullptr) return;
  BALL_giveToPlayer(keeper, true);
  KEEPER_startSetPieceKick(keeper);
}

// Does nothing unless the player has a controller and some other team-mate is the nearest to the
// restart spot.
void GK_passControlForRestart(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->controller == nullptr) return;
  AiPlayer* to = TEAM_findNearestPlayer(&g_aiEngine.restartSpot, p->team->index, SKIP_NOBODY, nullptr);
  if (to != nullptr && to != p) CONTROL_switchPlayer(p, to, false, 0, 0);
}

int32_t GK_ballHeadingAtKeeper(const AiPlayer* p) {
  const AiPlayer* keeper = TEAM_opposingKeeper(p);
  if (keeper == nullptr) return 1;
  const Vec3 b = g_ballSim.livePos;
  Vec3 ahead{};
  BALL_getFuturePos(10, true, &ahead);
  const float a = ANGLE_absWrap(ANGLE_headingXZ(&b, &ahead) - ANGLE_headingXZ(&b, keeper->Position()));
  // Returns 0 for nearly straight at the keeper, 1 for in between or no keeper, and 2 for well
  // wide. A difference of 0.01 gives 0, 0.03 gives 1 and 0.06 gives 2.
  return a > 1.0f / 18.0f ? 2 : a < 1.0f / 72.0f ? 0 : 1;
}

// Counts opponents near the goal who lack a close, goal-side marker. The early exit for a missing
// team leaves the previous count standing.
void GK_countThreats(AiPlayer* keeper) {
  if (keeper == nullptr || keeper->team == nullptr || keeper->team->opponent == nullptr) return;
  AiTeam* own = keeper->team;
  AiTeam* opp = own->opponent;
  // His own goal, at whichever end his side defends this period.
  const Vec3 goal{0.0f, 0.0f, GK_ownGoalZ(keeper)};
  const Vec3& ball = g_ballSim.livePos;
  const AiPlayer* carrier = g_ballSim.holder;
  int32_t count = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(opp); ++i) {
    const AiPlayer* a = opp->players[i];
    if (a == nullptr || a == opp->goalkeeper) continue;
    const Vec3& at = *a->Position();
    // Skips attackers well behind the play: with the ball at depth 2000, one at 1900 is kept and
    // one at 1850 is not.
    if (distXZ(at, goal) > 2304.0f || std::fabs(at.z) < std::fabs(ball.z) - 128.0f) continue;
    if (a != carrier && std::fabs(at.x) > 480.0f) continue;
    const AiPlayer* marker = nullptr;
    float nearest = 1e30f;
    for (int32_t j = 0; j < TEAM_countedPlayers(own); ++j) {
      const AiPlayer* m = own->players[j];
      if (m == nullptr || m == keeper) continue;
      const Vec3& mp = *m->Position();
      const float d = distXZ(mp, at);
      // A goal-side team-mate close to the carrier stops every threat at once.
      if (a == carrier && d < 240.0f && std::fabs(mp.z) + 48.0f > std::fabs(at.z) &&
          std::fabs(mp.x) < std::fabs(at.x) + 128.0f) {
        GK_record(keeper).unmarkedAttackers = 0;
        return;
      }
      if (d < nearest) {
        nearest = d;
        marker = m;
      }
    }
    // Only the nearest team-mate is judged. If he is upfield of the attacker, a goal-side
    // colleague farther away doesn't stop the attacker counting.
    if (marker == nullptr || nearest >= 192.0f || !(std::fabs(marker->Position()->z) > std::fabs(at.z))) ++count;
  }
  GK_record(keeper).unmarkedAttackers = count;
}

void GK_countdownStep(AiPlayer* keeper) { GK_countDownCharge(keeper); }

void GK_brainTick(AiPlayer* keeper) {
  if (keeper == nullptr) return;
  // A keeper never holds a restart back as a taker still to be placed (TEAM_hasRestartTaker).
  keeper->restartPending = false;
  // His ready pose is left to the states that set it; the idle, penalty-taking and restart states show
  // none, every other state shows it.
  switch (keeper->actionState.state) {
    case ACTIONSTATE_STAND:
    case ACTIONSTATE_PENALTY_TAKER:
    case ACTIONSTATE_IDLE_WALK:
    case ACTIONSTATE_KEEPER_SET_PIECE_KICK:
      keeper->keeperIdleShown = 0;
      break;
    case ACTIONSTATE_KEEPER_PLAY:
    case ACTIONSTATE_KEEPER_CHARGE:
      break;
    default:
      keeper->keeperIdleShown = 1;
  }
  // Runs after the flags are set, so the switch above sees a state change made in here only on the
  // next call.
  PLAYER_keeperThink(keeper);
}
