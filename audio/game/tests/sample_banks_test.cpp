// The generated sample sounds as the game plays them: the real archives of the game folder, the
// shell's file loads, the sound library on the fake device.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "audio/game/chants.h"
#include "audio/game/excitement.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/tests/audio_fixture.h"
#include "audio/game/tournament_context.h"
#include "audio/lib/snd_internal.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"

namespace audiotest {
namespace {

using namespace Aems;

class SampleBanksTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(ZEVO_SAMPLE_ROOT), 0);
    Audio::SetFiles(nullptr);
    Mirelin::Instance().SetInt("LOADING_MUSIC_LOOPS", 2);
    Audio::Init();
    g_aiAudioContext = AiAudioTournamentContext{};
    g_aiAudioContext.crowdBank[0] = 5;
    g_aiAudioContext.crowdBank[1] = 11;
    g_aiAudioContext.homeCrowdShare = 70;
  }
  void TearDown() override {
    Audio::LeaveMatch();
    AudioTest::TearDown();
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
  }
  int Voices() const {
    int n = 0;
    for (int i = 0; i < snd::state().voiceCount; ++i) n += snd::state().voices[i].inUse == 1;
    return n;
  }
  // Mixes ms of output in 20 ms steps (the patch tick runs every 20 ms); the loudest sample.
  int Run(int ms) {
    int loudest = 0;
    std::vector<int16_t> out(size_t(882) * 2);
    for (int t = 0; t < ms; t += 20) {
      SND_service();
      SND_lock();
      snd::mixer_render(out.data(), 882);
      SND_unlock();
      for (int16_t v : out) loudest = std::max(loudest, std::abs(int(v)));
      THREAD_sleep(1);
    }
    return loudest;
  }
  std::string cwd_;
};

TEST_F(SampleBanksTest, AMatchLoadsItsBanksPlaysThemAndUnloadsThemAll) {
  SfxManager& m = SfxManager::Get();
  Audio::StartLoadingMusic();
  EXPECT_TRUE(m.BankLoaded(BANK_LOADING_MUSIC));
  EXPECT_GT(Run(200), 100) << "the loading loop";
  m.SetupMatch(1, 2, 1, 2);
  Audio::StopLoadingMusic();
  for (int type : {BANK_BACK_END, BANK_CROWD_LOOPS, BANK_REACTIONS, BANK_ELEMENTS_HOME, BANK_ELEMENTS_AWAY,
                   BANK_TRANSITION, BANK_CALLS_HOME, BANK_CALLS_AWAY, BANK_PITCH})
    EXPECT_TRUE(m.BankLoaded(type)) << type;
  EXPECT_FALSE(m.BankLoaded(BANK_PRACTICE));
  Run(100);

  // Pitch sounds, the crowd's reactions, calls and elements each start a voice and are heard.
  struct Case {
    int id;
    int32_t a, b, c;
  } cases[] = {{0, 16384, 50, 90}, {12, 16384, 100, 2}, {21, 2, 0, 0}, {20, 100, 0, 1}, {19, 1, 1, 0}, {6, 40000, 20, 30}};
  for (const Case& k : cases) {
    Run(2000);  // the previous sound ends
    const int before = Voices();
    EXPECT_GE(PlaySfx(k.id, k.a, k.b, k.c), 0) << k.id;
    const int loudest = Run(60);
    EXPECT_GT(Voices(), before) << k.id;
    EXPECT_GT(loudest, 200) << k.id;
  }

  // The match's first frame starts the crowd's beds: the RAM loop and two streamed layers.
  g_aiEngine.gameState = 9;
  m.Frame();
  EXPECT_NE(m.loops[LOOP_CROWD_RAM], nullptr);
  EXPECT_NE(m.loops[LOOP_CROWD_STREAM], nullptr);
  Run(400);
  int streaming = 0;
  for (int i = 0; i < 2; ++i) {
    SND_PLAYERINFO info{};
    ASSERT_EQ(SND_streamplayerinfo(i, &info), 0);
    streaming += info.active;
  }
  EXPECT_EQ(streaming, 2);
  EXPECT_GT(Run(400), 100);
  g_aiEngine.gameState = 0;

  UnloadMatch();
  EXPECT_EQ(SND_modulecount(), 0);
  EXPECT_EQ(Run(100), 0);
}


// The chants and the excitement envelopes of the game folder, read back by the game's own readers: every
// record names a recording of the chant archive, every sample team has its own chants in each list it
// sings from, and a chant is heard through the stream it is queued on.
TEST_F(SampleBanksTest, TheChantsAndTheEnvelopesReadBackAndAreSung) {
  Audio::Chants& c = Audio::Chants::Get();
  ASSERT_GT(c.Records().size(), 100u);
  for (const Audio::ChantRecord& r : c.Records()) {
    char path[Audio::kPathSize];
    ASSERT_TRUE(Audio::MemberPath("chants.big", (std::string(r.name) + ".asf").c_str(), path, sizeof path));
    EXPECT_TRUE(Audio::Files().Exists(path)) << r.name;
  }
  for (int side = 0; side < 2; ++side) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    sheet->playerCount = 0;
  }
  for (int32_t home = 1; home <= 6; ++home) {
    const int32_t away = home % 6 + 1;
    c.SortRecords(home, away, home, away, 78, 78);
    for (int side = 0; side < 2; ++side)
      for (int list : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18})
        EXPECT_GT(c.Count(side, list), 0) << "team " << (side ? away : home) << " list " << list;
  }
  Audio::Excitement& e = Audio::Excitement::Get();
  e.Load();
  EXPECT_EQ(e.slotCount, 9);
  EXPECT_EQ(e.slots[0].eventId, 81);

  // The first kick-off of a match between sheets of different leagues: the away crowd's song.
  Mirelin::Instance().SetInt("CHANTS_AWAY_VOLUME", 100);
  Audio::Chants::SetupMatch(1, 2, 1, 2, 78, 79);
  Audio::Chants::SetVolume(100, 0);
  PeriodStartPayload start{};
  MATCHEVENT_fire(MEV_PERIOD_START, &start);
  EXPECT_GT(Run(1500), 200);
  Audio::Chants::EndMatch();
}

}  // namespace
}  // namespace audiotest
