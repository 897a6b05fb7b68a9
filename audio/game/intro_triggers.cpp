// The commentary built from whole blocks of flag words: the introduction before kick-off, each goal (the
// goal line at once, the own-goal lines, the replay line and the goal summary some seconds later), the
// round-up of the other grounds' results, and the presentation steps that start the intro and some
// restart lines. The spoken banks choose an opening or a goal description from all the words at once.
#include <cstring>

#include "audio/game/audio_system.h"
#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/links.h"
#include "audio/game/speech_manager.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "foundation/tunables/game_keys.h"
#include "match/core/engine_state.h"
#include "match/core/match_events.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace {

const AiAudioTournamentContext& tc() { return g_aiAudioContext; }

void say(int32_t code, int32_t count, const int32_t* words) { Audio::SpeechEventArgs(code, count, words); }

// The words of the goal block at the listed indices, in that order.
template <size_t N>
void sayGoalWords(int32_t code, const int32_t (&indices)[N], int32_t extra = -1) {
  int32_t words[N + 1];
  int32_t n = 0;
  for (int32_t i : indices) words[n++] = g_aiAudio.goalBlock[i];
  if (extra >= 0) words[n++] = extra;
  say(code, n, words);
}

// The stage of a tournament match (intro word 5, goal word 26).
int32_t stageWord() {
  if (!AiAUDIO_intournament()) return 0;
  switch (tc().cupType) {
    case 4: return 64;
    case 5: return 128;
    case 6: return 256;
    default: return 32;
  }
}

// The kind of match (intro word 8, goal word 23).
int32_t matchTypeWord() {
  if (tc().matchType == 0) return 1;
  if (tc().matchType == 1) return tc().cupType == 1 && tc().leg == 2 ? 132 : 128;
  return 8;
}

int32_t ratingsWord() {
  const int32_t home = tc().teamRatings[0], away = tc().teamRatings[1];
  if (away + 1 < home) return 2;
  if (home + 1 < away) return 4;
  return 1;
}

// The match's weather as its set-up chose it (a forced weather is written back to the option).
int32_t weatherWord() {
  const int32_t weather = kWeatherOption.Get();
  return weather == 2 ? 1 : weather == 1 ? 2 : 4;
}

int32_t stadiumLookWord() {
  if (Audio::IsRaining()) return 1;
  if (!Audio::HasRetractableRoof() && !Audio::IsLightingSet0()) return Audio::IsLightingSet3() ? 8 : 2;
  return 0;
}

// t plays its first game of the stage: in the qualifying groups of modes 1, 4 and 7, in modes 2 and 6,
// and in mode 3's second kind of group round.
int32_t firstGameWord(int32_t t) {
  if (tc().currentGame[t] != 1) return 0;
  switch (tc().gameMode) {
    case 1:
    case 4:
    case 7: return tc().cupType == 2 ? 1 : 0;
    case 2:
    case 6: return 1;
    case 3: return tc().groupRoundKind == 2 ? 1 : 0;
    default: return 0;
  }
}

int32_t teamWordA(int32_t t) {
  int32_t w = AiAUDIO_teamflagsA(t);
  if (tc().cupType != 2) return w;
  switch (tc().gameMode) {
    case 1: return w + 0x20000;
    case 2: return w + 0x1000;
    case 3: return w + 0x10000;
    case 4: return w + 0x2000;
    case 6: return w + 0x8000;
    default: return w;
  }
}

int32_t secondLegWord() {
  if (!(tc().cupType == 1 && tc().leg == 2)) return 1;
  switch (tc().gameMode) {
    case 1: return 5;
    case 4: return 3;
    case 5: return 17;
    case 7: return 9;
    case 8: return 33;
    default: return 1;
  }
}

int32_t absenceWord(int32_t t) {
  if (!AiAUDIO_intournament()) return 0;
  const int32_t injured = tc().injuredPlayers[t], suspended = tc().suspendedPlayers[t];
  int32_t w = injured == 1 ? 1 : injured > 1 ? 2 : 0;
  w += suspended == 1 ? 4 : suspended > 1 ? 8 : 0;
  return w;
}

// The scorer's line from the position code of his team-sheet entry.
int32_t scorerLine(int32_t side, int32_t playerId) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  const TeamSheetPlayer* e = sheet ? sheet->FindPlayerById(playerId) : nullptr;
  const int32_t code = e ? e->slot : -1;
  if (code == 0) return 8;
  if (code >= 1 && code <= 8) return 20;
  if (code >= 9 && code <= 25) return 18;
  return 17;
}

