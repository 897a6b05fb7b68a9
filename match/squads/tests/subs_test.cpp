// Substitutions and removals from play: swaps, the queue and its allowance, carrying out at a
// stoppage, and taking sent-off players out of a team.
#include "match/players/body_links.h"
#include "match/squads/subs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "match/ball/ball.h"
#include "match/determinism/command_stream.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/analysis/stats.h"
#include "match/players/players.h"
#include "match/tests/match_fixture.h"

namespace {

// Sheet of a side: ids 1000 x side + i; 11 starters (slot i, the first a goalkeeper), the rest on the bench.
void SetUpSheet(int side, int count) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
  for (int i = 0; i < count; ++i) {
    TeamSheetPlayer& e = sheet->players[i];
    e.playerId = 1000 * side + i;
    e.slot = i < 11 ? i : POSITION_SUB1;
    e.preferredPosition = i < 11 ? i : 10 + i % 20;
    std::memset(e.matchAttributes, 50, sizeof e.matchAttributes);
  }
  sheet->playerCount = count;
  for (int k = 0; k < 5; ++k) sheet->kickTakers[k] = 1000 * side + 9;
  sheet->captain = 1000 * side + 5;
  TEAM_setupFromSheet(side, 11);
}

// A substitution command executed as a peer's frame; true when the stream took it.
bool SubstitutionCommand(int32_t team, int32_t in, int32_t out) {
  uint8_t frame[15] = {CMD_TEAM_MANAGEMENT_SUBSTITUTION, 12, 0};
  const int32_t words[3] = {team, in, out};
  std::memcpy(frame + 3, words, sizeof words);
  const int refused = AICMD_getStats().refused;
  return AICMD_executeFrame(frame, 1, sizeof frame) == static_cast<int32_t>(sizeof frame) &&
         AICMD_getStats().refused == refused;
}

int g_events6 = 0;
int32_t g_last6[3];
void OnSub(int32_t, void* payload) {
  ++g_events6;
  std::memcpy(g_last6, payload, sizeof g_last6);
}

class Subs : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    MATCH_linkBodies(false);
    MATCHEVENT_clearAll();
    g_events6 = 0;
    MATCHEVENT_register(MEV_SUBSTITUTION_MADE, 12, OnSub);
    g_aiEngine.practiceMode = 0;
    g_aiEngine.online = 0;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    SetUpSheet(0, 20);
    SetUpSheet(1, 20);
    STATS_clearMatch();  // the allowance counts what the log holds
    SUBS_reset();
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    AI_destroyTeams();
  }
  static TeamSheetPlayer* Entry(int side, int id) { return TEAMSHEET_get(side)->FindPlayerById(id); }
};

TEST_F(Subs, SwapOnThePitchUsesNoAllowance) {
  EXPECT_TRUE(SUBS_make(0, 3, 7));
  EXPECT_EQ(Entry(0, 3)->slot, 7);
  EXPECT_EQ(Entry(0, 7)->slot, 3);
  EXPECT_EQ(TEAM_findPlayerById(0, 3)->role, 7);
  EXPECT_EQ(TEAM_findPlayerById(0, 7)->role, 3);
  EXPECT_EQ(SUBS_getRemaining(0), 3);
  EXPECT_FALSE(SUBS_isPending());
}

TEST_F(Subs, QueuedUntilStoppageAndCancelRestores) {
  ASSERT_TRUE(SUBS_make(0, 15, 4));  // bench first, pitch second: 4 goes off
  EXPECT_EQ(SUBS_getRemaining(0), 2);
  EXPECT_TRUE(SUBS_isPending());
  ASSERT_NE(SUBS_findQueued(0, 4), nullptr);
  EXPECT_EQ(SUBS_findQueued(0, 4)->in, 15);
  EXPECT_EQ(Entry(0, 4)->substitutionPending, 1);
  EXPECT_EQ(Entry(0, 15)->substituted, 1);
  EXPECT_NE(TEAM_findPlayerById(0, 4), nullptr);  // still on until the stoppage
  EXPECT_FALSE(SUBS_make(0, 16, 4));             // already queued to go off

  SUBS_cancel(0, 4);
  EXPECT_EQ(SUBS_getRemaining(0), 3);
  EXPECT_FALSE(SUBS_isPending());
  EXPECT_EQ(Entry(0, 4)->substitutionPending, 0);
  EXPECT_EQ(Entry(0, 15)->substituted, 0);
  EXPECT_EQ(SUBS_findQueued(0, 4), nullptr);
}

