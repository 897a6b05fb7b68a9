// The crowd's reactions to match events, heard through the sound events module: the pitch sounds, the
// partisan crowd by the side it favours, the delays between the parts of a reaction, the cooldowns and
// what the crowd remembers from one event to the next.
#include <cstring>

#include "audio/game/director.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/tests/audio_fixture.h"
#include "audio/game/tournament_context.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace audiotest {
namespace {

using namespace Aems;

class CrowdTest : public AudioTest {
 protected:
  static constexpr int32_t kRoles[11] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 29, 31};

  void SetUp() override {
    AudioTest::SetUp();
    Audio::Init();
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.restartTeam = 2;
    g_aiEngine.stepTicks = 1;
    g_aiEngine.clock.periodLength = 2700;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchTick = 1000;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = g_ballSim.prevHolder = nullptr;
    g_playPhase = PlayPhaseRecord{};
    g_matchStats = MatchStats{};
    for (int p = 0; p < 2; ++p) g_matchPeriods[p].minutes = 45;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
      for (int i = 0; i < 11; ++i) {
        sheet->players[i].playerId = 100 * (side + 1) + i;
        sheet->players[i].slot = kRoles[i];
      }
      sheet->playerCount = 11;
      sheet->userSide = 0;
      for (int32_t& s : sheet->stats) s = 0;
      TEAM_setupFromSheet(side, 11);
    }
    TEAM_setSide(0, 0);
    TEAM_setSide(1, 1);
    // Home players in their own half, away players in theirs; team 0 attacks towards +z.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) Place(t, i, -1000.0f + 200.0f * i, (t == 0 ? -1.0f : 1.0f) * (2400.0f - 200.0f * i));
    g_aiAudioContext = AiAudioTournamentContext{};
    g_aiAudioContext.homeCrowdShare = 70;  // the crowd is for the home side
    g_aiAudio = AiAudioContext{};
    SfxManager& m = SfxManager::Get();
    m.ResetMatch();
    m.reactions = CrowdReactions{};
    m.shotTimer = 0;
    m.loopsStarted = 1;
    ASSERT_NO_FATAL_FAILURE(Record());
  }
  void TearDown() override {
    StopAllLoops();
    for (int type = 0; type < LOOP_SLOTS; ++type) StopLoop(type);
    AI_destroyTeams();
    for (MatchPeriod& p : g_matchPeriods) p = MatchPeriod{};
    g_aiAudioContext = AiAudioTournamentContext{};
    g_aiEngine.gameState = 0;
    AudioTest::TearDown();
  }

  static AiPlayer* P(int team, int index) { return TEAM_getPlayer(team, index); }
  static void Place(int team, int index, float x, float z) { P(team, index)->actor->position = {x, 0.0f, z}; }
  static void Score(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }
  static void SecondHalfMinute(int minute) {
    g_aiEngine.clock.currentPeriod = 1;
    g_aiEngine.clock.periodSeconds = (minute - 45) * 60;
  }
  static void Event(MatchEventId id, void* payload) { OnMatchEvent(id, payload); }
  // The sounds queued for later: {frames, sound id, first argument}.
  static std::vector<std::vector<int32_t>> Queued() {
    std::vector<std::vector<int32_t>> out;
    for (const SfxManager::Delayed& d : SfxManager::Get().delayed)
      if (d.id) out.push_back({d.countdown, d.id, d.args[0]});
    return out;
  }
  static void Cool() {
    SfxManager& m = SfxManager::Get();
    m.ohCooldown = m.applauseCooldown = 0;
  }
  void Flush() {
    for (int i = 0; i < 200; ++i) SfxManager::Get().Frame();
    Cool();
    seen_.clear();
  }
};

TEST_F(CrowdTest, AnOhWaitsForPlayAndItsCooldown) {
  Event(MEV_GOAL_KICK_NEAR_MISS, nullptr);
  Event(MEV_GOAL_KICK_NEAR_MISS, nullptr);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 1);
  EXPECT_EQ(Last(SI_Crowdevt_Oh_Short), (std::vector<int32_t>{1, 2}));
  Cool();
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  Event(MEV_GOAL_KICK_NEAR_MISS, nullptr);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 1);
  EXPECT_EQ(SfxManager::Get().ohCooldown, 0);
}

