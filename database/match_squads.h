// The match squads: before every match the match engine asks the database, through one provider object,
// to fill its two team sheets from the game database (squads in line-up order, team names, league,
// globe, set-piece takers, formation, tactics, and per player the attributes, appearance, names and
// condition), to choose the stadium, lighting and referee, and to report the bench size and the match
// category. After a match the front end rates each player's form from his match statistics.
//
// The team sheets belong to the match engine, which sits above the database: the provider fills plain
// records (SquadTeamData, SquadPlayerData) and reaches the sheets, the engine's random generator, the
// line-up selection and the competition side through a MatchSetupHost that the match side implements.
// Game thread only.
#pragma once

#include <cstdint>

#include "database/query.h"
#include "database/text.h"

namespace DB {

constexpr int32_t kSquadAttributes = 37;
// Every stadium query that finds no single row answers this capacity.
constexpr int32_t kDefaultStadiumCapacity = 25897;

// The bits of a player row's "starabilities": the few players the match rules treat as stars.
constexpr uint8_t kStarAbilityFinisher = 0x1, kStarAbilityLongShot = 0x2, kStarAbilityHeader = 0x4,
                  kStarAbilityPasser = 0x8;
constexpr uint8_t kStarAbilityAll = 0xF;

// One squad member as read for the match.
struct SquadPlayerData {
  int32_t playerId = 0;
  int32_t side = 0;
  int32_t slot = 33;  // line-up position code
  int32_t preferredPosition = 0;
  int32_t morale = 0;
  int32_t fatigue = 0;
  int32_t transferDone = 0;
  int32_t jerseyNumber = 0;
  int32_t assetId = 0;
  Text name, fullName, surname, face;
  uint8_t originalName = 0, leftFooted = 0, disableStarHead = 0, superstar = 0;
  int32_t accessoryColor[5] = {};
  int32_t accessoryId[5] = {};
  int32_t legType = 0, shoeColor = 0, sleeveLength = 0, weight = 0, height = 0, age = 0, faceType = 0,
          hairType = 0, lowMedHairType = 0, hairColor = 0, facialHairStyle = 0, bodySize = 0;
  int8_t attributes[kSquadAttributes] = {};  // clamped to 0..100
  uint8_t starAbilities = 0;  // kStarAbility* bits of the player row's "starabilities"
  int32_t goals = 0;
  int32_t celebration = 0;
  // Filled from the competition record in a tournament match only.
  bool fromCompetition = false;
  int32_t competitionGoals = 0;
  int32_t injuryType = 0;
  uint8_t injured = 0;
  uint8_t suspended = 0;
  uint8_t yellowCard = 0;
};

// One team's sheet header as read for the match.
struct SquadTeamData {
  int32_t teamId = 0;
  int32_t leagueId = 0;
  int32_t assetId = 0;
  int32_t globeId = 0;
  Text name, shortName;
  int32_t playerCount = 0;
  int32_t injuredCount = 0;
  int32_t suspendedCount = 0;
  uint8_t shortOfPlayers = 0;
  int32_t speechCountry = 0;
  int32_t rowTeamId = 0;
  int32_t genericBanner = 0;
  int32_t ballType = 0;
  int32_t ratingHalf = 0;
  int32_t chemistry = 0;
  int32_t captain = 0;  // the "captain" column; the sheet checks it against its squad
  int32_t takers[4] = {};  // left corner, right corner, free kick, penalty
  int32_t formation = 0;
  int32_t mentality = 0;
  int32_t defenceTactic = 0;
  int32_t attackTactic = 0;
  // "attacktactic1".."4", "defensetactic1", "defensetactic2": the sheet maps each to a tactic switch.
  int32_t tacticIds[6] = {};
  int32_t transfersIn = 0;
};

// What the competition side keeps of a player in a tournament.
struct CompetitionPlayerStats {
  int32_t fatigue = 0;
  int32_t injuryType = 0;
  int32_t goals = 0;
  int32_t appearances = 0;
  int32_t suspended = 0;
  int32_t yellowCards = 0;
};

// The values a match set-up leaves for the match engine and its presentation.
struct MatchSetupValues {
  int32_t benchSize = 7;
  int32_t category = 2;
  int32_t ballType = 0;
  int32_t adboardId = 0;
  int32_t stadiumId = -1;
  int32_t capacity = kDefaultStadiumCapacity;
  uint8_t smallStadium = 0;
  uint8_t homeStadium = 0;
  Text stadiumName;
  int32_t refereeId = -1;
  int32_t refereeHeadId = 0;
  Text refereeName;
  int32_t stageStatus[2][3] = {};  // per side: third, second and first stage status
  uint8_t final = 0;
  uint8_t profileFlag = 0;
  int32_t restartWords[2] = {0, 1};
  uint8_t tournamentFriendly = 0;
  uint8_t flagsOn[2] = {1, 1};
  uint8_t flagOff = 0;
  uint8_t career = 0;
};

// The match side of a set-up. Everything but Random and CreateEntry has a neutral answer: no
// tournament, party or online game, friendly mode.
class MatchSetupHost {
 public:
  virtual ~MatchSetupHost() = default;
  // The match's random generator (0..65535).
  virtual int32_t Random() = 0;
  // The sheet of side creates its entry index for the player; it fills it through SetUpPlayer.
  virtual void CreateEntry(int32_t side, int32_t index, int32_t playerId) = 0;
  // How many entries a sheet holds.
  virtual int32_t SheetCapacity() const { return 50; }
  // The squad screens' automatic selection of a team's stored line-up for the bench size.
  virtual void AutoSelectLineup(int32_t team, int32_t benchSize) { (void)team, (void)benchSize; }

