/*
 * Fills team sheets for a match from the game database's squad records. The data provider does the
 * set-up and calls back into one shared host object, which draws random numbers and creates sheet
 * entries itself and passes tournament, party and profile questions to an optional second host.
 * The shared host remembers which sheet is being filled, so entries created during a team set-up
 * land there. Once the provider returns, header fields are copied, the line-up is rebuilt and
 * values that depend on the final slots follow.
 */
#include "match/squads/game_data.h"

#include <cstring>

#include "match/determinism/random.h"
#include "match/squads/team_sheet.h"

namespace {

// Not owned: nothing here deletes it, so the installer keeps the object alive until it installs
// null or another host.
DB::MatchSetupHost* g_competition = nullptr;

// The provider's host: the match answers the random draws and the sheet entries, the competition side
// (when installed) everything about tournaments, parties, profiles and online play.
class MatchHost final : public DB::MatchSetupHost {
 public:
  TeamSheet* sheet = nullptr;  // the sheet being filled

  int32_t Random() override { return SIMRAND_get(); }
  // Drops the entry when no sheet is being filled or the index is out of range, so a squad larger
  // than SHEET_PLAYERS cannot write past the players array.
  void CreateEntry(int32_t side, int32_t index, int32_t playerId) override {
    if (sheet && index >= 0 && index < SHEET_PLAYERS) sheet->players[index].Load(index, side, playerId);
  }
  int32_t SheetCapacity() const override { return SHEET_PLAYERS; }
  void AutoSelectLineup(int32_t team, int32_t benchSize) override { LINEUP_autoSelect(team, benchSize); }

  int32_t GameMode() override { return g_competition ? g_competition->GameMode() : 0; }
  bool TournamentRunning() override { return g_competition && g_competition->TournamentRunning(); }
  int32_t TournamentRegion() override { return g_competition ? g_competition->TournamentRegion() : 0; }
  int32_t TournamentStage() override { return g_competition ? g_competition->TournamentStage() : 0; }
  int32_t StageStatus(int32_t team, int32_t k) override {
    return g_competition ? g_competition->StageStatus(team, k) : 0;
  }
  bool NextMatchFriendly() override { return g_competition && g_competition->NextMatchFriendly(); }
  bool PartySetUp() override { return g_competition && g_competition->PartySetUp(); }
  bool OnlineConnected() override { return g_competition && g_competition->OnlineConnected(); }
  int32_t ProfileTeam() override { return g_competition ? g_competition->ProfileTeam() : 0; }
  bool ProfileFlagClear() override { return g_competition && g_competition->ProfileFlagClear(); }
  void RandomTeams(int32_t* home, int32_t* away) override {
    if (g_competition) g_competition->RandomTeams(home, away);
  }
  bool LoadPlayerStats(int32_t playerId, DB::CompetitionPlayerStats* out) override {
    return g_competition && g_competition->LoadPlayerStats(playerId, out);
  }
};

MatchHost& host() {
  static MatchHost h;
  return h;
}

// The host is compared on each call, so the match's own host is put back before use if another was
// set in between.
DB::MatchDataProvider& provider() {
  DB::MatchDataProvider& p = *DB::GetMatchDataProvider();
  if (p.Host() != &host()) p.SetHost(&host());
  return p;
}

}  // namespace

GameDataInterface& GameDataInterface::Get() {
  static GameDataInterface data;
  return data;
}

void GAMEDATA_setCompetitionHost(DB::MatchSetupHost* competition) { g_competition = competition; }

void GameDataInterface::PrepareTeams(int32_t* homeTeam, int32_t* awayTeam) {
  provider().PrepareMatch(homeTeam, awayTeam);
}