TEST_F(CrowdTest, Event175ChangesNothing) {
  SfxManager& m = SfxManager::Get();
  m.reactions.lastFoulKind = 3;
  m.shotTimer = 9;
  const CrowdReactions before = m.reactions;
  int32_t on = 1;
  Event(MEV_HIGHLIGHT_REEL, &on);
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(std::memcmp(&before, &m.reactions, sizeof before), 0);
  EXPECT_EQ(m.shotTimer, 9);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(CrowdTest, ANearMissByWhomAndHowClose) {
  SfxManager& m = SfxManager::Get();
  m.shotMissedDistance = 1;
  NearMissPayload n{P(0, 9), 2, 2};
  Event(MEV_NEAR_MISS, &n);
  EXPECT_EQ(m.shotMissedDistance, 3) << "the least distance is 3";
  EXPECT_EQ(Last(SI_Crowdevt_Oh_Short), (std::vector<int32_t>{2, 2}));
  EXPECT_TRUE(Queued().empty()) << "inside the least distance: no applause after";
  Cool();
  n.wide = n.high = 4;
  Event(MEV_NEAR_MISS, &n);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 2);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{50, 22, 1}}));
  Flush();
  n.wide = n.high = 9;
  Event(MEV_NEAR_MISS, &n);
  EXPECT_EQ(Last(SI_Crowdevt_Applause), (std::vector<int32_t>{1}));
  // The other side: just wide of the post is jeered lightly; from inside the box, loudly.
  Flush();
  NearMissPayload away{P(1, 9), 5, 1};
  Event(MEV_NEAR_MISS, &away);
  EXPECT_EQ(Last(SI_Crowdevt_jeers), (std::vector<int32_t>{1}));
  Place(1, 9, 0.0f, -2400.0f);
  away.wide = 40;
  Event(MEV_NEAR_MISS, &away);
  EXPECT_EQ(Last(SI_Crowdevt_jeers), (std::vector<int32_t>{2}));
}

TEST_F(CrowdTest, TheContactResultByLevel) {
  FoulRecord f{};
  f.victim = P(0, 5);
  f.reaction = 0;
  Event(MEV_CONTACT_RESULT, &f);
  EXPECT_TRUE(seen_.empty());
  f.reaction = 1;
  Event(MEV_CONTACT_RESULT, &f);
  EXPECT_EQ(Last(SI_Crowdevt_Oh_Short), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(SfxManager::Get().reactions.cardFlag, 0);
  f.reaction = 3;
  Event(MEV_CONTACT_RESULT, &f);
  EXPECT_EQ(Last(SI_Crowdevt_jeers), (std::vector<int32_t>{2}));
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{25, 22, 1}}));
  EXPECT_EQ(SfxManager::Get().reactions.cardFlag, 1);
  // The other side's player: anger, then boos.
  Flush();
  f.victim = P(1, 5);
  Event(MEV_CONTACT_RESULT, &f);
  EXPECT_EQ(Count(SI_crowdevt_angry), 1);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{25, 23, 2}}));
}

TEST_F(CrowdTest, AGoalForTheCrowdOrAgainstIt) {
  struct Case {
    int32_t share;
    uint8_t home, own;
    bool loop;  // the crowd's home-goal loop starts
    std::vector<std::vector<int32_t>> queued;
  };
  const Case cases[] = {
      {20, 0, 0, true, {}},                          // an away goal for an away crowd
      {50, 0, 0, true, {}},                          // a neutral crowd cheers every goal
      {70, 0, 0, false, {{25, 21, 2}, {50, 30, 0}}}, // against the crowd: oh, a cheer in the away end, anger
      {70, 0, 1, false, {{25, 30, 0}, {50, 23, 2}}}, // a home player's own goal: oh, anger, boos
      {70, 1, 1, false, {{25, 26, 2}, {50, 22, 2}}}, // an away player's own goal: cheers, jeers, applause
  };
  for (const Case& k : cases) {
    StopLoop(LOOP_HOME_GOAL);
    for (SfxManager::Delayed& d : SfxManager::Get().delayed) d = SfxManager::Delayed{};
    Cool();
    seen_.clear();
    g_aiAudioContext.homeCrowdShare = k.share;
    GoalRecord g{};
    g.scorerIsHome = k.home;
    g.ownGoal = k.own;
    Event(MEV_GOAL, &g);
    EXPECT_EQ(Count(SI_Crowdevt_HomeGoal), k.loop ? 1 : 0) << k.share << " " << int(k.home) << int(k.own);
    EXPECT_EQ(Queued(), k.queued) << k.share << " " << int(k.home) << int(k.own);
  }
  // Level late on: the loud loop.
  StopLoop(LOOP_HOME_GOAL);
  g_aiAudioContext.homeCrowdShare = 70;
  Score(1, 1);
  SecondHalfMinute(80);
  GoalRecord g{};
  g.scorerIsHome = 1;
  Event(MEV_GOAL, &g);
  EXPECT_EQ(Last(SI_Crowdevt_HomeGoal), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Last(SI_Crowdevt_HomeGoal_BEGIN), (std::vector<int32_t>{2}));
  EXPECT_EQ(SfxManager::Get().homeGoalFlag, 1);
  // The commentary's first audible line then takes the flag instead of ducking.
  Event(MEV_COMMENTARY_AUDIBLE, nullptr);
  EXPECT_EQ(Count(SI_ducker_BEGIN), 0);
  Event(MEV_COMMENTARY_AUDIBLE, nullptr);
  EXPECT_EQ(Count(SI_ducker_BEGIN), 1);
}