  // 0 friendly, 1 tournament, 6 party.
  virtual int32_t GameMode() { return 0; }
  virtual bool TournamentRunning() { return false; }
  virtual int32_t TournamentRegion() { return 0; }
  virtual int32_t TournamentStage() { return 0; }
  // Status k (0 third, 1 second, 2 first) of a team's tournament stage.
  virtual int32_t StageStatus(int32_t team, int32_t k) { return (void)team, (void)k, 0; }
  virtual bool NextMatchFriendly() { return false; }
  virtual bool PartySetUp() { return false; }
  virtual bool OnlineConnected() { return false; }
  virtual int32_t ProfileTeam() { return 0; }
  virtual bool ProfileFlagClear() { return false; }
  virtual void RandomTeams(int32_t* home, int32_t* away) { (void)home, (void)away; }
  virtual bool LoadPlayerStats(int32_t playerId, CompetitionPlayerStats* out) { return (void)playerId, (void)out, false; }
};

class MatchDataProvider {
 public:
  // The host stays installed for later set-ups; null removes it (the set-up then does nothing).
  void SetHost(MatchSetupHost* host) { host_ = host; }
  MatchSetupHost* Host() const { return host_; }

  // The order of one match's set-up: PrepareMatch, SetUpTeamSheet for side 0 (SetUpPlayer for each
  // entry the sheet creates), SetUpTeamSheet for side 1, FinishMatchSetUp. The soak tests may replace
  // the two ids.
  void PrepareMatch(int32_t* homeTeam, int32_t* awayTeam);
  // Fills out for the team; answers false without a host or an open game database (out is then the
  // empty team with the short-of-players flag).
  bool SetUpTeamSheet(SquadTeamData* out, int32_t team, int32_t side);
  // Reads row index of the squad being set up; false (out untouched) outside the squad.
  bool SetUpPlayer(int32_t index, int32_t side, int32_t playerId, SquadPlayerData* out);
  // Picks the referee and stores the competition values; answers the profile flag.
  bool FinishMatchSetUp(int32_t homeTeam, int32_t awayTeam);
  // Nothing to do when the match set-up is released or reset.
  void ReleaseMatch() {}
  void ResetMatch() {}

  const MatchSetupValues& Values() const { return values_; }

 private:
  MatchSetupHost* host_ = nullptr;
  ResultSetHandle squad_;  // held while a sheet's entries are filled
  int32_t squadSide_ = -1;
  int32_t leagueId_[2] = {};
  int32_t globeId_[2] = {};
  MatchSetupValues values_;
};

// The one provider (created on the first call).
MatchDataProvider* GetMatchDataProvider();
// 7, or 12 for the finals zone.
int32_t GetBenchSize();
// 0, 1 or 2 from the tournament stages, the party, or the teams' league levels.
int32_t GetMatchCategory(int32_t homeTeam, int32_t awayTeam);

// A player's match, as the form rating reads it.
struct FormStats {
  int32_t slot = 33;           // line-up slot; 0 the goalkeeper
  bool started = false;
  int32_t minutes = 0;
  int32_t stat[13] = {};       // stat1..stat13 (stat[0] is stat1)
  int32_t sheetFlag = 0;       // the side's sheet flag word
  int32_t halfSeconds = 360;   // half length of the match in seconds
};
// 0.5 .. 5.0. The level lists "PLAYER/PLAYER_FORM_" and "PLAYER/GOALIE_FORM_" must increase strictly
// from a positive first element; a list that does not is refused (read as absent, with an alert).
float GetPlayerFormRating(const FormStats& stats);
// The form score before it is turned into a level (at least 1).
int32_t GetPlayerFormScore(const FormStats& stats);

}  // namespace DB
