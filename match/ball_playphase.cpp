// The play-phase record: follows the possession, kick and restart events so that commentary can tell
// what kind of play is going on, how long a passing chain is and who has touched the ball.
#include <cstring>

#include "match/ball.h"
#include "match/engine_state.h"
#include "match/event_bus.h"
#include "match/match_facts.h"

PlayPhaseRecord g_playPhase;

namespace {

const BallHooks& hooks() { return BALL_getHooks(); }
// A null player or a missing hook gives 0, which is also a real team, so callers that must tell
// them apart check the player first.
int32_t teamOf(AiPlayer* p) { return p && hooks().teamOf ? hooks().teamOf(p) : 0; }
int32_t indexOf(AiPlayer* p) { return p && hooks().indexOf ? hooks().indexOf(p) : 0; }

// Payload words: 0 a player, 2 a kick kind, 5 a value.
AiPlayer* payloadPlayer(const void* payload) {
  // Copied bytewise, so the payload needs no particular alignment or type. With 8-byte pointers
  // the player fills words 0 and 1, and the kick kind follows at byte 8.
  AiPlayer* p = nullptr;
  if (payload) std::memcpy(&p, payload, sizeof p);
  return p;
}
int32_t payloadWord(const void* payload, int word) {
  int32_t v = 0;
  if (payload) std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * word, sizeof v);
  return v;
}

// Keeps one step of history. Setting the same phase twice makes previousPhase equal to it and
// loses the one before.
void setPhase(int32_t phase) {
  g_playPhase.previousPhase = g_playPhase.phase;
  g_playPhase.phase = phase;
}

// Null on either side is never the same side. Without a team hook any two players match, since
// both read as team 0.
bool sameSide(AiPlayer* a, AiPlayer* b) { return a && b && teamOf(a) == teamOf(b); }

}  // namespace

void PLAYPHASE_setBallPlayer(AiPlayer* p) {
  PlayPhaseRecord& r = g_playPhase;
  if (p == r.ballPlayer) return;
  r.previousBallPlayer = r.ballPlayer;
  // Event 27 clears ballPlayer but keeps lastBallPlayer, so the last man on the ball stays known
  // while it is loose.
  r.ballPlayer = r.lastBallPlayer = p;
  r.situationFlag = 0;
  r.kickKind4Seen = 0;
  // Phase 10 moves on to 11 whatever the game state. Other phases fall back to 0 only in play, so
  // a restart's phase survives a player taking the ball before it.
  if (r.phase == 10) {
    r.previousPhase = 10;
    r.phase = 11;
  } else if (g_aiEngine.gameState == AI_GS_IN_PLAY) {
    setPhase(0);
  }
}

void PLAYPHASE_markTouched(AiPlayer* p) {
  PlayPhaseRecord& r = g_playPhase;
  // Old marks are cleared here, at the first touch after a reset, not when the reset happens.
  // Players whose line-up slot is above 32 are skipped.
  if (!r.touchesStarted) {
    for (int team = 0; team < 2; ++team)
      for (int i = 0; i < PLAYPHASE_SHEET_PLAYERS; ++i)
        if (!hooks().lineupSlot || hooks().lineupSlot(team, i) <= 32) r.touches[team][i].touched = 0;
    r.touchesStarted = 1;
  }
  // A touch without a known player still counts, so touchCount can exceed the number of marked
  // players.
  r.touchCount += 1;
  if (!p) return;
  const int32_t team = teamOf(p), index = indexOf(p);
  if ((team == 0 || team == 1) && index >= 0 && index < PLAYPHASE_SHEET_PLAYERS) r.touches[team][index].touched = 1;
}