TEST_F(CrowdTest, ChangesOfPossessionAreSpaced) {
  SfxManager& m = SfxManager::Get();
  Place(1, 9, 0.0f, -1500.0f);  // an away forward in his attacking third
  MatchEventRecord r{};
  r.player = P(1, 9);
  r.side = 1;
  r.zoneFlags = 0x1000;
  Event(MEV_POSSESSION_CHANGED, &r);
  Cool();
  g_aiEngine.matchTick += 20;
  Event(MEV_POSSESSION_CHANGED, &r);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 1);
  Cool();
  g_aiEngine.matchTick += 1;
  Event(MEV_POSSESSION_CHANGED, &r);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 2);
  EXPECT_EQ(m.reactions.lastReactionTick, g_aiEngine.matchTick);
  // Nothing while a goalkeeper holds the ball, nor without the in-play bit.
  Cool();
  g_aiEngine.matchTick += 100;
  g_ballSim.holder = P(0, 0);
  Event(MEV_POSSESSION_CHANGED, &r);
  g_ballSim.holder = nullptr;
  r.zoneFlags = 0x400;
  Event(MEV_POSSESSION_CHANGED, &r);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 2);
}

TEST_F(CrowdTest, AStrikeIsHeardWhereItIsStruck) {
  SfxManager& m = SfxManager::Get();
  MatchEventRecord r{};
  r.player = P(0, 3);  // a home midfielder in his own third
  r.flags = 0x1;
  r.value = 70;
  r.position = P(0, 3)->actor->position;
  Event(MEV_BALL_STRUCK, &r);
  ASSERT_EQ(Count(SI_sfx_kick), 1);
  const std::vector<int32_t> kick = Last(SI_sfx_kick);
  ASSERT_EQ(kick.size(), 3u);
  int32_t distance = 0, angle = 0;
  Audio::ListenerPanDistance(&r.position.x, &distance, &angle);
  EXPECT_EQ(kick[0], angle);
  EXPECT_EQ(kick[2], 70);
  EXPECT_EQ(m.reactionWindow, 180);
  EXPECT_EQ(m.reactions.striker, P(0, 3));
  EXPECT_EQ(m.reactions.keeperKick, 0);
  // A restart touch (bits 8 and 9) makes no sound; a header is heard with its ball speed.
  r.flags = 0x102;
  Event(MEV_BALL_STRUCK, &r);
  EXPECT_EQ(Count(SI_sfx_pass), 0);
  r.flags = 0x8;
  Event(MEV_BALL_STRUCK, &r);
  EXPECT_EQ(Count(SI_sfx_head), 1);
  EXPECT_EQ(Last(SI_sfx_head)[2], 50);
  // A shot near goal: the crowd's shot swell a quarter second later, unless a stoppage asked for none.
  Place(0, 9, 0.0f, 2000.0f);
  r.player = P(0, 9);
  r.flags = 0x4;
  Event(MEV_BALL_STRUCK, &r);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{12, 34, 2}}));
  Flush();
  Event(MEV_CORNER_READY, nullptr);
  EXPECT_EQ(m.reactions.noShot, 1);
  Event(MEV_BALL_STRUCK, &r);
  EXPECT_EQ(m.reactions.noShot, 0);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{50, 12, Queued()[0][2]}})) << "only the referee's whistle";
}