// The goal summary, when still pending: its timer and the presentation step that comes first.
bool goalSummaryTimer() {
  AiAudioContext& c = g_aiAudio;
  if (c.goalSummaryPending) {
    c.goalSummaryPending = 0;
    AiAUDIO_sendgoalsummary();
  }
  return true;
}

}  // namespace

void AiAUDIO_buildintro(int32_t out[27]) {
  const int32_t t = AiAUDIO_userteam();
  out[0] = AiAUDIO_aggregateflags();
  out[1] = AiAUDIO_competitionflags();
  out[2] = absenceWord(t);
  out[3] = AiAUDIO_firstlegflags();
  out[4] = 0;
  out[5] = stageWord();
  out[6] = AiAUDIO_formationmatchup();
  out[7] = ratingsWord();
  out[8] = matchTypeWord();
  out[9] = AiAUDIO_injuryflags();
  out[10] = AiAUDIO_formationflags(t);
  out[11] = out[12] = out[13] = 0;
  out[14] = weatherWord();
  out[15] = stadiumLookWord();
  out[16] = kLighting.Get() == 2 ? 4 : 1;
  out[17] = AiAUDIO_teambit(t);
  out[18] = out[19] = out[20] = 0;
  out[21] = AiAUDIO_groupflags(t);
  out[22] = AiAUDIO_rivalryflags();
  out[23] = firstGameWord(t);
  out[24] = teamWordA(t);
  out[25] = secondLegWord();
  out[26] = AiAUDIO_stadiumword();
}

void AiAUDIO_matchintro() {
  AiAudioContext& c = g_aiAudio;
  if (tc().challenge) {
    int32_t words[3] = {0, 0, 0};
    const int32_t where = tc().challengeValues[1];
    words[where == 0 ? 0 : where == 1 ? 1 : 2] = tc().challengeValues[0];
    say(138, 3, words);
  } else {
    int32_t intro[27];
    AiAUDIO_buildintro(intro);
    say(135, 2, intro + 25);
    say(134, 25, intro);
  }
  c.introSent = 1;
}

void AiAUDIO_evaluategoal(const GoalRecord* goal) {
  AiAudioContext& c = g_aiAudio;
  int32_t* w = c.goalBlock;
  std::memset(c.goalBlock, 0, sizeof c.goalBlock);
  // The record's home byte names the side the goal counts for; an own goal's scorer plays for the other.
  const bool own = goal->ownGoal != 0;
  const int32_t s = (goal->scorerIsHome != 0) != own ? 0 : 1;
  const bool home = s == 0;
  const AiPlayer* p = goal->scorer;
  const int32_t kick = c.kickKindWord;
  w[0] = home ? (own ? 13 : 33) : (own ? 22 : 34);
  w[1] = AiAUDIO_scoreflags(s);
  w[2] = AiAUDIO_goalcountflags(s);
  w[3] = AiAUDIO_timeflags();
  w[4] = AiAUDIO_playergoalsflags(p);
  w[5] = AiAUDIO_playermatchgoalsflags(p);
  w[6] = AiAUDIO_teamgoalsflags(s);
  w[8] = AiAUDIO_playerformflags(s, p);
  w[9] = AiAUDIO_goalmouthflags();
  w[10] = AiAUDIO_shotflags(s, p);
  w[11] = AiAUDIO_flightflags();
  w[12] = AiAUDIO_distanceflags(p);
  w[13] = kick & 0x10 ? 1 : kick & 0x4 ? 2 : 0;
  w[14] = kick & 0x8 ? 1 : kick & 0x2;
  w[15] = scorerLine(s, goal->scorerId);
  w[16] = AiAUDIO_teamsonpitchflags(s);
  w[17] = AiAUDIO_scorelineflags();
  w[18] = AiAUDIO_qualificationflags(s);
  w[20] = goal->scorerId;
  w[23] = matchTypeWord();
  w[26] = stageWord();
  const bool decides = tc().decisive || tc().cupType >= 5;
  w[29] = decides && AiAUDIO_goals(s) - AiAUDIO_goals(1 - s) == 1 && MATCH_getClockMinutes() >= 65 ? 1 : 0;
}

void AiAUDIO_sendgoalsummary() {
  static const int32_t kFirst[] = {8, 1, 3, 0, 10, 9, 15, 4, 12, 13, 11, 6, 2, 5, 14, 16, 17, 23, 28, 25, 26};
  static const int32_t kSecond[] = {8, 1, 15, 4, 6, 2, 3, 0, 5, 16, 9, 13, 17, 10, 11, 12, 19, 21, 22, 23, 24, 25, 26, 27};
  sayGoalWords(86, kFirst, 0);
  sayGoalWords(85, kSecond);
}

