/*
 * Builds the commentary's picture of the coming match in the shared g_aiAudioContext.
 * AiAUDIO_setupteams clears it, then fills it in stages: team sheets and database rows, the
 * running tournament's stage, earlier results through the optional AudioLinks callbacks, and last
 * the flags and crowd split derived from all of these. The helpers write straight into the same
 * global, so each stage relies on the fields set before it. AiAUDIO_readtournamentdebug overwrites
 * single fields afterwards; a later set-up wipes what it forced.
 */
#include "audio/game/tournament_context.h"

#include "audio/game/audio_system.h"
#include "audio/game/links.h"
#include "database/holders.h"
#include "database/match_squads.h"
#include "database/query.h"
#include "foundation/tunables/game_keys.h"
#include "match/squads/team_sheet.h"

AiAudioTournamentContext g_aiAudioContext;

namespace {

// A forced tournament context for the audio (debug): with "AUDIO_TOURNAMENT_DEBUG" on, each key that is
// set replaces its field.

Tunable<int32_t> kDebugGameMode{"AUDIO_GAME_MODE"};
Tunable<int32_t> kDebugMatchType{"AUDIO_MATCH_TYPE"};
Tunable<int32_t> kDebugCupType{"AUDIO_CUP_TYPE"};
Tunable<int32_t> kDebugMatchLeg{"AUDIO_MATCH_LEG"};
Tunable<int32_t> kDebugLeagueTeams{"AUDIO_NUM_LEAGUE_TEAMS"};
Tunable<int32_t> kDebugLeagueGames{"AUDIO_NUM_LEAGUE_GAMES"};
Tunable<int32_t> kDebugHomeGame{"AUDIO_CURRENT_HOME_GAME"};
Tunable<int32_t> kDebugAwayGame{"AUDIO_CURRENT_AWAY_GAME"};
Tunable<int32_t> kDebugPreviousHomeScore{"AUDIO_PREV_HOME_SCORE"};
Tunable<int32_t> kDebugPreviousAwayScore{"AUDIO_PREV_AWAY_SCORE"};
Tunable<int32_t> kDebugAggregateHomeScore{"AUDIO_AGGREGATE_HOME_SCORE"};
Tunable<int32_t> kDebugAggregateAwayScore{"AUDIO_AGGREGATE_AWAY_SCORE"};

struct RivalPair {
  int32_t a, b, value;
};
// Each value is a single bit, but five pairs share 0x4000, so a value does not always identify one
// pair.
constexpr RivalPair kRivals[] = {
    {1370, 1369, 0x1},       {1318, 1337, 0x2},       {1318, 1359, 0x4},      {1318, 1369, 0x8},
    {1318, 1335, 0x10},      {1337, 105035, 0x20},    {110081, 1355, 0x40},   {1354, 1362, 0x80},
    {974, 1411, 0x100},      {1386, 1387, 0x200},     {111115, 111512, 0x400}, {111549, 974, 0x800},
    {1335, 1337, 0x1000},    {1335, 1370, 0x2000},    {111476, 111545, 0x4000}, {1365, 1338, 0x4000},
    {1342, 111130, 0x4000},  {111524, 111466, 0x4000}, {1342, 111114, 0x4000}, {1337, 1322, 0x20000},
};

// The finals' stage statuses (0 third, 1 second, 2 first) from the competition host, 0 without one.
int32_t stageStatus(DB::MatchSetupHost* host, int32_t team, int k) { return host ? host->StageStatus(team, k) : 0; }

// With no database or no row for the team, the side's zone, bank and tier keep the 0 left by the
// reset in AiAUDIO_setupteams.
void readGlobes(int side, int32_t team) {
  AiAudioTournamentContext& c = g_aiAudioContext;
  DB::Interface* db = DB::GetGameDb();
  if (!db) return;
  DB::ResultSetHandle rows = db->Query("teamglobes").Where(DB::EqualsCondition("teamid", team)).Execute();
  if (rows.GetNumRows() < 1) return;
  DB::Row row = rows->GetRow(0);
  c.zone[side] = row.GetInt("zorvantazoneid");
  c.crowdBank[side] = row.GetInt("crowd_bankid");
  c.crowdTier[side] = row.GetInt("crowd_tierrating");
}

// The group set-up of a region's stage: kind, default teams, single round-robin.
struct GroupStage {
  int kind;
  int teams;
  bool single;
};

// Expects the context to be reset already and writes only the competition shape; games played and
// results follow later in AiAUDIO_setupteams.
void setGroup(const GroupStage& g) {
  AiAudioTournamentContext& c = g_aiAudioContext;
  const AudioLinks& links = AUDIO_links();
  c.cupType = 2;
  c.leg = 0;
  c.groupRoundKind = g.kind;
  // The linked group size replaces the default only when both callbacks are set and the group
  // stage is reported active.
  c.leagueTeams = links.groupStageActive && links.groupStageActive() && links.groupSize ? links.groupSize() : g.teams;
  if (g.single) {
    c.leagueGames = 1;
    // In a single round-robin a team meets every other once: 6 teams give 5 games. The double one
    // below counts home and away: 10 teams give 18.
    c.gamesPerTeam = c.leagueTeams - 1;
  } else {
    c.leagueGames = 2;
    c.gamesPerTeam = 2 * c.leagueTeams - 2;
  }
}

// Reads teamIds[0], so the team ids must be filled in first.
void setTie() {
  AiAudioTournamentContext& c = g_aiAudioContext;
  const AudioLinks& links = AUDIO_links();
  c.cupType = 1;
  c.groupRoundKind = 0;
  c.leagueTeams = c.leagueGames = c.gamesPerTeam = 2;
  // The leg is the home team's games played plus one: 0 played gives leg 1, 1 played gives leg 2.
  // Without the callback it is leg 1.
  c.leg = (links.gamesPlayed ? links.gamesPlayed(c.teamIds[0]) : 0) + 1;
}

}  // namespace