TEST_F(CrowdTest, TheKeepersHandling) {
  SfxManager& m = SfxManager::Get();
  MatchEventRecord r{};
  r.player = P(0, 0);
  r.flags = 2;  // a catch
  r.value = 1;
  r.speed = 12.5f;
  Event(MEV_KEEPER_SAVE, &r);
  EXPECT_EQ(Count(SI_sfx_catch), 1);
  EXPECT_EQ(Last(SI_sfx_catch)[2], 12);
  EXPECT_EQ(Last(SI_Crowdevt_Oh_Short), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(m.shotTimer, 200) << "the favoured keeper";
  // Again while the timer runs: the crowd's relief follows.
  Cool();
  r.flags = 0;
  Event(MEV_KEEPER_SAVE, &r);
  EXPECT_EQ(Count(SI_sfx_punch), 1);
  EXPECT_EQ(Last(SI_sfx_punch)[2], 50);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{25, 21, 2}, {50, 22, 2}}));
  // The other side's keeper: oh and applause, and no timer of the crowd's.
  Flush();
  m.shotTimer = 0;
  r.player = P(1, 0);
  r.flags = 13;  // beyond the handling kinds: no sound
  Event(MEV_KEEPER_SAVE, &r);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 1);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{50, 22, 1}}));
  EXPECT_EQ(m.shotTimer, 0);
  EXPECT_EQ(Count(SI_sfx_trap) + Count(SI_sfx_punch) + Count(SI_sfx_catch), 0);
}

TEST_F(CrowdTest, AStarsFoulIsRememberedUntilTheOffenderGoesOff) {
  SfxManager& m = SfxManager::Get();
  TEAMSHEET_get(0)->players[9].styleRating = 80;  // the home star
  FoulRecord f{};
  f.offender = P(1, 4);
  f.victim = P(0, 9);
  Event(MEV_POSSIBLE_FOUL, &f);
  EXPECT_EQ(m.reactions.chanceWord, P(0, 9));
  f.reaction = 3;
  Event(MEV_CONTACT_RESULT, &f);
  Flush();
  FoulDecisionPayload d{};
  d.code = 1;
  d.offendingSide = 1;
  Event(MEV_FOUL_DECISION, &d);
  EXPECT_EQ(Count(SI_crowdevt_angry), 1);
  EXPECT_EQ(Count(SI_sfx_whistle), 1);
  EXPECT_EQ(m.reactions.chasePlayer, P(1, 4));
  EXPECT_EQ(m.reactions.chaseId, P(1, 4)->playerId);
  EXPECT_EQ(m.reactions.noShot, 1);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{50, 30, 0}, {75, 23, 2}}));
  Flush();
  SubstitutionPayload s{1, P(1, 4)->playerId, 999, 0};
  Event(MEV_SUBSTITUTION_MADE, &s);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{75, 23, 2}, {100, 26, 2}, {125, 23, 2}}));
  EXPECT_EQ(m.reactions.chaseId, 0);
  EXPECT_EQ(m.reactions.chasePlayer, nullptr);
  // A home substitution is applauded.
  Flush();
  SubstitutionPayload home{0, P(0, 3)->playerId, 998, 0};
  Event(MEV_SUBSTITUTION_MADE, &home);
  EXPECT_EQ(Last(SI_Crowdevt_Applause), (std::vector<int32_t>{1}));
}

TEST_F(CrowdTest, TheLeadingSidePassingItAroundLateOn) {
  SfxManager& m = SfxManager::Get();
  Score(2, 0);
  SecondHalfMinute(80);
  g_playPhase.chainCount = 3;
  MatchEventRecord r{};
  r.player = P(0, 4);  // in his own half
  r.side = 0;
  r.flags = 0x2;
  Event(MEV_LOW_BALL_TOUCH, &r);
  EXPECT_EQ(Count(SI_sfx_trap), 1);
  EXPECT_EQ(Count(SI_Crowdevt_Cheer), 1);
  EXPECT_EQ(m.reactions.olePending, 1);
  EXPECT_EQ(m.reactions.lastPassCount, 3);
  Event(MEV_LOW_BALL_TOUCH, &r);
  EXPECT_EQ(Count(SI_Crowdevt_Cheer), 1) << "no new pass";
  g_playPhase.chainCount = 4;
  Event(MEV_LOW_BALL_TOUCH, &r);
  EXPECT_EQ(Count(SI_Crowdevt_Cheer), 2);
  // A touch that is not a pass ends the run.
  r.flags = 0;
  Event(MEV_LOW_BALL_TOUCH, &r);
  EXPECT_EQ(m.reactions.olePending, 0);
  EXPECT_EQ(m.reactions.lastPassCount, 0);
  // Only one goal up: nothing.
  Score(1, 0);
  r.flags = 0x2;
  g_playPhase.chainCount = 3;
  Event(MEV_LOW_BALL_TOUCH, &r);
  EXPECT_EQ(Count(SI_Crowdevt_Cheer), 2);
}

