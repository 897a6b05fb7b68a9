// The play-phase record: follows the possession, kick and restart events so that commentary can tell
// what kind of play is going on, how long a passing chain is and who has touched the ball.
#include <cstring>

#include "match/ball/ball.h"
#include "match/ball/ball_players.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/squads/team_sheet.h"
#include "match/analysis/match_facts.h"
#include "match/analysis/stats.h"
#include "match/analysis/tallies.h"

// Everything here reads or writes the one global g_playPhase. PLAYPHASE_register must run first,
// so that the event bus calls PLAYPHASE_onEvent, which updates the record in place. Gains and
// touches pass through PLAYPHASE_setBallPlayer and PLAYPHASE_markTouched, while strikes extend the
// passing chain. PLAYPHASE_bestPlayer only reads the per-player scores, and PLAYPHASE_resetTouches
// starts the record afresh.
PlayPhaseRecord g_playPhase;

namespace {

using ballplayers::indexOf;
using ballplayers::teamOf;

// Payload words: 0 a player, 2 a kick kind, 5 a value.
AiPlayer* payloadPlayer(const void* payload) {
  AiPlayer* p = nullptr;
  if (payload) std::memcpy(&p, payload, sizeof p);
  return p;
}
// Words are 4 bytes wide, so word 2 starts at byte 8 and word 5 ends at byte 24; the caller must
// know the record is that long. A null payload gives 0.
int32_t payloadWord(const void* payload, int word) {
  int32_t v = 0;
  if (payload) std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * word, sizeof v);
  return v;
}

void setPhase(int32_t phase) {
  g_playPhase.previousPhase = g_playPhase.phase;
  g_playPhase.phase = phase;
}

// The null checks matter because teamOf(nullptr) is 0, which would pass for a player of team 0.
bool sameSide(AiPlayer* a, AiPlayer* b) { return a && b && teamOf(a) == teamOf(b); }

}  // namespace

void PLAYPHASE_setBallPlayer(AiPlayer* p) {
  PlayPhaseRecord& r = g_playPhase;
  if (p == r.ballPlayer) return;
  r.previousBallPlayer = r.ballPlayer;
  r.ballPlayer = r.lastBallPlayer = p;
  r.situationFlag = 0;
  r.kickKind4Seen = 0;
  // Phase 10 moves to 11 whatever the game state. Other phases fall back to 0 only in play, so a
  // gain before that leaves a phase such as 5 standing.
  if (r.phase == 10) {
    r.previousPhase = 10;
    r.phase = 11;
  } else if (g_aiEngine.gameState == AI_GS_IN_PLAY) {
    setPhase(0);
  }
}

void PLAYPHASE_markTouched(AiPlayer* p) {
  PlayPhaseRecord& r = g_playPhase;
  // The marks are cleared lazily: events only zero touchesStarted, and the old marks stay readable
  // until the next touch wipes them.
  if (!r.touchesStarted) {
    for (int team = 0; team < 2; ++team)
      for (int i = 0; i < PLAYPHASE_SHEET_PLAYERS; ++i)
        if (TEAMSHEET_get(team)->players[i].slot <= POSITION_SUB1) r.touches[team][i].touched = 0;
    r.touchesStarted = 1;
  }
  // Counted before the null check, so a touch by nobody still raises the total.
  r.touchCount += 1;
  if (!p) return;
  const int32_t team = teamOf(p), index = indexOf(p);
  if ((team == 0 || team == 1) && index >= 0 && index < PLAYPHASE_SHEET_PLAYERS) r.touches[team][index].touched = 1;
}

