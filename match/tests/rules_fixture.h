// Two teams of players on a real pitch, the recording engine hooks, and a log of the match events the
// rules fire, for the rules and statistics tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "match/players/body_links.h"
#include "match/tests/engine_fixture.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/rules/officials.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/tests/match_fixture.h"

namespace rulestest {

inline std::vector<int32_t>& Fired() {
  static std::vector<int32_t> ids;
  return ids;
}

inline bool WasFired(int32_t id) { return std::count(Fired().begin(), Fired().end(), id) > 0; }

// A sheet of count starters (ids 1000 x side + i, slot i; slot 0 the goalkeeper) put on the pitch.
inline void SetUpTeam(int side, int count) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  *sheet = TeamSheet{};  // nothing of another test's sheet (a forfeit, an earlier leg) stays
  for (int i = 0; i < count; ++i) {
    TeamSheetPlayer& e = sheet->players[i];
    e.playerId = 1000 * side + i;
    e.slot = i;
    e.started = 1;
    e.height = 180;
    std::memset(e.matchAttributes, 50, sizeof e.matchAttributes);
  }
  sheet->playerCount = count;
  matchtest::ClearSheetResults(side);
  std::memset(sheet->kickTakers, 0, sizeof sheet->kickTakers);
  sheet->shootoutCount = 0;
  TEAM_setupFromSheet(side, count);
}

inline AiPlayer* Player(int team, int index) { return TEAM_getPlayer(team, index); }

inline void Place(int team, int index, float x, float z) {
  const Vec3 at{x, 0.0f, z};
  AiPlayer::PlaceAt(Player(team, index), &at);
}

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    aidouble::Reset();
    MATCH_linkBodies(false);
    MATCHEVENT_clearAll();
    Fired().clear();
    for (int id = 0; id < MATCHEVENT_IDS; ++id)
      MATCHEVENT_register(static_cast<MatchEventId>(id), 0, [](int32_t id, void*) { Fired().push_back(id); });
    g_aiEngine = AiEngineState{};
    g_aiEngine.clock.currentPeriod = 0;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = g_ballSim.kicker = g_ballSim.lastToucher = nullptr;
    g_ballSim.lastTeamToucher[0] = g_ballSim.lastTeamToucher[1] = nullptr;
    g_ballSim.ballFlags = 0;
    g_ballSim.kickKind = 0;
    for (auto& t : g_ballSim.ring.eventTick) t = -1;
    g_rules = RulesState{};
    RULES_clearShootout();
    STATS_clearMatch();
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    SetUpTeam(0, 11);
    SetUpTeam(1, 11);
    TEAM_setSide(0, 0);  // team 0 defends the -z end
    TEAM_setSide(1, 1);
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) Place(t, i, 100.0f * i - 500.0f, t == 0 ? -200.0f : 200.0f);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
  }
  void TearDown() override {
    AI_destroyTeams();
    MATCHEVENT_clearAll();
  }
};

}  // namespace rulestest