// Walks the table in order and returns the first match, trying both orders of the ids.
int32_t AiAUDIO_rivalry(int32_t teamA, int32_t teamB) {
  for (const RivalPair& p : kRivals)
    if ((p.a == teamA && p.b == teamB) || (p.a == teamB && p.b == teamA)) return p.value;
  return 0;
}

// The shape of a single knock-out match, two teams and one game; used for the finals after the
// group stage.
void AiAUDIO_leagueteams() {
  g_aiAudioContext.leagueTeams = 2;
  g_aiAudioContext.leagueGames = 1;
  g_aiAudioContext.gamesPerTeam = 1;
}

void AiAUDIO_setupteams() {
  AiAudioTournamentContext& c = g_aiAudioContext;
  // Resets everything, so nothing of the previous match survives and a source that gives no answer
  // below leaves 0 behind.
  c = AiAudioTournamentContext{};
  const AudioLinks& links = AUDIO_links();
  if (Audio::GameMode() == 2) {
    c.challenge = 1;
    if (links.challengeValues) links.challengeValues(&c.challengeValues[0], &c.challengeValues[1]);
  }
  for (int side = 0; side < 2; ++side) {
    if (const TeamSheet* sheet = TEAMSHEET_get(side)) {
      c.teamIds[side] = sheet->teamId;
      c.teamRatings[side] = sheet->ratingHalf;
    }
    // Runs even without a team sheet; the id looked up is then 0.
    readGlobes(side, c.teamIds[side]);
  }
  c.stadium = kStadium.Get();
  c.awaySupportNotSmaller = 1;

  // The provider must exist by now, but its host may be null, which counts as no tournament.
  DB::MatchSetupHost* host = DB::GetMatchDataProvider()->Host();
  const bool tournament = host && host->TournamentRunning();
  if (tournament) {
    const int32_t region = host->TournamentRegion();
    const int32_t stage = host->TournamentStage();
    // Shifted by one because 0 is kept for no tournament: region 0 becomes game mode 1.
    c.gameMode = region + 1;
    c.matchType = 1;
    if (region == 8) {
      c.gameMode = 9;
      c.leg = 0;
      c.groupRoundKind = 0;
      if (stage <= 1) {
        c.cupType = 2;
        c.leagueTeams = links.groupSize ? links.groupSize() : 4;
        // A callback may answer with no usable size; the finals then fall back to groups of four.
        if (c.leagueTeams <= 0) c.leagueTeams = 4;
        c.leagueGames = 1;
        c.gamesPerTeam = 3;
      } else {
        // Indexed by stage, of which 2 and up arrive here: stage 2 gives 3 (last 16), stage 5
        // gives 7 (third place) and stage 6 gives 6 (the final). The order is not ascending
        // because the third-place match comes before the final.
        static const int32_t kCups[7] = {0, 0, 3, 4, 5, 7, 6};
        c.cupType = stage <= 6 ? kCups[stage] : 6;
        AiAUDIO_leagueteams();
        if (stage == 6) c.finalGame = 1;
      }
    } else if (stage == 1) {
      switch (region) {
        case 0: setGroup({1, 6, false}); break;
        case 1: setGroup({1, 6, false}); break;
        case 2: setGroup({2, 4, false}); break;
        case 3: setGroup({3, 4, false}); break;
        case 4: setTie(); break;
        case 5: setGroup({1, 10, false}); break;
        case 6: setGroup({2, 6, true}); break;
        case 7: setTie(); break;
        default: break;
      }
    } else if (stage == 2) {
      // A region not listed keeps cup type 0, so the results step below treats its match as a
      // single game.
      switch (region) {
        case 0:
        case 3:
        case 6: setTie(); break;
        case 2: setGroup({3, 6, false}); break;
        default: break;
      }
    }
  }
  for (int side = 0; side < 2; ++side) {
    c.injuredPlayers[side] = links.injuredPlayers ? links.injuredPlayers(c.teamIds[side]) : 0;
    c.suspendedPlayers[side] = links.suspendedPlayers ? links.suspendedPlayers(c.teamIds[side]) : 0;
    // Caps the counts at 50 whatever the callbacks answer.
    if (c.injuredPlayers[side] > 50) c.injuredPlayers[side] = 50;
    if (c.suspendedPlayers[side] > 50) c.suspendedPlayers[side] = 50;
  }
  if (tournament) {
    if (c.cupType == 2) {
      for (int side = 0; side < 2; ++side) {
        const int32_t team = c.teamIds[side];
        const int32_t played = links.gamesPlayed ? links.gamesPlayed(team) : 0;
        // The coming match is the one after those played: 2 played means this is game 3.
        c.currentGame[side] = played + 1;
        if (played > 0 && links.goals) {
          int32_t scored = 0, conceded = 0;
          links.goals(team, -1, &scored, &conceded);
          // In a group this holds the sign of the team's goal difference so far, not the outcome
          // of a leg: 3 scored and 1 conceded give 1. It stays 0 before the first game.
          c.firstLegOutcome[side] = scored > conceded ? 1 : scored < conceded ? -1 : 0;
        }
        c.firstStageStatus[side] = stageStatus(host, team, 2);
        c.secondStageStatus[side] = stageStatus(host, team, 1);
        c.thirdStageStatus[side] = stageStatus(host, team, 0);
      }
    } else if (c.cupType == 1) {
      int32_t home = 0, away = 0;
      if (links.goals) links.goals(c.teamIds[0], c.teamIds[1], &home, &away);
      c.previousScores[0] = c.aggregateScores[0] = home;
      c.previousScores[1] = c.aggregateScores[1] = away;
      // In a second leg the goals just read are the first leg's, so they serve as previous score
      // and running aggregate alike. A first leg lost 1-2 by today's home side gives outcomes -1
      // and 1.
      if (c.leg == 2) {
        c.currentGame[0] = c.currentGame[1] = 2;
        c.firstLegOutcome[0] = home > away ? 1 : home < away ? -1 : 0;
        c.firstLegOutcome[1] = -c.firstLegOutcome[0];
      } else {
        c.currentGame[0] = c.currentGame[1] = 1;
        // -1 marks that there is no previous score, which a real 0-0 could not; the aggregate
        // starts at 0.
        c.previousScores[0] = c.previousScores[1] = -1;
        c.aggregateScores[0] = c.aggregateScores[1] = 0;
      }
    } else {
      c.currentGame[0] = c.currentGame[1] = 1;
    }
  }
  c.rivals = AiAUDIO_rivalry(c.teamIds[0], c.teamIds[1]) != 0;
  // Must follow the results step, which fills the stage statuses and relies on the leg.
  if (c.cupType == 2) c.decider = c.firstStageStatus[0] == 1 || c.firstStageStatus[0] == 2 ||
                                  c.firstStageStatus[1] == 1 || c.firstStageStatus[1] == 2;
  else if (c.cupType == 1) c.decider = c.leg == 2;
  // Above 3 means the quarter-finals onwards, the third-place match included; a last-16 match
  // alone does not count.
  c.decisive = c.decider || (c.cupType > 3);
  c.important = c.rivals || c.decisive;
  c.homeFirstStageStatus6 = c.firstStageStatus[0] == 6;
  const int32_t mode = Audio::GameMode();
  // No stadium of the match set-up carries the full-effects flag yet.
  const bool fullEffects = false;
  c.specialOccasion = fullEffects && !(host && host->OnlineConnected()) && mode != 2 && mode != 4 && mode != 7;
  // At the finals the crowd is split by the teams' crowd tiers: equal tiers give 50, otherwise the
  // higher tier gets 80 percent. Two teams without database rows both have tier 0 and so split
  // evenly.
  if (c.gameMode == 9) {
    if (c.crowdTier[0] == c.crowdTier[1]) {
      c.homeCrowdShare = 50;
      c.supportBalanced = 1;
    } else if (c.crowdTier[1] < c.crowdTier[0]) {
      c.homeCrowdShare = 80;
      c.homeSupportLarger = 1;
    } else {
      c.homeCrowdShare = 20;
    }
  } else {
    // Away from the finals the home side dominates, less so when both teams share a zone.
    // Friendlies take this path too.
    c.homeCrowdShare = c.zone[0] == c.zone[1] ? 70 : 95;
  }
}

