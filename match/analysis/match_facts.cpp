/*
 * Answers questions about the score, the clock and the phase of play, and keeps the points that
 * rate players for goals and saves. The answers come from the engine state, the team sheets and
 * the shared g_playPhase record, whose touch rows are indexed by team and sheet index.
 * RATING_onGoal and RATING_onSave turn an incident into points; the goal rating also depends on
 * the phase and frame-hit flag set before it. BALL_trackHolderTime measures, step by step, how
 * long the ball is held or lies loose.
 */
#include "match/analysis/match_facts.h"

#include <cmath>

#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/match_events.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"

namespace {

PresentationRecordTest g_presentationRecord = nullptr;

int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }

int32_t goals(int32_t team) {
  const TeamSheet* s = TEAMSHEET_get(team);
  return s ? s->stats[STAT_GOALS] : 0;
}

// Goals of one side for deciding who leads: the shoot-out's in a shoot-out, else this match's and the
// earlier leg's.
int32_t score(int32_t team) {
  const TeamSheet* s = TEAMSHEET_get(team);
  if (!s) return 0;
  if (g_aiEngine.clock.periodKind == 4) return s->stats[STAT_SHOOTOUT_GOALS];
  return s->stats[STAT_GOALS] + s->earlierLegGoals;
}

// A player's goals in this match, less his own goals.
int32_t matchGoals(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e ? e->firstCounters[3] - e->secondCounters[0] : 0;
}

// Null for a player without a team or with a sheet index outside the table. Points for such a
// player are dropped silently.
PlayPhaseTouch* touchOf(const AiPlayer* p) {
  const int32_t t = teamOf(p);
  if (t < 0 || t > 1 || p->sheetIndex < 0 || p->sheetIndex >= PLAYPHASE_SHEET_PLAYERS) return nullptr;
  return &g_playPhase.touches[t][p->sheetIndex];
}

void give(const AiPlayer* p, int32_t points, bool toB) { PLAYPHASE_addPoints(points, toB, p); }

// Level, or leading by one, in the second half's second part; or any time in extra time.
bool lateBonus(const AiPlayer* p) {
  if (MATCH_isExtraTime()) return true;
  const int32_t t = teamOf(p);
  if (t < 0) return false;
  // Counts this match's goals only; score() would add the earlier leg.
  const int32_t lead = goals(t) - goals(1 - t);
  return (lead == 0 || lead == 1) && MATCH_isLateSecondHalf();
}

bool inAttackingThird(const AiPlayer* p) {
  if (!p || !p->actor) return false;
  const float z = p->actor->position.z;
  // With z 0 in the middle, the end third begins a sixth of the length away: for a length of 6000,
  // side 1 needs z below -1000 and the other side at least 1000.
  const float sixth = g_fieldGeometry.length / 6.0f;
  return p->team && p->team->side == 1 ? z < -sixth : z >= sixth;
}

}  // namespace

void MATCH_setPresentationRecordTest(PresentationRecordTest test) { g_presentationRecord = test; }

bool MATCH_isPresentationRecordSet(const AiPlayer* p, bool absent) {
  return g_presentationRecord ? g_presentationRecord(p) : absent;
}

int32_t MATCH_getScoreTension(int32_t team, int32_t extra) {
  if (team != 0 && team != 1) return 1;
  const int32_t g = goals(team), o = goals(1 - team);
  // extra goes on top of the team's goals. At 1-1 with extra 1 the gap is 1, which gives 3 from
  // shown minute 45 on and 2 before, unless a special case below applies.
  const int32_t d = std::abs(extra + g - o);
  bool hatTrick = false, firstGoal = false;
  if (const AiPlayer* s = g_aiEngine.scorer) {
    const int32_t n = matchGoals(s);
    hatTrick = n == 3;
    firstGoal = n == 1 && MATCH_isPresentationRecordSet(s, false);
  }
  int32_t shown = 0;
  MATCH_getClock(&shown, nullptr);
  const bool late = shown / 60 > 44;
  if (g_aiEngine.ownGoalScorer || g_aiEngine.gameState == AI_GS_SHOOTOUT_KICK) return 1;
  if (extra + g + o == 1 || firstGoal || hatTrick || (d <= 1 && late)) return 3;
  return d < 3 ? 2 : 1;
}

int32_t RULES_getFoulSeverity() {
  const CurrentFoul& f = g_rules.foul;
  if ((f.penalty && f.card == 0) || f.card == 2) return 2;
  return f.card == 1 ? 1 : 0;
}

int32_t MATCH_getLeadingTeam() {
  const int32_t a = score(0), b = score(1);
  return a > b ? 0 : b > a ? 1 : 2;
}

bool MATCH_isLateSecondHalf() {
  const AiClock& c = g_aiEngine.clock;
  return c.currentPeriod == 1 && c.periodSeconds >= c.periodLength / 2;
}

