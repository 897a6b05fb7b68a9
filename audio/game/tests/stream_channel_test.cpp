#include "audio/game/stream_channel.h"
#include "audio/game/tests/audio_fixture.h"

namespace audiotest {
namespace {

TEST_F(AudioTest, AChannelNeverCreatedAnswersAsClosed) {
  Audio::StreamChannel c;
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.GetPosition(), -1);
  EXPECT_EQ(c.GetEnd(), -1);
  EXPECT_TRUE(c.IsIdle());
  c.SetVolume(100, 0);
  c.Stop();
  c.Pause(0);
  c.Resume(0);
  EXPECT_FALSE(c.Queue("data\\audio\\song01.sng", 0));
}

TEST_F(AudioTest, AStreamStartsSilentTakesAtMost127AndResumesAtItsLevel) {
  Audio::Init();
  Audio::StreamChannel c;
  ASSERT_TRUE(c.Create("Test Stream", 5, 75, 0x28000, 0));
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(c.GetVolume(), 0);
  c.SetVolume(200, 0);
  EXPECT_EQ(c.GetVolume(), 1000);  // no voice plays: the library answers the level times 1000
  c.SetVolume(90, 0);
  c.Pause(0);
  EXPECT_EQ(c.GetVolume(), 0);
  c.Resume(0);
  EXPECT_EQ(c.GetVolume(), 709);  // 90 / 127 of full, as the library answers without a voice
  c.SetVolume(127, 0);
  c.Pause(0);
  c.Resume(0);
  EXPECT_EQ(c.GetVolume(), 1000);
  // A path that does not fit its buffer is refused, never cut.
  EXPECT_FALSE(c.Queue(std::string(2000, 'a').c_str(), 0));
  c.Close();
  EXPECT_FALSE(c.IsOpen());
}

}  // namespace
}  // namespace audiotest
