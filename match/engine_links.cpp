#include "match/engine_links.h"


#include "match/ball.h"
#include "match/command_stream.h"
#include "match/engine.h"
#include "match/engine_state.h"
#include "match/event_bus.h"
#include "match/formation.h"
#include "match/lineup.h"
#include "match/match_facts.h"
#include "match/momentum.h"
#include "match/officials.h"
#include "match/players.h"
#include "match/restart.h"
#include "match/rules.h"
#include "match/situation.h"
#include "match/stats.h"
#include "match/subs.h"

namespace {


// A situation being played sets each team's substitutions left.
bool situationAllowance(int32_t allowance[2]) {
  if (!SituationMode::GetActive()) return false;
  allowance[0] = g_situationRecord.subsLeft[0];
  allowance[1] = g_situationRecord.subsLeft[1];
  return true;
}

}  // namespace

void MATCH_installHooks() {
  LINEUP_install();
  LineupPassHooks lineup{};
  lineup.lineupChanged = SituationMode::AssignFutureInjuries;
  lineup.formationSlots = FORMATION_lineupSlots;
  lineup.setTeamFormation = FORMATION_setTeamFormation;
  LINEUP_setPassHooks(&lineup);
  SubsHooks subs{};
  subs.situationAllowance = situationAllowance;
  SUBS_setHooks(&subs);
  PlayerHooks player{};
  player.formationPlace = FORMATION_playerPlace;
  PLAYER_setHooks(&player);
  MATCHEVENT_setEngineRegistrars(PLAYPHASE_register, LINESMEN_registerHandlers, RULES_registerHandlers);

  StatsHooks stats{};
  stats.momentumCue = Momentum::OnCue;
  STATS_setHooks(&stats);

  BallHooks ball = BALL_getHooks();
  PLAYERS_fillBallHooks(&ball);
  STATS_fillBallHooks(&ball);
  MATCHFACTS_fillBallHooks(&ball);
  BALL_setHooks(&ball);

  AicmdHooks commands{};
  PLAYERS_fillCommandHooks(&commands);
  SUBS_fillCommandHooks(&commands);
  AICMD_setHooks(&commands);
}