TEST_F(Subs, AppliedAtStoppageOnlineToo) {
  g_aiEngine.online = 1;
  ASSERT_TRUE(SUBS_make(1, 1004, 1015));
  EXPECT_TRUE(SUBS_applyPending());
  EXPECT_FALSE(SUBS_isPending());
  AiPlayer* p = TEAM_getPlayer(1, 4);
  EXPECT_EQ(p->playerId, 1015);
  EXPECT_EQ(Entry(1, 1015)->slot, 4);
  EXPECT_EQ(Entry(1, 1004)->slot, POSITION_SUB1);
  EXPECT_EQ(g_events6, 1);
  EXPECT_EQ(g_last6[0], 1);
  EXPECT_EQ(g_last6[1], 1004);
  EXPECT_EQ(g_last6[2], 1015);
}

TEST_F(Subs, KickTakerWhoWentOffIsReplaced) {
  ASSERT_TRUE(SUBS_make(0, 9, 17));
  SUBS_applyPending();
  const int32_t taker = TEAMSHEET_get(0)->kickTakers[0];
  EXPECT_NE(taker, 9);
  EXPECT_NE(taker, 17);
  EXPECT_GE(taker, 1);
  EXPECT_LE(taker, 10);
}

TEST_F(Subs, AllowanceIsCheckedForEveryRequestIncludingPeers) {
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(SUBS_make(0, 1 + k, 11 + k));
  EXPECT_EQ(SUBS_getRemaining(0), 0);
  EXPECT_FALSE(SUBS_make(0, 5, 15));
  // The same request arriving as a command from the other machine: words team, incoming, outgoing.
  EXPECT_TRUE(SubstitutionCommand(0, 15, 5));  // the stream takes it; the allowance refuses it
  EXPECT_EQ(SUBS_findQueued(0, 5), nullptr);
  EXPECT_EQ(SUBS_getRemaining(0), 0);
  // A player not in the squad is refused.
  EXPECT_FALSE(SUBS_make(1, 1003, 777));
  // A swap still costs nothing.
  EXPECT_TRUE(SUBS_make(0, 6, 7));
}

