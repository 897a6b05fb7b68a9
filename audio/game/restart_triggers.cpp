// The commentary on restarts: throw-ins and corners as they are given, penalties as they are taken, the
// shoot-out's score, the end of a goal celebration and the substitutions.
#include <cmath>

#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/phrase_ids.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace {

// The score line of a shoot-out, high score first; 0 for a score without its own line.
struct ShootoutLine {
  // The words are single bits, one to a row, and go out with the phrase of the row that matches.
  // Scores such as 3-0, 4-2 and 5-4 have no row, so nothing is added for them.
  int32_t high, low, phrase, word;
};
constexpr ShootoutLine kShootoutLines[] = {
    {1, 0, Phrase::kShootoutScore10, 32},    {1, 1, Phrase::kShootoutScore11, 64},
    {2, 0, Phrase::kShootoutScore20, 128},   {2, 1, Phrase::kShootoutScore21, 256},
    {2, 2, Phrase::kShootoutScore22, 512},   {3, 1, Phrase::kShootoutScore31, 1024},
    {3, 2, Phrase::kShootoutScore32, 2048},  {3, 3, Phrase::kShootoutScore33, 4096},
    {4, 3, Phrase::kShootoutScore43, 8192},  {4, 4, Phrase::kShootoutScore44, 16384},
    {5, 5, Phrase::kShootoutScore55, 32768},
};

bool closerThan(const Vec3* a, const Vec3* b, float d) {
  if (!a || !b) return false;
  const float dx = a->x - b->x, dz = a->z - b->z;
  return dx * dx + dz * dz < d * d;
}

}  // namespace

// The player is the holder, else the previous holder, else the kicker, and may still be null, so
// the tests below check p first. They run from special to general and the early ones return, so at
// most one phrase is put up.
void AiAUDIO_onthrowin() {
  AiAudioContext& c = g_aiAudio;
  const BallSim& b = g_ballSim;
  AiPlayer* p = b.holder ? b.holder : b.prevHolder ? b.prevHolder : b.kicker;
  const int32_t r = c.restartPosition;
  c.deepThrowIn = 0;
  AiAUDIO_clearphrases();
  if (g_playPhase.phase == 8) {
    AiAUDIO_addphrase(Phrase::kThrowInRestart, 1, 14, 4, 4, 4, 0, r);
    AiAUDIO_playphrases();
    return;
  }
  const AiPlayer* q = p && p->team ? TEAM_findNearestPlayer(&b.livePos, 1 - p->team->index, SKIP_NOBODY, nullptr) : nullptr;
  // Outside phase 3, with the player in his own third and an opponent within 320 of the ball, he
  // earns 2 points. AiAUDIO_onsave turns a save away when phase 7, set here, is the previous
  // phase.
  if (p && AiAUDIO_inownthird(p) && g_playPhase.phase != 3 && q && closerThan(AiAUDIO_position(q), &b.livePos, 320.0f)) {
    PLAYPHASE_addPoints(2, true, p);
    AiAUDIO_addphrase(Phrase::kThrowInCleared, 1, 1, 5, 1, 16, 0, 0, 0);
    PLAYPHASE_setPhase(7);
    AiAUDIO_playphrases();
    return;
  }
  if (c.lastPhraseId != Phrase::kRestartSubstitution) {
    const float z = b.outPoint.z;
    const bool ownHalf = p && (AiAUDIO_sideof(p) == 0 ? z < 0.0f : z > 0.0f);
    // The margins put the limit 944 short of the goal line: with a half length of 5000, a ball out
    // at z -4056 is deep for side 0 and one at -4000 is short.
    if (ownHalf && std::fabs(z) >= g_fieldGeometry.halfLength - 864.0f - 80.0f) {
      AiAUDIO_addphrase(Phrase::kThrowInDeep, 1, 14, 4, 16, 2048, 0, r);
      c.deepThrowIn = 1;
      AiAUDIO_playphrases();
      return;
    }
    AiAUDIO_addphrase(Phrase::kThrowInShort, 1, 14, 4, 16, 0, 4, r);
  }
  AiAUDIO_playphrases();
}

bool AiAUDIO_cornerline() {
  AiAudioContext& c = g_aiAudio;
  const int32_t team = g_aiEngine.restartTeam;
  const int32_t minute = AiAUDIO_matchminute();
  // A further corner for the same team within two minutes adds 8 to the base 4. After one at
  // minute 30, minute 32 gives 12 and minute 33 gives 4 again.
  int32_t e = minute - c.lastCornerMinute > 2 || team != c.lastCornerTeam ? 4 : 12;
  if (AiAUDIO_isearly() && !c.earlyCornerSaid) {
    c.earlyCornerSaid = 1;
    e += 0x10;
  } else if (minute >= 75) {
    c.earlyCornerSaid = 0;
    const int32_t lead = team == 0 || team == 1 ? AiAUDIO_goals(team) - AiAUDIO_goals(1 - team) : 0;
    // A lead of 2 or more, a deficit of 2 or more and anything between get a bit each: 3-1 up
    // gives 0x8000, 2-1 or 1-1 gives 8192. An unknown team counts as level.
    e += lead >= 2 ? 0x8000 : lead <= -2 ? 0x4000 : 8192;
  }
  AiAUDIO_say(14, 4, 1, 0, e, c.restartPosition);
  c.lastCornerTeam = int16_t(team);
  c.lastCornerMinute = minute;
  return true;
}

