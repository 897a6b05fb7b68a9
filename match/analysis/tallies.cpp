#include "match/analysis/tallies.h"

#include <cmath>

#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/setpieces/restart.h"
#include "match/setpieces/setplay.h"

MatchTallies g_matchTallies;

namespace {

// The kick's class bits: a launched (lofted) ball and a pass. Crosses, lobs and lofted through balls
// are launched; a shot (4) or a keeper's distribution (0x200) is neither.
constexpr int32_t kLaunchedClass = 0x1;
constexpr int32_t kPassClass = 0x2;
constexpr int32_t kOffsideDecision = 7;  // the stoppage's decision when it was given for offside

// Settles the pass in flight at p's touch or gain: the passer's own touches leave it in flight; anyone
// else's ends it, completed when he is the passer's team-mate and the ball is still in play.
void settlePass(const AiPlayer* p) {
  MatchTallies& t = g_matchTallies;
  if (t.passSide < 0 || (p != nullptr && p == t.passer)) return;
  if (p != nullptr && p->team != nullptr && p->team->index == t.passSide && g_aiEngine.gameState == AI_GS_IN_PLAY)
    t.passesCompleted[t.passSide] += 1;
  t.passSide = -1;
  t.passer = nullptr;
}

}  // namespace

void TALLY_clear() { g_matchTallies = MatchTallies{}; }

void TALLY_restartTaken(int32_t gameState, int32_t side, bool indirect) {
  // Play stopped since the pass was struck and nobody touched it: it went out, or play was stopped.
  g_matchTallies.passSide = -1;
  g_matchTallies.passer = nullptr;
  if ((side != 0 && side != 1) || gameState < AI_GS_KICKOFF || gameState > AI_GS_SHOOTOUT_KICK) return;
  const int32_t kind = gameState == AI_GS_FREEKICK && indirect ? TALLY_INDIRECT_FREE_KICK : gameState;
  g_matchTallies.restarts[side][kind] += 1;
}

void TALLY_currentRestartTaken() {
  const AiEngineState& e = g_aiEngine;
  bool indirect = false;
  if (e.gameState == AI_GS_FREEKICK) {
    const SetPlay* play = g_setPieceRestart.setPlay;
    indirect = play != nullptr ? play->header[0] == SETPLAY_INDIRECT_FREE_KICK : g_rules.foul.decision == kOffsideDecision;
  }
  TALLY_restartTaken(e.gameState, e.restartTeam, indirect);
}

void TALLY_ballStruck(const AiPlayer* kicker, int32_t kickFlags) {
  if (!kicker || !kicker->team || g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  const int32_t side = kicker->team->index;
  if (side != 0 && side != 1) return;
  const BallSim& b = g_ballSim;
  const AiPlayer* to = b.recordedReceiver;
  const bool toMate = b.recordedFlightSerial == b.flightSerial && to != nullptr && to != kicker && to->team == kicker->team;
  // A cross: a pass or lofted ball struck wide in the attacking third (a team on side 1 attacks the -z
  // end) whose flight enters the penalty area.
  bool cross = false;
  if (kickFlags & (kLaunchedClass | kPassClass)) {
    const FieldGeometry& f = g_fieldGeometry;
    const Vec3& ball = b.livePos;  // still at the kicker's foot
    const float third = f.length / 6.0f;
    const bool attackingThird = kicker->team->side == 1 ? ball.z < -third : ball.z >= third;
    cross = attackingThird && std::fabs(ball.x) > f.penaltyAreaHalfWidth && b.ring.eventTick[BALL_EV_PENALTY_AREA] >= 0;
  }
  MatchTallies& t = g_matchTallies;
  if (cross) t.crosses[side] += 1;
  // Football counts a cross as a pass attempt, completed when a team-mate reaches it first, though it
  // is struck into the box for whoever gets there rather than at a named receiver.
  if (toMate || cross) {
    t.passes[side] += 1;
    t.passSide = side;
    t.passer = kicker;
  }
}

void TALLY_shotSaved(int32_t side, const AiPlayer* keeper) {
  if (side != 0 && side != 1) return;
  g_matchTallies.saves[side] += 1;
  g_matchTallies.savingSide = side;
  g_matchTallies.savingKeeper = keeper;
}

void TALLY_touch(const AiPlayer* p) {
  settlePass(p);
  MatchTallies& t = g_matchTallies;
  if (t.savingSide >= 0 && (p == nullptr || p != t.savingKeeper)) {
    t.savingSide = -1;
    t.savingKeeper = nullptr;
  }
}

void TALLY_goalConceded(int32_t side) {
  MatchTallies& t = g_matchTallies;
  if (t.savingSide >= 0 && t.savingSide == side && t.saves[side] > 0) t.saves[side] -= 1;
  t.savingSide = -1;
  t.savingKeeper = nullptr;
}

void TALLY_tackleStarted(const AiPlayer* tackler, const AiPlayer* target) {
  if (!tackler || !target || !tackler->team || !target->team || tackler->team == target->team) return;
  // A contact move onto a ball still on its way to a receiver is an interception, not a tackle.
  if (g_aiEngine.gameState != AI_GS_IN_PLAY || g_ballSim.holder != target) return;
  const int32_t side = tackler->team->index;
  if (side != 0 && side != 1) return;
  g_matchTallies.tackles[side] += 1;
}

void TALLY_ballGained(const AiPlayer* p) { settlePass(p); }

void TALLY_foulCalled(const AiPlayer* offender) {
  if (!offender || !offender->team) return;
  const int32_t side = offender->team->index;
  if (side != 0 && side != 1) return;
  g_matchTallies.fouls[side] += 1;
}
