#include <cmath>

#include "audio/lib/tests/sound_fixture.h"

namespace {

TEST(SoundMix, SampleConversionRoundsToEvenAndSaturates) {
  const std::pair<float, int> cases[] = {{40000.0f, 32767},  {-40000.0f, -32768}, {1.5f, 2},  {2.5f, 2},
                                         {-1.5f, -2},        {-2.5f, -2},         {0.49f, 0}, {32767.4f, 32767},
                                         {-32768.0f, -32768}, {32766.6f, 32767}};
  for (const auto& c : cases) EXPECT_EQ(snd::snd_tosample(c.first), c.second) << c.first;
  EXPECT_EQ(snd::snd_tosample(std::nanf("")), -32768);
}

TEST_F(SoundTest, ControlTickStretchesAreMultiplesOfSixteenAveraging441) {
  Start();
  std::vector<int> stretches;
  uint32_t ticks = snd::state().controlTicks;
  int run = 0;
  while (stretches.size() < 100) {
    Render(1);
    ++run;
    if (snd::state().controlTicks != ticks) {
      ticks = snd::state().controlTicks;
      stretches.push_back(run);
      run = 0;
    }
  }
  // The first tick runs at the very first frame; the stretches follow it.
  std::vector<int> after(stretches.begin() + 1, stretches.end());
  EXPECT_EQ(after[0], 432);
  EXPECT_EQ(after[1], 448);
  EXPECT_EQ(after[2], 432);
  long sum = 0;
  for (int s : after) {
    EXPECT_EQ(s % 16, 0);
    sum += s;
  }
  EXPECT_NEAR(double(sum) / double(after.size()), 441.0, 0.5);
}

TEST_F(SoundTest, HeadlessRenderOfASyntheticSample) {
  Start();
  int slot = Bank({pcmSample(std::vector<int16_t>(300, 1000))});
  int h = SND_playsample(slot, 0, nullptr);
  ASSERT_GE(h, 0);
  std::vector<int16_t> out = Render(512);
  // Centre pan: both sides at sin 45 degrees (180 of 255); the first 16 frames fade in over 17 steps.
  const float g = 180.0f / 255.0f;
  EXPECT_EQ(out[0], int(std::lround(1000 * g / 17)));
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2 * 15], int(std::lround(1000 * g * 16 / 17)));
  for (int f = 16; f < 300; ++f) {
    ASSERT_EQ(out[2 * f], 706) << f;
    ASSERT_EQ(out[2 * f + 1], 706) << f;
  }
  // The sample ends inside the block: zeros after it, and its voice is free.
  for (int f = 300; f < 512; ++f) ASSERT_EQ(out[2 * f], 0) << f;
  EXPECT_LT(snd::voice_find(h), 0);
}

TEST_F(SoundTest, PanningAndLevel) {
  Start();
  testkit::BankSample left = pcmSample(std::vector<int16_t>(200, 1000));
  left.regions[0].tags.field(12, 0, 1);
  int slot = Bank({left});
  SND_PARAMS p;
  SND_defaultparams(&p);
  p.level = 127;
  ASSERT_GE(SND_playsample(slot, 0, &p), 0);
  std::vector<int16_t> out = Render(100);
  EXPECT_EQ(out[2 * 50], 1000);  // left slot
  EXPECT_EQ(out[2 * 50 + 1], 0);
}

TEST_F(SoundTest, MixerSaturatesInsteadOfWrapping) {
  Start();
  int slot = Bank({pcmSample(std::vector<int16_t>(1000, 32767)), pcmSample(std::vector<int16_t>(1000, -32768))});
  for (int i = 0; i < 3; ++i) ASSERT_GE(SND_playsample(slot, 0, nullptr), 0);
  std::vector<int16_t> out = Render(100);
  EXPECT_EQ(out[2 * 50], 32767);
  EXPECT_EQ(out[2 * 50 + 1], 32767);
  for (int i = 0; i < 6; ++i) ASSERT_GE(SND_playsample(slot, 1, nullptr), 0);
  out = Render(100);
  EXPECT_EQ(out[2 * 50], -32768);
}