void PLAYPHASE_onEvent(int32_t id, void* payload) {
  PlayPhaseRecord& r = g_playPhase;
  // The short records (none, the kick-off's word, the period's four) carry no player or kick kind and
  // are read no further than their size.
  const bool carriesPlayer = id != MEV_KEEPER_DISTRIBUTES && id != MEV_KICKOFF_TAKEN && id != MEV_PERIOD_ENDED;
  AiPlayer* p = carriesPlayer ? payloadPlayer(payload) : nullptr;
  const int32_t kind = carriesPlayer ? payloadWord(payload, 2) : 0;
  switch (id) {
    case MEV_PERIOD_ENDED:
      if (g_aiEngine.engineFlags & AI_EF_PAUSED) RATING_addEndOfMatchBonus();
      break;
    case MEV_KICKOFF_TAKEN:
      PLAYPHASE_resetForRestart();
      break;
    case MEV_BALL_GAINED:
      PLAYPHASE_setBallPlayer(p);
      break;
    case MEV_BALL_RELEASED:
      // A release by anyone but the recorded player is ignored, so it cannot clear a newer one.
      if (p == r.ballPlayer) {
        r.previousBallPlayer = r.ballPlayer;
        r.ballPlayer = nullptr;
        r.lastBallPlayer = p;
        r.situationFlag = 0;
      }
      break;
    case MEV_LOW_BALL_TOUCH:
      // Closing the chain here stops the same player's following strike from counting the pass
      // twice.
      if ((kind & 0x2) && r.lastKicker && r.lastKicker != p && sameSide(r.lastKicker, p)) {
        r.chainCount += 1;
        r.chainValue = payloadWord(payload, 5);
        r.chainOpen = 0;
      }
      break;
    case MEV_BALL_STRUCK:
      // This must be tested before lastKicker is overwritten below. If A strikes with kind 2 and
      // teammate B then strikes, chainCount goes from 0 to 1; B's own kind 2 reopens the chain for
      // the next player.
      if (r.lastKicker && r.lastKicker != p && sameSide(r.lastKicker, p) && r.chainOpen) {
        r.chainCount += 1;
        r.chainValue = teamOf(p);
        r.chainOpen = 0;
      }
      r.lastKicker = p;
      r.lastKickKind = kind;
      r.situationFlag = 0;
      // In phase 3, set by a taken free kick, the strike keeps the touches gathered so far.
      if (r.phase != 3) {
        r.touchesStarted = 0;
        r.touchCount = 0;
      }
      // The whole value is compared here, but only a bit below: kind 6 opens a chain without
      // setting this mark.
      if (kind == 4) r.kickKind4Seen = 1;
      if (kind & 0x2) r.chainOpen = 1;
      TALLY_ballStruck(p, kind);
      break;
    case MEV_KEEPER_DISTRIBUTES: setPhase(9); break;
    case MEV_POSSESSION_CHANGED: r.chainCount = 0; break;
    case MEV_THROW_IN_READY: setPhase(5); break;
    case MEV_FREE_KICK_TAKEN: setPhase(3); break;
    case MEV_CORNER_TAKEN: setPhase(2); break;
    case MEV_KEEPER_RESTART_TAKEN: setPhase(8); break;
    case MEV_FOUL_DECISION:
      r.touchesStarted = 0;
      r.touchCount = 0;
      break;
    case MEV_BALL_DEFLECTED: r.situationFlag = 3; break;
    case MEV_KEEPER_DIVING_SAVE:
      if (ballplayers::inOwnThird(p)) r.situationFlag = 4;
      break;
    case MEV_BALL_TOUCHED: PLAYPHASE_markTouched(p); break;
    // The keeper's side counts the save on its sheet before anyone else hears of it (the commentary
    // compares its saves in a row with that tally).
    case MEV_KEEPER_SAVE:
      // Without the team check, teamOf's 0 would credit team 0.
      if (p && p->team) STATS_recordSave(p->team->index);
      break;
    default: break;
  }
}

void PLAYPHASE_register() {
  static const struct {
    MatchEventId id;
    int32_t size;
  } sizes[] = {
      {MEV_BALL_GAINED, 76},
      {MEV_BALL_RELEASED, 76},
      {MEV_LOW_BALL_TOUCH, 76},
      {MEV_BALL_STRUCK, 76},
      {MEV_POSSESSION_CHANGED, 76},
      {MEV_THROW_IN_READY, 76},
      {MEV_FREE_KICK_TAKEN, 76},
      {MEV_CORNER_TAKEN, 76},
      {MEV_KEEPER_RESTART_TAKEN, 76},
      {MEV_KEEPER_DIVING_SAVE, 76},
      {MEV_BALL_TOUCHED, 76},
      {MEV_KEEPER_DISTRIBUTES, 0},
      {MEV_KICKOFF_TAKEN, 4},
      {MEV_PERIOD_ENDED, 16},
      {MEV_BALL_DEFLECTED, 40},
      {MEV_KEEPER_SAVE, 40},
      {MEV_FOUL_DECISION, 64}};
  // A new case in PLAYPHASE_onEvent also needs a row in this table, with a size covering every
  // word it reads.
  for (const auto& s : sizes) MATCHEVENT_register(s.id, s.size, PLAYPHASE_onEvent);
  MATCHEVENT_register(MEV_BALL_HIT_POST, sizeof(BallHitPayload), PLAYPHASE_onFrameHit);
  MATCHEVENT_register(MEV_BALL_HIT_BAR, sizeof(BallHitPayload), PLAYPHASE_onFrameHit);
}

// Clears the whole record, including phase, chain and players, not just the touches.
void PLAYPHASE_resetTouches() { g_playPhase = PlayPhaseRecord{}; }

void PLAYPHASE_bestPlayer(int32_t* team, int32_t* index) {
  const PlayPhaseRecord& r = g_playPhase;
  int32_t bestTeam = -1, bestIndex = -1;
  int64_t best = 0;
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < PLAYPHASE_SHEET_PLAYERS; ++i) {
      if (TEAMSHEET_get(t)->players[i].slot > POSITION_SUB1) continue;
      const int64_t score = static_cast<int64_t>(r.touches[t][i].a) + r.touches[t][i].b;
      // Ties go to the later entry: with 5 points each, team 1 beats team 0. The bestTeam test
      // admits a first score below zero; with nobody eligible both results stay -1.
      if (bestTeam < 0 || score >= best) {
        best = score;
        bestTeam = t;
        bestIndex = i;
      }
    }
  }
  if (team) *team = bestTeam;
  if (index) *index = bestIndex;
}
