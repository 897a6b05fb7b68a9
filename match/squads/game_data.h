// The match side's view of the game database during a match set-up: the game-data interface that the
// team sheets call, over the database's match data provider. It turns the provider's plain squad
// records into sheet entries and answers the provider's questions about the match (its random
// generator, the sheets, the line-up selection). The competition, party and online questions have
// neutral answers until those subsystems install their own (SetCompetitionHost).
#pragma once

#include <cstdint>

#include "database/match_squads.h"

struct TeamSheet;

class GameDataInterface {
 public:
  static GameDataInterface& Get();

  // Before the sheets are filled; the ids may be replaced (soak tests).
  void PrepareTeams(int32_t* homeTeam, int32_t* awayTeam);
  void FillTeamSheet(TeamSheet* sheet, int32_t team, int32_t side);
  void FillSheetPlayer(int32_t index, int32_t side, int32_t playerId);
  void PickReferee(int32_t homeTeam, int32_t awayTeam);

  // The results the statistics store after a match, in this order: each side's team result (its
  // outcome word on the sheet), each entry's player result (minutes played), then the commit. The
  // database keeps no results yet, so each does nothing.
  void StoreTeamResult(int32_t side);
  void StorePlayerResult(int32_t side, int32_t sheetIndex);
  void CommitResults();
  // A friendly of a running tournament or a party game: both sides' momentum stays neutral.
  bool NeutralMomentum() const;

  // Whether a set-up fills the header and computes styles ("full" modes); on by default.
  void SetFullSetUp(bool full) { full_ = full; }
  bool FullSetUp() const { return full_; }

 private:
  bool full_ = true;
};

// Installs the answers of the competition side (tournament, party, profile, online, the game mode);
// null returns to the neutral answers. The host's Random and CreateEntry are not used: the match
// answers those itself.
void GAMEDATA_setCompetitionHost(DB::MatchSetupHost* host);