bool MATCH_isExtraTime() { return g_aiEngine.clock.currentPeriod == 2 || g_aiEngine.clock.currentPeriod == 3; }

bool MATCH_isCrossIntoBox(const AiPlayer* from, const float* fromX, const AiPlayer* to) {
  if (!from || !to || !fromX || !to->actor || g_playPhase.kickKind4Seen) return false;
  const int32_t previous = g_playPhase.previousPhase;
  if (previous != 0 && previous != 1 && previous != 6) return false;
  if (!inAttackingThird(from) || !(std::fabs(*fromX) > 1056.0f)) return false;
  return FIELD_inPenaltyArea(&to->actor->position) && std::fabs(to->actor->position.x) < 768.0f;
}

bool PLAYPHASE_isTouched(const AiPlayer* p) {
  if (!g_playPhase.touchesStarted) return false;
  const PlayPhaseTouch* t = p ? touchOf(p) : nullptr;
  return t && t->touched;
}

int32_t PLAYPHASE_getChainCount() { return g_playPhase.chainCount; }

// Just one earlier phase is kept, so a second call, even with the same phase, replaces the
// previous phase that MATCH_isCrossIntoBox tests.
int32_t PLAYPHASE_setPhase(int32_t phase) {
  const int32_t old = g_playPhase.phase;
  g_playPhase.previousPhase = old;
  g_playPhase.phase = phase;
  return old;
}

void PLAYPHASE_markKickKind4() { g_playPhase.kickKind4Seen = 1; }

void BALL_markOnTarget() {
  PlayPhaseRecord& r = g_playPhase;
  r.kickKind4Seen = 1;
  r.onTargetCount += 1;
  const AiPlayer* kicker = g_ballSim.kicker;
  if (kicker && kicker->team && kicker->team->opponent) r.onTargetKeeper = kicker->team->opponent->goalkeeper;
}

// True for the goalkeeper facing the shot, not for the player who struck it.
// PLAYPHASE_markKickKind4 sets the same flag without naming a keeper, hence both tests.
bool PLAYER_hasShotOnTarget(const AiPlayer* p) {
  return p && g_playPhase.kickKind4Seen && g_playPhase.onTargetKeeper == p;
}

int32_t MATCH_getShotOnTargetCount() { return g_playPhase.onTargetCount; }

void MATCH_clearShotOnTarget() {
  g_playPhase.kickKind4Seen = 0;
  g_playPhase.onTargetCount = 0;
  g_playPhase.onTargetKeeper = nullptr;
}

void PLAYPHASE_addPoints(int32_t points, bool toB, const AiPlayer* p) {
  PlayPhaseTouch* t = p ? touchOf(p) : nullptr;
  if (!t) return;
  (toB ? t->b : t->a) += points;
}

// RATING_onGoal reads this flag to grade a goal after a frame hit; PLAYPHASE_resetForRestart
// clears it. A post hit counts only while nobody holds the ball.
void PLAYPHASE_onFrameHit(int32_t id, void*) {
  if (id == MEV_BALL_HIT_POST && !g_ballSim.holder) g_playPhase.situationFlag = 1;
  else if (id == MEV_BALL_HIT_BAR) g_playPhase.situationFlag = 2;
}

// Rating points in the touch rows survive, and the end-of-match bonus adds to them. Clearing
// touchesStarted makes PLAYPHASE_isTouched answer false without wiping the rows.
void PLAYPHASE_resetForRestart() {
  PlayPhaseRecord& r = g_playPhase;
  r.phase = r.previousPhase = r.situationFlag = 0;
  r.lastKicker = nullptr;
  r.lastKickKind = 0;
  r.looseLowTicks = r.holderTicks = 0;
  r.heldBy = nullptr;
  r.chainCount = 0;
  r.chainOpen = r.kickKind4Seen = r.touchesStarted = 0;
  r.touchCount = 0;
  r.onTargetCount = 0;
  r.onTargetKeeper = nullptr;
}

