/*
 * Checks the rules the sound effect manager puts between a request from the game and an item
 * posted to the sound module. The fixture starts the audio, records what reaches the module and
 * resets the manager; tests then request sounds, step Frame by hand and compare the recorded
 * counts and arguments. Cooldowns, delayed sounds and the crowd's intensity all advance in Frame,
 * so a test that needs time to pass must call it. Bank tests ask ChooseBank for a file name and
 * need no bank to be loaded.
 */
#include "audio/game/excitement.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/tests/audio_fixture.h"
#include "audio/game/tournament_context.h"
#include "match/core/engine_state.h"

namespace audiotest {
namespace {

using namespace Aems;

class SfxTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    Audio::Init();
    // A fatal assertion inside Record returns from Record alone; this wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(Record());
    SfxManager::Get().ResetMatch();
    g_aiAudioContext = AiAudioTournamentContext{};
    g_aiEngine.gameState = 9;
  }
  void TearDown() override {
    // The manager is a singleton, so loops are stopped while the audio is still up and cannot run
    // on into the next test.
    StopAllLoops();
    for (int type = 0; type < LOOP_SLOTS; ++type) StopLoop(type);
    g_aiEngine.gameState = 0;
    AudioTest::TearDown();
  }
};

TEST_F(SfxTest, ApplauseAndOhWaitForTheirCooldowns) {
  PlaySfx(22, 1);
  PlaySfx(22, 2);
  EXPECT_EQ(Count(SI_Crowdevt_Applause), 1);
  EXPECT_EQ(SfxManager::Get().applauseCooldown, 120);
  for (int i = 0; i < 120; ++i) SfxManager::Get().Frame();
  PlaySfx(22, 1);
  EXPECT_EQ(Count(SI_Crowdevt_Applause), 2);

  // In state 8 the sound is refused and its cooldown stays at 0, so the first request in state 9
  // is heard at once and only the second is held back.
  g_aiEngine.gameState = 8;
  PlaySfx(25, 1, 0);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 0);
  EXPECT_EQ(SfxManager::Get().ohCooldown, 0);
  g_aiEngine.gameState = 9;
  PlaySfx(25, 1, 0);
  PlaySfx(25, 1, 0);
  EXPECT_EQ(Count(SI_Crowdevt_Oh_Short), 1);
  EXPECT_EQ(SfxManager::Get().ohCooldown, 50);
}

// Each frame the crowd beds' intensity is the excitement level in percent, and never 0, which would
// silence the beds.
TEST_F(SfxTest, TheCrowdsIntensityFollowsTheExcitement) {
  Audio::Excitement& excitement = Audio::Excitement::Get();
  const struct {
    float level;
    int32_t intensity;
  } cases[] = {{0.0f, 1}, {0.005f, 1}, {0.2f, 20}, {0.42f, 42}, {0.97f, 97}, {1.0f, 100}};
  // A level of 0.005 is half a percent and is raised to 1. The float nearest 0.42 lies slightly
  // below it, yet the result must be 42 and not 41.
  for (const auto& c : cases) {
    excitement.level = c.level;
    SfxManager::Get().Frame();
    EXPECT_EQ(Last(SI_gCrowdloop_Intensity), (std::vector<int32_t>{c.intensity})) << c.level;
  }
  excitement.level = 0.0f;
}