void AiAUDIO_ongoalevent(int32_t id, void* payload) {
  AiAudioContext& c = g_aiAudio;
  if (AiAUDIO_inshootout()) return;
  if (id == MEV_GOAL) {
    const GoalRecord* goal = static_cast<const GoalRecord*>(payload);
    if (!goal) return;
    c.goalBlockOwnGoal = goal->ownGoal != 0;
    AiAUDIO_evaluategoal(goal);
    c.foulGiven = 0;
    if (c.goalBlockOwnGoal) {
      static const int32_t kOwnGoal[] = {15};
      sayGoalWords(88, kOwnGoal);
    } else {
      static const int32_t kGoal[] = {2, 0, 1, 3, 6, 8, 17, 10, 9, 4, 11, 13, 15, 5, 20, 29};
      sayGoalWords(84, kGoal);
      c.goalSummaryPending = 1;
      AiAUDIO_addtimer(goalSummaryTimer, 350);
    }
  } else if (id == MEV_GOAL_CELEBRATION_ENDED) {
    if (!c.goalBlockOwnGoal) return;
    static const int32_t kAfter[] = {1, 3, 15, 0};
    static const int32_t kScore[] = {1, 0, 15};
    sayGoalWords(91, kAfter);
    sayGoalWords(93, kScore);
  } else if (id == MEV_GOAL_REPLAY) {
    if (c.lastScoringTeam == 2) return;
    const int32_t form = c.goalBlock[8], shot = c.goalBlock[10];
    int32_t w = 8;
    if (form & 0x1) w += 1;
    if (form & 0x8000000) w += 2;
    if (form & 0x10) w += 0x80;
    if ((form & 0x2) || (shot & 0x8)) w += 0x20;
    if (shot & 0x10) w += 4;
    say(92, 1, &w);
  }
}

void AiAUDIO_onpresentation(int32_t, void* payload) {
  AiAudioContext& c = g_aiAudio;
  if (!payload) return;
  int32_t step;
  std::memcpy(&step, payload, sizeof step);
  switch (step) {
    case 0:
    case 73:
    case 76:
      if (!c.introSent) AiAUDIO_matchintro();
      break;
    case 1: AiAUDIO_cardrestartlines(); break;
    case 2: AiAUDIO_sendingoffline(); break;
    case 3: AiAUDIO_substitutionline(); break;
    case 4:
      AiAUDIO_addtimer(AiAUDIO_cornerline, 12);
      c.cornerPending = 0;
      break;
    case 7: {
      const int32_t words[5] = {1, 16, 0, 0, 0};
      say(69, 5, words);
      break;
    }
    default: break;
  }
}

void AiAUDIO_onresults(int32_t, void* payload) {
  const OtherResultsPayload* results = static_cast<const OtherResultsPayload*>(payload);
  const AudioLinks& links = AUDIO_links();
  if (!results || !links.otherResult || !links.classifyResult) return;
  // The count comes from outside the match: at most the four references the record holds are read.
  const int32_t count = results->count < 0 ? 0 : results->count > 4 ? 4 : results->count;
  int32_t records[4][6] = {};
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i)
    if (links.otherResult(results->references[i], records[n])) ++n;
  if (n == 0) return;
  const int32_t* first = records[0];
  const int32_t goals = first[0] + first[1];
  int32_t kind = 0;
  switch (links.classifyResult(first)) {
    case 0: kind = 1; break;
    case 1:
    case 6: kind = 8; break;
    case 2:
    case 7: kind = 16; break;
    case 3:
    case 8: kind = goals == 1 ? 2 : 0; break;
    case 4:
    case 5:
    case 9:
    case 10: kind = 4; break;
    default: kind = 0; break;
  }
  const int32_t u = AiAUDIO_userteam();
  int32_t importance = 1;
  if (tc().cupType == 2 && tc().currentGame[u] == tc().gamesPerTeam) importance = tc().gameMode == 9 ? 5 : 3;
  int32_t many = 0, few = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t g = records[i][0] + records[i][1];
    many += g > 5;
    few += g < 2;
  }
  const int32_t goalsWord = 2 * few > n ? 2 : 2 * many > n ? 1 : 0;
  const int32_t words[4] = {first[4], kind, importance, goalsWord};
  say(132, 4, words);
}