void PLAYPHASE_onEvent(int32_t id, void* payload) {
  PlayPhaseRecord& r = g_playPhase;
  AiPlayer* p = payloadPlayer(payload);
  const int32_t kind = payloadWord(payload, 2);
  switch (id) {
    case 4:
      if ((g_aiEngine.engineFlags & AI_EF_PAUSED) && hooks().playPhaseTeamStep) hooks().playPhaseTeamStep(id, payload);
      break;
    case 89:
      if (hooks().playPhaseTeamStep) hooks().playPhaseTeamStep(id, payload);
      break;
    case 26:
      PLAYPHASE_setBallPlayer(p);
      break;
    case 27:
      // Ignores a release by anyone but the current ball player. If B has already taken over from
      // A, a late event 27 for A must not clear B.
      if (p == r.ballPlayer) {
        r.previousBallPlayer = r.ballPlayer;
        r.ballPlayer = nullptr;
        r.lastBallPlayer = p;
        r.situationFlag = 0;
      }
      break;
    case 82:
      // A chain link is counted once, by event 82 or 85. A kicks with bit 2 set and opens the
      // chain; 82 for team-mate B adds one and closes it, so B's own kick does not add it again.
      if ((kind & 0x2) && r.lastKicker && r.lastKicker != p && sameSide(r.lastKicker, p)) {
        r.chainCount += 1;
        r.chainValue = payloadWord(payload, 5);
        r.chainOpen = 0;
      }
      break;
    case 85:
      // This must run before lastKicker and chainOpen are overwritten below, as it compares the
      // new kicker with the previous one.
      if (r.lastKicker && r.lastKicker != p && sameSide(r.lastKicker, p) && r.chainOpen) {
        r.chainCount += 1;
        r.chainValue = teamOf(p);
        r.chainOpen = 0;
      }
      r.lastKicker = p;
      r.lastKickKind = kind;
      r.situationFlag = 0;
      // In phase 3 the touches go on adding up across kicks; in other phases each kick starts a
      // new count.
      if (r.phase != 3) {
        r.touchesStarted = 0;
        r.touchCount = 0;
      }
      // An exact match here but a bit test below: kind 6 would open the chain without setting
      // kickKind4Seen.
      if (kind == 4) r.kickKind4Seen = 1;
      if (kind & 0x2) r.chainOpen = 1;
      break;
    case 88: setPhase(9); break;
    case 92: r.chainCount = 0; break;
    case 96: setPhase(5); break;
    case 101: setPhase(3); break;
    case 102: setPhase(2); break;
    case 105: setPhase(8); break;
    case 115:
      r.touchesStarted = 0;
      r.touchCount = 0;
      break;
    case 133: r.situationFlag = 3; break;
    case 134:
      if (p && hooks().inOwnThird && hooks().inOwnThird(p)) r.situationFlag = 4;
      break;
    case 136: PLAYPHASE_markTouched(p); break;
    default: break;
  }
}

void PLAYPHASE_register() {
  // Each row is an event id and the size registered with it. The ids are those of the cases in
  // PLAYPHASE_onEvent, so a new case needs a row here too.
  static const int32_t sizes[][2] = {{26, 76}, {27, 76}, {82, 76}, {85, 76}, {92, 76}, {96, 76}, {101, 76},
                                     {102, 76}, {105, 76}, {134, 76}, {136, 76}, {88, 0},  {89, 4},  {4, 16},
                                     {133, 40}, {115, 64}};
  for (const auto& s : sizes) MATCHEVENT_register(s[0], s[1], PLAYPHASE_onEvent);
  MATCHEVENT_register(63, 24, PLAYPHASE_onFrameHit);
  MATCHEVENT_register(64, 24, PLAYPHASE_onFrameHit);
}

// Clears the whole record, including phases, chain and ball players, not just the touches.
void PLAYPHASE_resetTouches() { g_playPhase = PlayPhaseRecord{}; }

void PLAYPHASE_bestPlayer(int32_t* team, int32_t* index) {
  const PlayPhaseRecord& r = g_playPhase;
  int32_t bestTeam = -1, bestIndex = -1;
  int64_t best = 0;
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < PLAYPHASE_SHEET_PLAYERS; ++i) {
      // Without the hook each slot reads 33 and is skipped, so the result is -1, -1.
      const int32_t slot = hooks().lineupSlot ? hooks().lineupSlot(t, i) : 33;
      if (slot > 32) continue;
      const int64_t score = static_cast<int64_t>(r.touches[t][i].a) + r.touches[t][i].b;
      // Ties go to the later entry: with 5 points each, index 7 of team 1 beats index 3 of team 0.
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