TEST_F(SfxTest, PlayerCallsAndElementsPlayOnlyForTheirIds) {
  // Call ids run from 0 to 18. The sum takes in item 19 too, so a request slipping past the upper
  // limit would show.
  PlaySfx(20, 600, 1, 19);
  PlaySfx(20, 600, 1, -1);
  int calls = 0;
  for (int c = 0; c <= 19; ++c) calls += Count(SoundItemIndex(SI_playercalls00 + c));
  EXPECT_EQ(calls, 0);
  // The last valid id plays, with its first argument cut from 600 to 500.
  PlaySfx(20, 600, 1, 18);
  EXPECT_EQ(Last(SI_playercalls18), (std::vector<int32_t>{500, 1}));

  g_aiAudioContext.crowdBank[0] = 7;
  g_aiAudioContext.crowdBank[1] = 12;
  PlaySfx(19, 1, 0);
  EXPECT_EQ(Count(SI_elements_NorthAmerica), 1);
  const size_t before = seen_.size();
  // Comparing the size of the whole record catches an item of any kind, not just the region's
  // element.
  PlaySfx(19, 1, 1);
  PlaySfx(19, 1, 5);
  EXPECT_EQ(seen_.size(), before);
  // Both ids load the region's bank "elements_NorthAmerica".
  BankChoice choice;
  SfxManager& m = SfxManager::Get();
  ASSERT_TRUE(m.ChooseBank(BANK_ELEMENTS_AWAY, &choice));
  EXPECT_STREQ(choice.file, "elements_NorthAmerica.abk");
  // The file follows the crowd id, while the name the bank is loaded under stays that of its slot.
  g_aiAudioContext.crowdBank[1] = 6;
  ASSERT_TRUE(m.ChooseBank(BANK_ELEMENTS_AWAY, &choice));
  EXPECT_STREQ(choice.file, "elements_ScandinavianEurope.abk");
  EXPECT_STREQ(choice.name, "elements_away");
}

TEST_F(SfxTest, DelayedSoundsCountFramesAndHoldSixAtMost) {
  SfxManager& m = SfxManager::Get();
  // Delays are turned into frames at 50 a second: 0.1 s gives 5, while 0.01 s is half a frame and
  // takes no slot. An id of 0 marks a free slot.
  PlaySfxDelayed(0.01f, 21, 1);
  EXPECT_EQ(m.delayed[0].id, 0);
  PlaySfxDelayed(0.1f, 0, 1);  // sound 0 is never queued
  EXPECT_EQ(m.delayed[0].id, 0);
  for (int i = 0; i < 7; ++i) PlaySfxDelayed(0.1f, 21, i);
  for (const SfxManager::Delayed& d : m.delayed) EXPECT_EQ(d.countdown, 5);
  EXPECT_EQ(m.delayed[5].args[0], 5);  // the seventh was dropped
  // Four frames bring the countdown from 5 to 1 in silence; the fifth plays all six sounds and
  // frees their slots.
  for (int frame = 0; frame < 4; ++frame) m.Frame();
  EXPECT_EQ(Count(SI_Crowdevt_Cheer), 0);
  m.Frame();
  EXPECT_EQ(Count(SI_Crowdevt_Cheer), 6);
  for (const SfxManager::Delayed& d : m.delayed) EXPECT_EQ(d.id, 0);
}

TEST_F(SfxTest, LoopsPostOnceAndRunTheirFunctionsAroundThem) {
  StartLoop(LOOP_HOME_GOAL, 2, 1);
  // A loop that is already running ignores a second start, so the recorded arguments remain those
  // of the first. The same holds for stopping: only a running loop posts its END.
  StartLoop(LOOP_HOME_GOAL, 1, 0);
  EXPECT_EQ(Count(SI_Crowdevt_HomeGoal), 1);
  EXPECT_EQ(Last(SI_Crowdevt_HomeGoal), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Last(SI_Crowdevt_HomeGoal_BEGIN), (std::vector<int32_t>{2}));
  EXPECT_NE(SfxManager::Get().loops[LOOP_HOME_GOAL], nullptr);
  StopLoop(LOOP_HOME_GOAL);
  EXPECT_EQ(Count(SI_Crowdevt_HomeGoal_END), 1);
  EXPECT_EQ(SfxManager::Get().loops[LOOP_HOME_GOAL], nullptr);
  StopLoop(LOOP_HOME_GOAL);
  EXPECT_EQ(Count(SI_Crowdevt_HomeGoal_END), 1);
  StartLoop(5);  // no such loop
  EXPECT_EQ(SfxManager::Get().loops[5], nullptr);
  // The front end's globe spin is a loop that starts once.
  PlayFrontEndSfx(17);
  PlayFrontEndSfx(17);
  EXPECT_EQ(Count(SI_FE_Globe_BEGIN), 1);
  EXPECT_EQ(Count(SI_globe), 1);
  PlayFrontEndSfx(4);
  PlayFrontEndSfx(21);
  PlayFrontEndSfx(0);
  EXPECT_EQ(Count(SI_confirm), 1);
}