void RATING_onGoal(const AiPlayer* k, const AiPlayer* s, uint32_t distance) {
  if (k && s && k->team == s->team) {
    give(s, -30, false);  // an own goal
    return;
  }
  const BallSim& b = g_ballSim;
  int32_t forKeeper, forScorer;
  const int32_t phase = g_playPhase.phase;
  // The first branch that fits decides, so their order matters. In open cases a speed of 30 gives
  // -7 and 16, but -5 and 16 when outPoint is at least about 91.3 high and half of goalHalfWidth
  // or more from the middle. A speed of 15 from distance 1200, in the attacking third and with no
  // earlier branch fitting, gives -7 and 14.
  if (phase == 1 || phase == 2 || phase == 3) {
    forKeeper = -7, forScorer = 16;
  } else if (g_playPhase.situationFlag == 1 || g_playPhase.situationFlag == 2) {
    forKeeper = -5, forScorer = 16;
  } else if (b.outPoint.y >= 136.96f * 2.0f / 3.0f && std::fabs(b.outPoint.x) >= g_fieldGeometry.goalHalfWidth / 2.0f &&
             b.speedXZ > 12.0f) {
    forKeeper = -5, forScorer = 16;
  } else if (b.speedXZ < 8.0f && BALL_getPeakHeight() < 48.0f) {
    forKeeper = -9, forScorer = 12;
  } else if (b.speedXZ >= 27.0f) {
    forKeeper = -7, forScorer = 16;
  } else if (distance > 1679 || (s && !inAttackingThird(s))) {
    forKeeper = -9, forScorer = 16;
  } else if (distance > 959 || b.speedXZ >= 20.0f) {
    forKeeper = -7, forScorer = 14;
  } else {
    forKeeper = -9, forScorer = 12;
  }
  give(k, forKeeper, true);
  give(s, forScorer, false);
  // The later steps weigh the scorer's own goals and the score: both players are needed.
  if (!k || !s) return;
  // These come on top and read the sheet as it stands: a 14 point goal that is his second, with
  // his side one ahead late on, brings 14 + 5 + 10 = 29.
  if (matchGoals(s) == 2) give(s, 5, false);
  if (lateBonus(s)) give(s, 10, false);
}

void RATING_onSave(int32_t kind, const AiPlayer* k, const AiPlayer* p, int32_t quality) {
  int32_t forKeeper = 0, forShooter = 0;
  bool late = false;
  switch (kind) {
    case 2:
      forKeeper = quality == 2 ? 7 : quality != 0 ? 6 : 5;
      forShooter = quality == 2 ? 3 : quality != 0 ? 2 : 0;
      late = quality != 0;
      break;
    case 5: forKeeper = 3, forShooter = 2; break;
    case 8: forKeeper = 3; break;
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
      forKeeper = 4, forShooter = 3, late = true;
      break;
    default: return;
  }
  give(k, forKeeper, true);
  if (forShooter) give(p, forShooter, false);
  // The score is judged from the keeper's side. A kind 2 save of quality 2 that earns this bonus
  // brings him 7 + 7 = 14 and the shooter 3.
  if (late && k && p && lateBonus(k)) give(k, 7, true);
}

void RATING_addEndOfMatchBonus() {
  const int32_t a = score(0), b = score(1);
  // score() decides, so the earlier leg or a shoot-out can make a winner of a drawn match. Each
  // call adds the points again, so it must run once per match.
  const int32_t winner = a > b ? 0 : b > a ? 1 : -1;
  const int32_t halfLength = MATCH_halfLengthMinutes();
  const int32_t cleanSheet = halfLength <= 6 ? 4 : halfLength <= 10 ? 8 : halfLength <= 20 ? 15 : 30;
  // Tests for equal goals; together with goals(1 - t) == 0 below that means 0-0, where the
  // clean-sheet points are withheld unless there was a shoot-out.
  const bool goalless = goals(0) == goals(1) && g_aiEngine.clock.periodKind != 4;
  for (int32_t t = 0; t < 2; ++t) {
    TeamSheet* sheet = TEAMSHEET_get(t);
    if (!sheet) continue;
    for (int32_t i = 0; i < sheet->Count(); ++i) {
      const TeamSheetPlayer& e = sheet->players[i];
      if (e.slot > 32) continue;
      PlayPhaseTouch& r = g_playPhase.touches[t][i];
      if (e.slot == 0 && !e.offPitch && goals(1 - t) == 0 && !goalless) r.b += cleanSheet;
      if (t == winner) r.a += 5;
    }
  }
}

void BALL_trackHolderTime() {
  if (g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  PlayPhaseRecord& r = g_playPhase;
  const int32_t step = g_aiEngine.stepTicks > 0 ? g_aiEngine.stepTicks : 1;
  if (AiPlayer* h = g_ballSim.holder) {
    r.looseLowTicks = 0;
    r.trackerPrevHolder = r.trackerHolder;
    r.trackerHolder = h;
    // The first step with a new holder starts at 0 and leaves heldBy null. With steps of 2 ticks,
    // three steps in a row give 0, 2 and 4.
    if (r.trackerPrevHolder == h) {
      r.holderTicks += step;
      r.heldBy = h;
    } else {
      r.holderTicks = 0;
      r.heldBy = nullptr;
    }
    return;
  }
  r.trackerHolder = r.trackerPrevHolder = r.heldBy = nullptr;
  r.holderTicks = 0;
  // A single step at height 8 or above restarts the count.
  if (g_ballSim.livePos.y < 8.0f) r.looseLowTicks += step;
  else r.looseLowTicks = 0;
}