TEST_F(Subs, OnlyANamedSubstituteComesOnAndOnlyOnce) {
  // Allowance to spare, so that only who comes on can refuse a request.
  matchtest::ScopedTunables keys{{"PARTY_TRICKS/PARTY_MODE", 1}, {"PARTY_TRICKS/CUSTOM_SUBS_HOME", 10}};
  SUBS_reset();
  ASSERT_TRUE(SUBS_make(0, 4, 15));
  ASSERT_TRUE(SUBS_make(0, 5, 16));
  SUBS_applyPending();  // 4 and 5 are off, 15 and 16 on
  ASSERT_TRUE(SUBS_make(0, 6, 17));  // queued: 17 waits to come on
  Entry(0, 18)->slot = POSITION_SUB2;  // the bench holds seven: 11 to 17
  Entry(0, 14)->offPitch = 1;
  const struct {
    int32_t out, in;
    const char* why;
  } cases[] = {
      {7, 17, "already queued to come on"},
      {7, 4, "taken off earlier"},
      {7, 18, "not in the match squad"},
      {7, 14, "sent off"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(SUBS_make(0, c.out, c.in)) << c.why;
    EXPECT_FALSE(SUBS_make(0, c.in, c.out)) << c.why;  // either order
    EXPECT_EQ(SUBS_findQueued(0, c.out), nullptr) << c.why;
  }
  EXPECT_EQ(SUBS_getRemaining(0), 7);
  SUBS_cancel(0, 6);
  EXPECT_TRUE(SUBS_make(0, 7, 17));  // the cancelled one may come on for somebody else
}

TEST_F(Subs, ACommandQueuesTheSubstitutionItNames) {
  ASSERT_TRUE(SubstitutionCommand(1, 1012, 1004));
  EXPECT_NE(SUBS_findQueued(1, 1004), nullptr);
  EXPECT_EQ(SUBS_getRemaining(1), 2);
}

TEST_F(Subs, FullQueueRefusesAndKeepsEarlierRequests) {
  matchtest::ScopedTunables keys{{"PARTY_TRICKS/PARTY_MODE", 1},
                                 {"PARTY_TRICKS/CUSTOM_SUBS_HOME", 20},
                                 {"PARTY_TRICKS/CUSTOM_SUBS_AWAY", 20}};
  SetUpSheet(0, 25);
  SetUpSheet(1, 25);
  // A bench of fourteen, so that ten substitutes a side can be named.
  for (int side = 0; side < 2; ++side)
    for (int i = 11; i < 25; ++i) TEAMSHEET_get(side)->players[i].slot = POSITION_SUB1;
  SUBS_reset();
  int queued = 0;
  for (int side = 0; side < 2; ++side)
    for (int i = 1; i < 11 && queued < SUBS_QUEUE_SLOTS; ++i, ++queued)
      ASSERT_TRUE(SUBS_make(side, 1000 * side + i, 1000 * side + 10 + i));
  ASSERT_EQ(queued, SUBS_QUEUE_SLOTS);
  // Both sides used all ten outfielders; a goalkeeper change is the twenty-first.
  const int32_t before = SUBS_getRemaining(1);
  EXPECT_FALSE(SUBS_make(1, 1000, 1024));
  EXPECT_EQ(SUBS_getRemaining(1), before);
  ASSERT_NE(SUBS_findQueued(0, 1), nullptr);
  EXPECT_EQ(SUBS_findQueued(0, 1)->in, 11);
}

TEST_F(Subs, AllowanceFromSettingsIsClamped) {
  struct Case {
    int home, away, wantHome, wantAway;
  } cases[] = {{5, 0, 5, 0}, {-4, 999, 0, SUBS_QUEUE_SLOTS}, {20, 21, 20, 20}};
  for (const Case& c : cases) {
    matchtest::ScopedTunables keys{{"PARTY_TRICKS/PARTY_MODE", 1},
                                   {"PARTY_TRICKS/CUSTOM_SUBS_HOME", c.home},
                                   {"PARTY_TRICKS/CUSTOM_SUBS_AWAY", c.away}};
    SUBS_reset();
    EXPECT_EQ(SUBS_getRemaining(0), c.wantHome) << c.home;
    EXPECT_EQ(SUBS_getRemaining(1), c.wantAway) << c.away;
  }
  // A match played again keeps its substitution log: what it logged is used up.
  STATS_clearMatch();
  for (int i = 0; i < 2; ++i) STATS_recordSubstitution(0, 20 + i, 2 + i, 600);
  for (int i = 0; i < 5; ++i) STATS_recordSubstitution(1, 30 + i, 2 + i, 600);
  SUBS_reset();
  EXPECT_EQ(SUBS_getRemaining(0), 1);
  EXPECT_EQ(SUBS_getRemaining(1), 0);
  STATS_clearMatch();
  SUBS_reset();
}

TEST_F(Subs, RemovalMovesThePlayerLastAndStopsAtSeven) {
  ASSERT_TRUE(SUBS_make(0, 4, 14));
  TEAMSHEET_get(1)->players[2].markingTarget = 4;
  ASSERT_TRUE(TEAM_removePlayer(0, 4));
  AiTeam* t = TEAM_get(0);
  EXPECT_EQ(t->playerCount, 10);
  EXPECT_EQ(t->players[10]->playerId, 4);
  EXPECT_EQ(t->players[4]->playerId, 5);
  EXPECT_EQ(t->players[4]->index, 4);
  // A player kept by his code (as the hashed work areas keep him) is still found after the shift.
  for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
    EXPECT_EQ(TEAM_getPlayer(0, i), t->players[i]) << i;
    EXPECT_EQ(PLAYER_byCode(PLAYER_code(t->players[i])), t->players[i]) << i;
  }
  EXPECT_TRUE(TEAM_hasLeftPitch(0, 4));
  EXPECT_EQ(Entry(0, 4)->offPitch, 1);
  EXPECT_EQ(SUBS_findQueued(0, 4), nullptr);       // its queued substitution is cancelled
  EXPECT_EQ(TEAMSHEET_get(1)->players[2].markingTarget, 0);
  EXPECT_FALSE(TEAM_removePlayer(0, 4));           // already gone
  for (int id : {5, 6, 7}) EXPECT_TRUE(TEAM_removePlayer(0, id));
  EXPECT_EQ(t->playerCount, 7);
  EXPECT_FALSE(TEAM_removePlayer(0, 8));  // 7 -> 6 is refused
  EXPECT_EQ(t->playerCount, 7);
  EXPECT_FALSE(TEAM_hasLeftPitch(0, 8));
}

TEST_F(Subs, GoalkeeperRemovalChangesNothing) {
  AiTeam* t = TEAM_get(1);
  EXPECT_FALSE(TEAM_removePlayer(1, 1000));
  EXPECT_EQ(t->playerCount, 11);
  EXPECT_EQ(t->players[10]->playerId, 1010);
  EXPECT_FALSE(TEAM_hasLeftPitch(1, 1010));
}

TEST_F(Subs, SentOffPlayersLeaveAtPeriodStart) {
  Entry(0, 3)->offPitch = 1;
  Entry(1, 1008)->offPitch = 1;
  TEAMSHEET_get(0)->captain = 3;
  TEAM_removeSentOffPlayers();
  EXPECT_EQ(TEAM_get(0)->playerCount, 10);
  EXPECT_EQ(TEAM_get(1)->playerCount, 10);
  EXPECT_TRUE(TEAM_hasLeftPitch(0, 3));
  EXPECT_NE(TEAMSHEET_get(0)->captain, 3);
}

TEST_F(Subs, PreMatchRequestIsSilentAndAtOnce) {
  SUBS_makePreMatch(0, 2, 12);
  EXPECT_EQ(TEAM_getPlayer(0, 2)->playerId, 12);
  EXPECT_EQ(Entry(0, 2)->substituted, 0);
  EXPECT_EQ(g_events6, 0);
  EXPECT_EQ(SUBS_getRemaining(0), 3);
}

}  // namespace