TEST_F(SfxTest, PauseHoldsTheFrameAndFocusRespectsIt) {
  Pause();
  EXPECT_EQ(Count(SI_pause_BEGIN), 1);
  SfxManager& m = SfxManager::Get();
  m.applauseCooldown = 3;
  m.Frame();
  EXPECT_EQ(m.applauseCooldown, 3);
  // Regaining focus does not lift a pause the player asked for; only Resume does. A pause caused
  // by losing focus is lifted by FocusResume.
  FocusResume();
  EXPECT_EQ(Count(SI_pause_END), 0);
  Resume();
  EXPECT_EQ(Count(SI_pause_END), 1);
  FocusPause();
  FocusResume();
  EXPECT_EQ(Count(SI_pause_BEGIN), 2);
  EXPECT_EQ(Count(SI_pause_END), 2);
  m.Frame();
  EXPECT_EQ(m.applauseCooldown, 2);
}

TEST_F(SfxTest, TheCrowdZoneAndStadiumChooseTheCrowdLoops) {
  SfxManager& m = SfxManager::Get();
  Mirelin& t = Mirelin::Instance();
  BankChoice c;
  // A debug value other than 0 replaces the zone, so zone 3 with debug 2 gets the file of zone 2.
  // A final takes the ZV loops without any debug value.
  struct Case {
    int zone;
    int debug;
    uint8_t final;
    const char* file;
  } cases[] = {{1, 0, 0, "crowdloops_Africa.abk"}, {2, 0, 0, "crowdloops_Asia.abk"}, {5, 0, 0, "crowdloops_SA.abk"},
               {3, 0, 0, "crowdloops.abk"},        {3, 0, 1, "crowdloops_ZV.abk"},   {3, 7, 0, "crowdloops_ZV.abk"},
               {3, 2, 0, "crowdloops_Asia.abk"}};
  for (const Case& k : cases) {
    g_aiAudioContext.zone[0] = k.zone;
    g_aiAudioContext.finalGame = k.final;
    t.SetInt("AUDIO_TUNING/CROWD_ZONE_DBG", k.debug);
    ASSERT_TRUE(m.ChooseBank(BANK_CROWD_LOOPS, &c));
    EXPECT_STREQ(c.file, k.file) << k.zone << " " << k.debug;
  }
  t.Remove("AUDIO_TUNING/CROWD_ZONE_DBG");
  g_aiAudioContext = AiAudioTournamentContext{};
  scene().raining = true;
  ASSERT_TRUE(m.ChooseBank(BANK_PITCH, &c));
  EXPECT_STREQ(c.file, "pitch_sfx_wet.abk");
  t.SetInt("STADIUM", 16);
  ASSERT_TRUE(m.ChooseBank(BANK_REACTIONS, &c));
  EXPECT_STREQ(c.file, "crowdreactions_whistles.abk");
  t.SetInt("STADIUM", -1);
  // A type that has no bank answers false.
  EXPECT_FALSE(m.ChooseBank(12, &c));
}

TEST_F(SfxTest, AMissingBankIsReportedAndSkipped) {
  SfxManager& m = SfxManager::Get();
  m.LoadBank(BANK_FRONT_END);
  EXPECT_FALSE(m.BankLoaded(BANK_FRONT_END));
  EXPECT_EQ(SND_modulecount(), 0);
}

}  // namespace
}  // namespace audiotest