void GameDataInterface::FillTeamSheet(TeamSheet* sheet, int32_t team, int32_t side) {
  if (!sheet || (side != 0 && side != 1)) return;
  MatchHost& h = host();
  // The previous target is put back after the set-up, so a fill started inside another one does
  // not lose the outer fill's sheet.
  TeamSheet* const outer = h.sheet;
  h.sheet = sheet;
  DB::SquadTeamData data;
  provider().SetUpTeamSheet(&data, team, side);
  h.sheet = outer;

  sheet->playerCount = data.playerCount;
  sheet->injuredCount = data.injuredCount;
  sheet->suspendedCount = data.suspendedCount;
  sheet->shortSquad = data.shortOfPlayers;
  // Without full set-up the identity, rating and chemistry fields keep what the sheet already
  // held.
  if (full_) {
    sheet->assetId = data.assetId;
    sheet->leagueId = data.leagueId;
    sheet->longName = data.name.c_str();
    sheet->shortName = data.shortName.c_str();
    sheet->speechCountry = data.speechCountry;
    sheet->bannerFlag = data.genericBanner;
    sheet->rowTeamId = data.rowTeamId;
    sheet->globeId = data.globeId;
    sheet->ballType = data.ballType;
    sheet->ratingHalf = data.ratingHalf;
    sheet->chemistry = data.chemistry;
  }
  std::memcpy(sheet->kickTakers, data.takers, sizeof data.takers);
  sheet->kickTakers[4] = 0;
  // A captain who is not among the sheet's entries is replaced by a picked player, so the entries
  // have to exist by now.
  sheet->captain = sheet->IndexOfPlayer(data.captain) >= 0 ? data.captain : TEAMSHEET_pickPlayer(side, POSITION_SUB1, false);
  sheet->formationId = data.formation;

  // The rebuild reads formationId and can change slots and entry order, so the formation is set
  // before it and the started flags are taken after it.
  LINEUP_rebuildForMatch(side);
  TEAMSHEET_validateCaptain(side);
  TEAMSHEET_validateKickTakers(side);
  for (int32_t i = 0; i < sheet->Count(); ++i)
    sheet->players[i].started = sheet->players[i].slot < POSITION_SUB1 ? 1 : 0;

  sheet->mentality = data.mentality;
  sheet->defenceTactic = data.defenceTactic;
  sheet->attackTactic = data.attackTactic;
  sheet->zeroWord = 0;
  // index starts at 7 as the mark for no switch: an id that still has 7 after the mapping is
  // skipped. The others set both the current and the saved switch.
  for (int32_t id : data.tacticIds) {
    int32_t index = 7, value = 0;
    TeamSheet::MapTacticId(id, &index, &value);
    if (index == 7) continue;
    sheet->tacticSwitches[index] = value;
    sheet->savedTacticSwitches[index] = value;
  }
  sheet->userSide = 0;
  sheet->competitionWordA = 0;
  sheet->competitionCounter = 0;
  std::memset(sheet->wordsAfterChemistry, 0, sizeof sheet->wordsAfterChemistry);
  sheet->transfersIn = data.transfersIn;
  sheet->wordAfterTransfers = 0;
  sheet->earlierLegGoals = 0;
}

namespace {
// The star bits of the sheet's flag word (finisher, long shot, header, passer) come from the player row's
// star abilities, which the squad's makers give to a chosen few. The attributes cannot carry them: the
// clinical-finisher byte is the constant 75 on every sheet.
constexpr int32_t kStarFinisher = 0x2, kStarLongShot = 0x4, kStarHeader = 0x40, kStarPasser = 0x10;
// Together 0x56, the mask FillSheetPlayer clears so that the entry's other flag bits survive.
// Finisher and header alone give 0x2 | 0x40 = 0x42.
constexpr int32_t kStarBits = kStarFinisher | kStarLongShot | kStarHeader | kStarPasser;
int32_t starBits(uint8_t abilities) {
  return ((abilities & DB::kStarAbilityFinisher) ? kStarFinisher : 0) |
         ((abilities & DB::kStarAbilityLongShot) ? kStarLongShot : 0) |
         ((abilities & DB::kStarAbilityHeader) ? kStarHeader : 0) |
         ((abilities & DB::kStarAbilityPasser) ? kStarPasser : 0);
}
}  // namespace

