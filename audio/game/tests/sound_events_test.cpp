/*
 * Checks the typed layer through which the game posts events, sets variables and calls functions
 * of the sound module. Arguments are clamped to each item's range before they are sent, and the
 * recorder shows what the module really received. Items used in the wrong way and a module that is
 * not there both give VOKS_ERR_NOTFOUND, while a stale handle is looked up again within the same
 * call.
 */
#include "audio/game/sfx_manager.h"
#include "audio/game/tests/audio_fixture.h"

namespace audiotest {
namespace {

using namespace Aems;

class SoundEventsTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    Audio::Init();
    ASSERT_NO_FATAL_FAILURE(Record());
  }
};

TEST_F(SoundEventsTest, ParametersAreClampedIntoTheModulesRanges) {
  AemsEvent e{};
  ASSERT_GE(Post(&e, SI_sfx_kick, -5, 6000, 150), 0);
  EXPECT_EQ(Last(SI_sfx_kick), (std::vector<int32_t>{0, 500, 100}));
  // Each instance is released before the next Post, which reuses the same event.
  VOKS_releaseinstance(e.instance);
  ASSERT_GE(Post(&e, SI_sfx_head, 70000, 20, 50, 99), 0);
  EXPECT_EQ(Last(SI_sfx_head), (std::vector<int32_t>{0xFFFF, 20, 50, 60}));
  VOKS_releaseinstance(e.instance);
  ASSERT_GE(Post(&e, SI_Crowdevt_Cheer, 7), 0);
  EXPECT_EQ(Last(SI_Crowdevt_Cheer), (std::vector<int32_t>{2}));
  VOKS_releaseinstance(e.instance);
  ASSERT_GE(Post(&e, SI_Crowdevt_HomeGoal, 1, 5), 0);
  EXPECT_EQ(Last(SI_Crowdevt_HomeGoal), (std::vector<int32_t>{1, 1}));
  VOKS_releaseinstance(e.instance);

  // The module tells its listeners of a change only: start each variable from another value.
  SetVariable(SI_gsfx_kick_volume, 100);
  SetVariable(SI_gCrowdloop_Intensity, 5);
  SetVariable(SI_gRain_volume, 100);
  // A value out of range still succeeds: 40000 is cut to 32767 and the result is not negative.
  EXPECT_GE(SetVariable(SI_gsfx_kick_volume, 40000), 0);
  EXPECT_EQ(Last(SI_gsfx_kick_volume), (std::vector<int32_t>{32767}));
  EXPECT_GE(SetVariable(SI_gCrowdloop_Intensity, 150), 0);
  EXPECT_EQ(Last(SI_gCrowdloop_Intensity), (std::vector<int32_t>{100}));
  EXPECT_GE(SetVariable(SI_gRain_volume, -3), 0);
  EXPECT_EQ(Last(SI_gRain_volume), (std::vector<int32_t>{0}));
  EXPECT_GE(Call(SI_Crowdevt_Shot_BEGIN, 9), 0);
  EXPECT_EQ(Last(SI_Crowdevt_Shot_BEGIN), (std::vector<int32_t>{2}));

  // Items the game never uses that way are refused and nothing reaches the module.
  const size_t before = seen_.size();
  EXPECT_EQ(Post(&e, SI_retroscreen), VOKS_ERR_NOTFOUND);
  EXPECT_EQ(SetVariable(SI_gCrowdevt_Shot_volume, 1), VOKS_ERR_NOTFOUND);
  EXPECT_EQ(Call(SI_int_Reaction_BEGIN), VOKS_ERR_NOTFOUND);
  EXPECT_EQ(seen_.size(), before);
}

TEST_F(SoundEventsTest, AnUnresolvedHandleResolvesOnItsFirstUseAndTheRetrySucceeds) {
  ForgetAll();
  EXPECT_EQ(Handle(SI_sfx_kick).word, VOKS_ERR_STALE);
  AemsEvent e{};
  // The post succeeds at its first call although the handle is stale, and the module sees it once,
  // not twice.
  EXPECT_EQ(Post(&e, SI_sfx_kick, 1, 2, 3), 0);
  EXPECT_GE(Handle(SI_sfx_kick).word, 0);
  EXPECT_EQ(Count(SI_sfx_kick), 1);
  VOKS_releaseinstance(e.instance);
}

// Has a fixture of its own because SoundEventsTest starts the audio with the module present.
class NoModuleTest : public AudioTest {};

TEST_F(NoModuleTest, WithoutTheModuleEveryOperationAnswersNotFound) {
  // The archive is emptied before Audio::Init, so there is no module to find.
  files_.members.clear();
  Audio::Init();
  AemsEvent e{};
  EXPECT_EQ(Post(&e, SI_sfx_kick, 1, 2, 3), VOKS_ERR_NOTFOUND);
  EXPECT_EQ(e.instance, nullptr);
  EXPECT_EQ(Call(SI_pause_BEGIN), VOKS_ERR_NOTFOUND);
  EXPECT_EQ(SetVariable(SI_gMaster_volume, 100), VOKS_ERR_NOTFOUND);
  EXPECT_EQ(Aems::PlaySfx(0, 1, 2, 3), VOKS_ERR_NOTFOUND);
}

}  // namespace
}  // namespace audiotest