TEST_F(CrowdTest, PeriodsStartAndEndAndTheApplauseTimers) {
  SfxManager& m = SfxManager::Get();
  m.loopsStarted = 0;
  m.paused = 1;
  PeriodStartPayload start{0, {0, 0, 0}, 0};
  Event(MEV_PERIOD_START, &start);
  EXPECT_EQ(Count(SI_pause_END), 1);
  EXPECT_EQ(m.paused, 0);
  EXPECT_NE(m.loops[LOOP_CROWD_RAM], nullptr) << "the first period starts the crowd's beds";
  EXPECT_EQ(Last(SI_Crowdevt_Applause), (std::vector<int32_t>{2}));
  // The end of a match the home side won: the final whistle, a cheer and applause now and later.
  Cool();
  Score(2, 1);
  PeriodEndPayload end{{0.0f, 0.0f, 0.0f}, 1};
  Event(MEV_PERIOD_ENDING, &end);
  EXPECT_EQ(Last(SI_sfx_whistle).back(), 1);
  EXPECT_EQ(Count(SI_Crowdevt_Cheer), 1);
  EXPECT_EQ(Count(SI_Crowdevt_Applause), 2);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{50, 22, 2}}));
  // A qualifier lost by two at home at half-time: boos.
  Flush();
  g_aiAudioContext.gameMode = 3;
  Score(0, 2);
  end.decided = 0;
  Event(MEV_PERIOD_ENDING, &end);
  EXPECT_EQ(Last(SI_sfx_whistle).back(), 2);
  EXPECT_EQ(Count(SI_Crowdevt_Boos), 1);

  // A home slide tackle waits 180 frames for its applause; a goal kick settles it at once.
  Flush();
  FoulRecord slide{};
  slide.offender = P(0, 2);
  Event(MEV_ORDINARY_TACKLE, &slide);
  EXPECT_EQ(Count(SI_sfx_slide), 1);
  EXPECT_EQ(m.applauseTimers[1], 180);
  EXPECT_EQ(m.reactions.slidePlayer, P(0, 2));
  MatchEventRecord kick{};
  Event(MEV_GOAL_KICK_SIGNALLED, &kick);
  EXPECT_EQ(Last(SI_Crowdevt_Applause), (std::vector<int32_t>{1}));
  EXPECT_EQ(m.applauseTimers[1], 0);
  EXPECT_EQ(m.applausePending[1], 0);
  // A throw-in signalled while the window of a deep clearance runs is remembered for later.
  m.reactionWindow = 10;
  Event(MEV_THROW_IN_SIGNALLED, &kick);
  EXPECT_EQ(m.reactions.pendingApplause, 1);
  m.ResetMatch();
  EXPECT_EQ(m.reactions.pendingApplause, 0);
}

TEST_F(CrowdTest, PresentationStepsAndTheLoopsOfABigMatch) {
  SfxManager& m = SfxManager::Get();
  int32_t step = 48;
  Event(MEV_PRESENTATION_STEP, &step);
  step = 50;
  Event(MEV_PRESENTATION_STEP, &step);
  EXPECT_EQ(Count(SI_NIS_PlayersArgue), 1);
  EXPECT_EQ(Last(SI_NIS_PlayersArgue), (std::vector<int32_t>{0}));
  step = 49;
  Event(MEV_PRESENTATION_STEP, &step);
  EXPECT_EQ(m.loops[LOOP_NIS_ARGUE], nullptr);
  // The final: the crowd loops stop for a scene and come back when it is skipped.
  g_aiAudioContext.finalGame = 1;
  StartLoop(LOOP_CROWD_RAM, 1);
  step = 65;
  Event(MEV_PRESENTATION_STEP, &step);
  EXPECT_EQ(m.loops[LOOP_CROWD_RAM], nullptr);
  EXPECT_EQ(m.reactions.loopRestart, 1);
  Event(MEV_CUTSCENE_SKIPPED, nullptr);
  EXPECT_NE(m.loops[LOOP_CROWD_RAM], nullptr);
  EXPECT_NE(m.loops[LOOP_CROWD_STREAM], nullptr);
  EXPECT_EQ(m.reactions.loopRestart, 0);
  // The foul follow-up after a second yellow against the other side.
  FoulDecisionPayload d{};
  d.code = 3;
  d.offendingSide = 1;
  Event(MEV_FOUL_DECISION, &d);
  EXPECT_EQ(m.reactions.lastFoulKind, 3);
  Flush();
  step = 1;
  Event(MEV_PRESENTATION_STEP, &step);
  EXPECT_EQ(Queued(), (std::vector<std::vector<int32_t>>{{12, 21, 2}, {25, 22, 2}}));
  EXPECT_EQ(m.reactions.lastFoulKind, 0);
  EXPECT_EQ(m.reactions.againstOther, 0);
}

}  // namespace
}  // namespace audiotest