// Writes to the sheet being filled when there is one, otherwise to the side's own sheet. If the
// provider returns false the entry stays as it was, since the first write comes after that check.
void GameDataInterface::FillSheetPlayer(int32_t index, int32_t side, int32_t playerId) {
  TeamSheet* sheet = host().sheet ? host().sheet : TEAMSHEET_get(side);
  if (!sheet || index < 0 || index >= SHEET_PLAYERS) return;
  DB::SquadPlayerData d;
  if (!provider().SetUpPlayer(index, side, playerId, &d)) return;
  TeamSheetPlayer& e = sheet->players[index];
  e.playerId = d.playerId;
  e.side = d.side;
  e.slot = d.slot;
  e.preferredPosition = d.preferredPosition;
  e.morale = d.morale;
  e.fatigue = d.fatigue;
  std::memset(e.thirdCounters, 0, sizeof e.thirdCounters);
  e.yellowCard = 0;
  e.secondYellow = 0;
  e.suspended = 0;
  e.injured = 0;
  e.injuryKind = 0;
  e.carriedBooking = 0;
  e.transferDone = d.transferDone;
  e.jerseyNumber = d.jerseyNumber;
  e.assetId = d.assetId;
  e.name = d.name.c_str();
  e.fullName = d.fullName.c_str();
  e.surname = d.surname.c_str();
  e.face = d.face.c_str();
  e.originalName = d.originalName;
  e.leftFooted = d.leftFooted;
  e.noStarHead = d.disableStarHead;
  e.superstar = d.superstar;
  std::memcpy(e.accessoryColor, d.accessoryColor, sizeof e.accessoryColor);
  std::memcpy(e.accessoryId, d.accessoryId, sizeof e.accessoryId);
  e.legType = d.legType;
  e.shoeColor = d.shoeColor;
  e.sleeveLength = d.sleeveLength;
  e.weight = d.weight;
  e.height = d.height;
  e.age = d.age;
  e.faceType = d.faceType;
  e.hairType = d.hairType;
  e.lowMedHairType = d.lowMedHairType;
  e.hairColor = d.hairColor;
  e.facialHairStyle = d.facialHairStyle;
  e.bodySize = d.bodySize;
  std::memcpy(e.baseAttributes, d.attributes, sizeof e.baseAttributes);
  std::memcpy(e.matchAttributes, e.baseAttributes, sizeof e.matchAttributes);
  e.flags = (e.flags & ~kStarBits) | starBits(d.starAbilities);
  if (full_) e.ComputeStyle();
  e.goals = d.goals;
  e.celebration = d.celebration;
  // Only competition records carry injury, suspension and a booking forward; for others the zeros
  // set above stand, so the resets have to come first. A suspension also sets the first third
  // counter to 1.
  if (d.fromCompetition) {
    e.competitionGoals = d.competitionGoals;
    e.injuryKind = d.injuryType;
    e.injured = d.injured;
    e.suspended = d.suspended;
    if (d.suspended) e.thirdCounters[0] = 1;
    e.carriedBooking = d.yellowCard;
  }
}

void GameDataInterface::PickReferee(int32_t homeTeam, int32_t awayTeam) {
  provider().FinishMatchSetUp(homeTeam, awayTeam);
}

void GameDataInterface::StoreTeamResult(int32_t) {}
void GameDataInterface::StorePlayerResult(int32_t, int32_t) {}
void GameDataInterface::CommitResults() {}

// False without a competition host. A running tournament counts only when its next match is a
// friendly, while a party counts by itself.
bool GameDataInterface::NeutralMomentum() const {
  return g_competition &&
         ((g_competition->TournamentRunning() && g_competition->NextMatchFriendly()) || g_competition->PartySetUp());
}