TEST_F(SoundTest, HalfRateSampleLastsTwiceAsLong) {
  Start();
  testkit::BankSample s = pcmSample(std::vector<int16_t>(400, 2000));
  s.regions[0].tags.field(132, 22050, 2);  // the later rate field wins
  int slot = Bank({s});
  int h = SND_playsample(slot, 0, nullptr);
  ASSERT_GE(h, 0);
  std::vector<int16_t> out = Render(790);
  EXPECT_GE(snd::voice_find(h), 0);
  EXPECT_NEAR(out[2 * 500], 1412, 2);
  Render(100);
  EXPECT_LT(snd::voice_find(h), 0);
}

TEST_F(SoundTest, SpeedFactorChangesTheLengthNotThePitch) {
  Start();
  // A set-up block of 32 segment bytes: segments of 64 samples, jumps of 32 + 32.
  std::vector<uint8_t> setup = {0, 32, 0, 0, 0x11, 0x3A};
  setup.insert(setup.end(), 32, 32);
  std::vector<int16_t> wave(4410);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(i % 64 < 32 ? 3000 : -3000);
  testkit::BankSample s = pcmSample(wave);
  s.regions[0].tags.data(152, setup);
  int slot = Bank({s});
  struct Case {
    int speed;
    int frames;
  } cases[] = {{4096, 4410}, {8192, 2205}, {2048, 8820}};
  for (const Case& c : cases) {
    SND_PARAMS p;
    SND_defaultparams(&p);
    p.speedFactor = uint16_t(c.speed);
    int h = SND_playsample(slot, 0, &p);
    ASSERT_GE(h, 0);
    int played = 0, crossings = 0, last = 0;
    while (snd::voice_find(h) >= 0 && played < 20000) {
      std::vector<int16_t> out = Render(16);
      for (int f = 0; f < 16; ++f, ++played) {
        int sign = out[2 * f] > 0 ? 1 : out[2 * f] < 0 ? -1 : 0;
        if (played >= 256 && played < 1280 && sign && last && sign != last) ++crossings;
        if (sign) last = sign;
      }
    }
    EXPECT_NEAR(played, c.frames, c.frames / 20 + 64) << "speed " << c.speed;
    // Same wave, same pitch: a sign change every 32 frames.
    EXPECT_NEAR(crossings, 32, 3) << "speed " << c.speed;
  }
}

TEST_F(SoundTest, EnvelopeEndsTheVoiceAndPatchTicksFollowTheControlPeriod) {
  Start();
  static int patchTicks;
  patchTicks = 0;
  snd::mixer_addtick([](void*) { ++patchTicks; }, nullptr);
  // Envelope: 10 control ticks down to 0, then the end.
  testkit::BankSample s = pcmSample(std::vector<int16_t>(44100, 1000), 0, true);
  testkit::BankRegion& r = s.regions[0];
  testkit::TagWriter w;
  w.field(160, 8, 1).field(132, 44100, 2).field(133, 44100, 4).field(134, 0, 4).field(135, 44100, 4).field(9, 1, 1);
  w.field(25, 6, 4).raw({13, 8, 10, 0, 0, 0, 0, 0, 0, 0});  // the pointer skips tag 13's field to the segment
  r.tags = w;
  int slot = Bank({s});
  int h = SND_playsample(slot, 0, nullptr);
  ASSERT_GE(h, 0);
  Render(441 * 5);
  EXPECT_GE(snd::voice_find(h), 0);
  Render(441 * 10);
  EXPECT_LT(snd::voice_find(h), 0);
  // 15 control ticks at a 20 ms control period: a patch tick on every second one.
  EXPECT_NEAR(patchTicks, 7, 1);
}

}  // namespace