// Has to run after AiAUDIO_setupteams. Only the listed fields change; decider, important, the
// crowd share and the like keep the values worked out before.
void AiAUDIO_readtournamentdebug() {
  if (kTournamentDebug.Get() == 0) return;
  AiAudioTournamentContext& c = g_aiAudioContext;
  struct Key {
    const Tunable<int32_t>* key;
    int32_t* field;
  } keys[] = {
      {&kDebugGameMode, &c.gameMode},
      {&kDebugMatchType, &c.matchType},
      {&kDebugCupType, &c.cupType},
      {&kDebugMatchLeg, &c.leg},
      {&kDebugLeagueTeams, &c.leagueTeams},
      {&kDebugLeagueGames, &c.leagueGames},
      {&kDebugHomeGame, &c.currentGame[0]},
      {&kDebugAwayGame, &c.currentGame[1]},
      {&kDebugPreviousHomeScore, &c.previousScores[0]},
      {&kDebugPreviousAwayScore, &c.previousScores[1]},
      {&kDebugAggregateHomeScore, &c.aggregateScores[0]},
      {&kDebugAggregateAwayScore, &c.aggregateScores[1]},
  };
  for (const Key& k : keys)
    if (k.key->Exists()) *k.field = k.key->Get();
}

void AiAUDIO_setupmatch() { AiAUDIO_setupteams(); }