bool AiAUDIO_shootoutkick(AiPlayer* p) {
  AiAudioContext& c = g_aiAudio;
  const ShootoutState& s = g_rules.shootout;
  if (!p || (s.flags & SHOOTOUT_DECIDED)) return false;
  AiAUDIO_clearphrases();
  const int32_t hi = s.goals[0] > s.goals[1] ? s.goals[0] : s.goals[1];
  const int32_t lo = s.goals[0] > s.goals[1] ? s.goals[1] : s.goals[0];
  const int32_t n = s.pair;
  // The score is offered once per value of the pair counter: lastShootoutRound is updated at the
  // end, so a second call with the same pair skips it.
  if (n != c.lastShootoutRound && hi >= 1 && hi <= 5) {
    for (const ShootoutLine& l : kShootoutLines)
      if (l.high == hi && l.low == lo) AiAUDIO_addphrase(l.phrase, 1, 25, 1, l.word);
  }
  if (lo >= 5 && hi > 4 && n > 5) AiAUDIO_addphrase(Phrase::kShootoutSuddenDeath, 1, 25, 1, 1);
  if (n != 0) {
    const int32_t team = AiAUDIO_teamof(p);
    if (s.goals[0] == 0 && s.goals[1] == 0)
      AiAUDIO_addphrase(Phrase::kShootoutFirstKick, 1, 25, 1, 8);
    else if (team >= 0 && s.goals[team] == 0)
      AiAUDIO_addphrase(Phrase::kShootoutTeamYetToScore, 1, 25, 1, 0x10000);
  }
  if (s.flags & SHOOTOUT_CAN_WIN) AiAUDIO_addphrase(Phrase::kShootoutCanWin, 1, 25, 1, 2);
  if (s.flags & SHOOTOUT_MUST_SCORE) AiAUDIO_addphrase(Phrase::kShootoutMustScore, 1, 25, 1, 4);
  AiAUDIO_addphrase(Phrase::kPenaltyTaken, 1, 2, 2, 256, 0x800000);
  AiAUDIO_playphrases();
  c.lastShootoutRound = int16_t(n);
  return true;
}

void AiAUDIO_onpenaltytaken(AiPlayer* p) {
  AiAudioContext& c = g_aiAudio;
  if (!p) return;
  if (AiAUDIO_inshootout()) {
    // AiAUDIO_onsave and AiAUDIO_onkeeperevent stay silent unless this is 2, so it is put back at
    // each shoot-out kick.
    c.lastScoringTeam = 2;
    AiAUDIO_shootoutkick(p);
  } else if (c.lastPhraseId != Phrase::kPenaltyTaken && c.lastPhraseId != Phrase::kPenaltyTakenAgain) {
    AiAUDIO_say(2, 2, 256, 0x800000);
    AiAUDIO_notephrase(Phrase::kPenaltyTaken);
  }
  // Set on both paths: AiAUDIO_onsave takes a previous phase of 4 as a penalty.
  PLAYPHASE_setPhase(4);
}

void AiAUDIO_ongoalcelebrationend() {
  if (AiAUDIO_inshootout()) return;
  if (g_aiEngine.clock.periodKind == 3)
    AiAUDIO_say(19, 1, 4096);
  else
    g_aiAudio.goalDescription = 0;
}

void AiAUDIO_onsubstitution(AiPlayer* p) {
  AiAudioContext& c = g_aiAudio;
  const int32_t team = AiAUDIO_teamof(p);
  if (team < 0) return;
  ++c.teams[team].subsMade;
  ++c.teams[team].subsInBatch;
  // The first player of a batch is remembered; later ones are just counted until
  // AiAUDIO_substitutionline clears him.
  if (c.pendingSubPlayer) return;
  c.pendingSubPlayer = p;
  const TeamSheetPlayer* e = p->Entry();
  // The order decides when several apply: an injured keeper gives 2, an injured outfield player
  // with a yellow card gives 1.
  c.pendingSubReason = int16_t(AiAUDIO_iskeeper(p) ? 2 : p->injured ? 1 : e && e->yellowCard ? 0 : 3);
  c.pendingSubStar = e && e->styleRating > 74;
}

bool AiAUDIO_substitutionline() {
  AiAudioContext& c = g_aiAudio;
  if (g_aiEngine.clock.periodSeconds >= 5 && c.pendingSubPlayer && g_aiEngine.gameState != AI_GS_PERIOD_START) {
    const int32_t s = AiAUDIO_substitutionflags();
    const int32_t v = AiAUDIO_substitutionkind();
    if (s != 0) {
      AiAUDIO_say(26, 2, 1, s);
      if (v && s == 4) AiAUDIO_say(50, 1, v);
    }
    c.pendingSubStar = 0;
  }
  // Runs even when nothing was said, as in a period's first five seconds, because a pending player
  // left behind would block the next batch. subsMade is kept as the running total.
  c.teams[0].subsInBatch = c.teams[1].subsInBatch = 0;
  c.pendingSubPlayer = nullptr;
  c.restartKind = 0;
  return true;
}