namespace {

TEST_F(SoundTest, StereoRegionsTakeTwoVoicesPannedHard) {
  Start();
  testkit::BankSample s = pcmSample(std::vector<int16_t>(300, 1000));
  s.regions[0].tags.field(130, 2, 1);
  s.regions[0].channels.push_back(testkit::pcm16(std::vector<int16_t>(300, -2000)));
  int slot = Bank({s});
  int h = SND_playsample(slot, 0, nullptr);
  ASSERT_GE(h, 0);
  int inUse = 0;
  for (int i = 0; i < snd::state().voiceCount; ++i) inUse += snd::state().voices[i].inUse != 0;
  EXPECT_EQ(inUse, 2);
  std::vector<int16_t> out = Render(100);
  EXPECT_EQ(out[2 * 50], 1000);
  EXPECT_EQ(out[2 * 50 + 1], -2000);
  EXPECT_GE(SND_stopvoice(h), 0);
  for (int i = 0; i < snd::state().voiceCount; ++i) EXPECT_EQ(snd::state().voices[i].inUse, 0);
}

TEST_F(SoundTest, SurroundLayoutsAndTheirSlotOrder) {
  Start();
  SND_lock();
  snd::mixer_setlayout(4, false);
  const uint8_t* t = snd::state().panTable;
  // Front (direction 0) lies halfway between the speakers at 315 and 45 degrees.
  EXPECT_EQ(t[3 * 256 + 0], 180);
  EXPECT_EQ(t[0 * 256 + 0], 180);
  EXPECT_EQ(t[1 * 256 + 0], 0);
  EXPECT_EQ(t[0 * 256 + 32], 255);  // exactly on the speaker at 45 degrees
  snd::mixer_setlayout(5, true);
  EXPECT_EQ(snd::state().outputs, 6);
  EXPECT_EQ(t[0 * 256 + 0], 255);  // the centre speaker
  SND_unlock();
  int slot = Bank({pcmSample(std::vector<int16_t>(300, 1000))});
  ASSERT_GE(SND_playsample(slot, 0, nullptr), 0);
  std::vector<int16_t> out = Render(100);
  // Slots: front left, front right, centre, low frequency, rear left, rear right.
  const int16_t* f = &out[6 * 50];
  EXPECT_EQ(f[2], 1000);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[1], 0);
  EXPECT_EQ(f[3], 0);
  Render(300);  // let it end: a layout is chosen at start, before any voice plays
  SND_lock();
  snd::mixer_setlayout(1, false);
  SND_unlock();
  ASSERT_GE(SND_playsample(slot, 0, nullptr), 0);
  out = Render(100);
  EXPECT_EQ(out[50], int(std::lround(1000 * 127 / 255.0)));  // one speaker at half gain
}

TEST_F(SoundTest, FiltersShapeTheSound) {
  Start();
  std::vector<int16_t> nyquist(4000);
  for (size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = int16_t(i % 2 ? -8000 : 8000);
  testkit::BankSample left = pcmSample(std::vector<int16_t>(4000, 8000));
  left.regions[0].tags.field(12, 0, 1);
  testkit::BankSample leftAlt = pcmSample(nyquist);
  leftAlt.regions[0].tags.field(12, 0, 1);
  int slot = Bank({left, leftAlt});
  SND_PARAMS p;
  SND_defaultparams(&p);
  p.highPass = 2000;  // DC is removed
  ASSERT_GE(SND_playsample(slot, 0, &p), 0);
  std::vector<int16_t> out = Render(200);
  EXPECT_LT(std::abs(out[2 * 150]), 40);
  SND_stopvoice(SND_playsample(slot, 0, &p));
  Render(100);
  SND_defaultparams(&p);
  p.lowPass = 1000;  // the highest frequency is nearly gone
  int h = SND_playsample(slot, 1, &p);
  ASSERT_GE(h, 0);
  out = Render(300);
  EXPECT_LT(std::abs(out[2 * 250]), 800);
  // Opening the filter again removes it.
  SND_setvoicelowpass(h, 65535);
  out = Render(100);
  EXPECT_EQ(std::abs(out[2 * 50]), 8000);
}

}  // namespace
