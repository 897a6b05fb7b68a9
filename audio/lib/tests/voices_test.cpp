/*
 * Plays banks built in memory through the public SND calls, then looks at snd::state() and
 * voice_find to see which voices exist and what they hold. Fixture cases start the library first,
 * and render some frames where a control tick or the end of a sound has to pass. Two plain tests
 * check the pitch ratio and the pan table as pure functions, with no library running.
 */
#include <cmath>

#include "audio/lib/tests/sound_fixture.h"

namespace {

// Ten times as long as the 441-sample sounds it is paired with, so the two end at clearly
// different times.
const std::vector<int16_t> kLong(4410, 1000);

TEST_F(SoundTest, StealingTable) {
  struct Case {
    const char* what;
    int busy[4];    // priorities of the four playing voices, started oldest first
    int priority;   // of the new sound
    bool equal;     // steal-equal-priority flag
    int victim;     // which of the four is taken, -1: the new sound fails with -9
  } cases[] = {
      {"equal priority takes the oldest", {50, 50, 50, 50}, 50, true, 0},
      {"equal priority without the flag", {50, 50, 50, 50}, 50, false, -1},
      {"lower priority cannot steal", {50, 50, 50, 50}, 40, true, -1},
      {"the lowest priority goes first", {60, 30, 20, 30}, 50, true, 2},
      {"oldest among the lowest", {60, 20, 50, 20}, 50, true, 1},
      {"101 and above are never stolen", {101, 101, 101, 101}, 127, true, -1},
      {"higher priorities are safe", {90, 101, 70, 80}, 75, true, 2},
  };
  for (const Case& k : cases) {
    // The voice array gets its size when it is created, so each case restarts the library with
    // four voices. That also drops the voices and ages of the case before.
    SND_shutdown();
    ResetConfig();
    SND_CONFIG c;
    SND_getconfig(&c);
    c.voices = 4;
    c.stealEqual = k.equal;
    SND_setconfig(&c);
    Start();
    std::vector<testkit::BankSample> samples;
    for (int p : k.busy) samples.push_back(pcmSample(kLong, p, true));
    samples.push_back(pcmSample(kLong, k.priority, true));
    int slot = Bank(samples);
    int handles[4];
    for (int i = 0; i < 4; ++i) {
      handles[i] = SND_playsample(slot, i, nullptr);
      ASSERT_GE(handles[i], 0) << k.what;
      Render(448);  // a control tick between starts, so their ages differ
    }
    // With {60, 20, 50, 20} playing and a new priority of 50, voices 1 and 3 tie at 20; voice 1
    // has the earlier start tick and is taken.
    int h = SND_playsample(slot, 4, nullptr);
    if (k.victim < 0) {
      // A refused sound leaves the four alone, because voices_allocate stops nothing until it has
      // found enough voices.
      EXPECT_EQ(h, SND_ERR_NOSLOT) << k.what;
      for (int i = 0; i < 4; ++i) EXPECT_GE(snd::voice_find(handles[i]), 0) << k.what;
    } else {
      EXPECT_GE(h, 0) << k.what;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(snd::voice_find(handles[i]) >= 0, i != k.victim) << k.what << " voice " << i;
    }
  }
}

TEST_F(SoundTest, PlayErrors) {
  Start();
  testkit::BankSample absent;  // table entry 0
  testkit::BankSample high = pcmSample(kLong);
  high.regions[0].tags.field(3, 70, 1);  // keys 70 to 127 only
  int slot = Bank({pcmSample(kLong), absent, high});
  EXPECT_EQ(SND_playsample(slot, 1, nullptr), SND_ERR_HANDLE);
  // Index 3 is one past the end of the three-entry table.
  EXPECT_EQ(SND_playsample(slot, 3, nullptr), SND_ERR_HANDLE);
  EXPECT_EQ(SND_playsample(slot, -1, nullptr), SND_ERR_HANDLE);
  EXPECT_EQ(SND_playsample(slot + 1, 0, nullptr), SND_ERR_HANDLE);
  EXPECT_EQ(SND_playsample(99, 0, nullptr), SND_ERR_HANDLE);
  EXPECT_EQ(SND_playsample(slot, 2, nullptr), SND_ERR_NOSLOT);  // note 60 is outside every region
  EXPECT_EQ(SND_stopvoice(12345), SND_ERR_HANDLE);
  EXPECT_EQ(SND_setvoicevolume(12345, 1), SND_ERR_HANDLE);
}

TEST_F(SoundTest, SampleShorterThanItsDeclaredLengthIsRefused) {
  Start();
  testkit::BankSample s = pcmSample({1, 2, 3, 4});
  s.regions[0].tags = testkit::TagWriter();
  s.regions[0].tags.field(160, 8, 1).field(133, 100000, 4);  // declares far more than the bank holds
  int slot = Bank({s});
  EXPECT_EQ(SND_playsample(slot, 0, nullptr), SND_ERR_HANDLE);
  // The length is found out only after voices were allocated, so this shows that startRegion gave
  // them back.
  for (int i = 0; i < snd::state().voiceCount; ++i) EXPECT_EQ(snd::state().voices[i].inUse, 0);
}

TEST_F(SoundTest, BanksWhoseSizesLieAreRefused) {
  Start();
  std::vector<uint8_t> bank = testkit::writeSampleBank({pcmSample({1, 2})});
  int slot;
  EXPECT_EQ(SND_registersamplebank(&slot, bank.data(), uint32_t(bank.size() - 1)), SND_ERR_HANDLE);
  // Byte 6 is the low byte of the sample count: 255 entries need at least 20 + 255 x 4 = 1040
  // bytes.
  bank[6] = 0xFF;  // a sample table longer than the bank
  EXPECT_EQ(SND_registersamplebank(&slot, bank.data(), uint32_t(bank.size())), SND_ERR_HANDLE);
}

TEST_F(SoundTest, GroupsStopTogetherAndTheMarkedVoiceOutlivesTheOthers) {
  Start();
  // Two regions that both hold note 60: one sound, two voices in one group.
  testkit::BankSample s = pcmSample(std::vector<int16_t>(441, 100));
  testkit::BankSample longer = pcmSample(kLong);
  // Region order matters: the last region started supplies the returned handle. Here that is the
  // long one, in the next sample the short one.
  s.regions.push_back(longer.regions[0]);
  testkit::BankSample t = pcmSample(kLong);
  t.regions.push_back(pcmSample(std::vector<int16_t>(441, 100)).regions[0]);
  int slot = Bank({s, t, s});
  int h = SND_playsample(slot, 0, nullptr);
  ASSERT_GE(h, 0);
  int playing = 0;
  for (int i = 0; i < snd::state().voiceCount; ++i) playing += snd::state().voices[i].inUse != 0;
  EXPECT_EQ(playing, 2);
  // One handle is enough to stop both layers.
  EXPECT_GE(SND_stopvoice(h), 0);
  for (int i = 0; i < snd::state().voiceCount; ++i) EXPECT_EQ(snd::state().voices[i].inUse, 0);

  // The returned handle (last region, the short one) ends first but stays valid while the other plays.
  int h2 = SND_playsample(slot, 1, nullptr);
  ASSERT_GE(h2, 0);
  Render(1000);
  // After 1000 frames the 441-sample voice has ended while the long one plays on. State 2 keeps
  // the ended voice reserved so that its handle still resolves.
  EXPECT_EQ(snd::state().voices[snd::voice_find(h2)].inUse, 2);
  EXPECT_EQ(SND_voicevolume(h2), 127);
  // That makes 5000 frames in all, past the 4410 of the long voice, whose end also releases the
  // reserved one.
  Render(4000);
  EXPECT_LT(snd::voice_find(h2), 0);  // the group is over
}

TEST_F(SoundTest, SpeedFactorIsClampedAndVolumeReadsBack) {
  Start();
  testkit::BankSample s = pcmSample(kLong);
  s.regions[0].tags.field(152, 0, 0);  // no set-up block content: no time-scale node
  int slot = Bank({s});
  SND_PARAMS p;
  SND_defaultparams(&p);
  p.speedFactor = 9000;
  p.volume = 64;
  int h = SND_playsample(slot, 0, &p);
  ASSERT_GE(h, 0);
  int v = snd::voice_find(h);
  EXPECT_EQ(snd::state().voices[v].speedFactor, 8192);
  // The volume is kept as the float 64 / 127, so reading it back has to round to return 64.
  EXPECT_EQ(SND_voicevolume(h), 64);
  EXPECT_EQ(SND_setvoicevolume(h, 127), 0);
  EXPECT_EQ(SND_voicevolume(h), 127);
}

// A ratio of 4096 is unity. For 700 cents the table step is 149 and its entry 128, so the result
// is 4096 x 384 / 256 = 6144, against an exact 6137.
TEST(SoundPitch, RatioInIntegers) {
  struct Case {
    int cents;
    int ratio;
  } cases[] = {{0, 4096}, {1200, 8192}, {2400, 16384}, {-1200, 2048}, {-2400, 1024}, {100, 4339}, {-100, 3866}, {700, 6144}};
  for (const Case& c : cases) {
    double exact = 4096.0 * std::pow(2.0, c.cents / 1200.0);
    int got = snd::pitch_ratio(c.cents);
    EXPECT_NEAR(got, c.ratio, 3) << c.cents;
    // One table step is a 256th of an octave, about 0.3 percent, so the approximation may stray up
    // to 0.6 percent from the true ratio.
    EXPECT_NEAR(got, exact, exact * 0.006) << c.cents;
  }
}

TEST(SoundPan, TableRowsAndShape) {
  // Every row the table is known by, exactly.
  struct Row {
    int pan;
    uint16_t angle;
  };
  const Row rows[] = {{0, 0xC000}, {1, 0xC007}, {2, 0xC016}, {3, 0xC02F}, {63, 0xFE68},
                      {64, 0},     {65, 0x198}, {126, 0x3FF9}, {127, 0x3FFF}};
  // Angles left of the centre are negative, and the cast shows them as directions: -16384 becomes
  // 0xC000.
  for (const Row& r : rows) EXPECT_EQ(uint16_t(snd::pan_angle(r.pan)), r.angle) << r.pan;
  // Rising all the way, the steps largest next to the centre and shrinking toward both ends.
  for (int p = 1; p < 128; ++p) {
    // The subtraction is done on signed angles, which run from -16384 to 16383 and so keep rising
    // through the centre.
    const int step = snd::pan_angle(p) - snd::pan_angle(p - 1);
    EXPECT_GT(step, 0) << p;
    EXPECT_LE(step, 0x198) << p;
    if (p < 64) {
      EXPECT_LE(step, snd::pan_angle(p + 1) - snd::pan_angle(p)) << p;
    }
    // Step 65 is the first one right of the centre, so it has no earlier step on its own side to
    // compare with.
    if (p > 65) {
      EXPECT_LE(step, snd::pan_angle(p - 1) - snd::pan_angle(p - 2)) << p;
    }
  }
  // Out-of-range pans clamp to the ends.
  EXPECT_EQ(uint16_t(snd::pan_angle(-5)), 0xC000);
  EXPECT_EQ(snd::pan_angle(200), 0x3FFF);
}

}  // namespace

namespace {

// The values under test sit partly in the region's tags and partly in the play parameters, so each
// case writes its own bank. Velocity scales the region volume: 100 x 64 / 127 is cut to 50.
TEST_F(SoundTest, PitchAndVolumeFromRegionAndParameters) {
  Start();
  struct Case {
    int note, root, fine, bendRange, bend, velocity, volume;
    double cents;
    int volumeByte;
  } cases[] = {
      {60, 60, 0, 0, 64, 127, 127, 0, 127},
      {72, 60, 0, 0, 64, 127, 127, 1200, 127},
      {48, 60, 0, 0, 64, 127, 100, -1200, 100},
      {60, 60, 50, 0, 64, 64, 100, 50, 50},
      {60, 60, 0, 2, 127, 127, 127, 196.875, 127},  // full bend up of two semitones
      {60, 60, 0, 2, 0, 127, 127, -200, 127},
  };
  for (const Case& c : cases) {
    testkit::BankSample s = pcmSample(std::vector<int16_t>(44100, 1));
    s.regions[0].tags.field(7, c.root, 1).field(16, c.fine, 2).field(10, c.bendRange, 1).field(14, c.volume, 1);
    int slot = Bank({s});
    SND_PARAMS p;
    SND_defaultparams(&p);
    p.note = uint8_t(c.note);
    p.pitchBend = uint8_t(c.bend);
    p.velocity = uint8_t(c.velocity);
    int h = SND_playsample(slot, 0, &p);
    ASSERT_GE(h, 0);
    const snd::Voice& v = snd::state().voices[snd::voice_find(h)];
    // The voice works in whole cents, 196 for the full bend up, which the tolerance absorbs.
    double expect = 4096.0 * std::pow(2.0, c.cents / 1200.0);
    EXPECT_NEAR(v.finalPitch, expect, expect * 0.006) << "note " << c.note << " bend " << c.bend;
    EXPECT_EQ(v.volumeByte, c.volumeByte);
    // Frees the voice and the slot, so later cases do not run out of either.
    SND_stopvoice(h);
    SND_releasesamplebank(slot);
  }
}

TEST_F(SoundTest, ReleasingABankStopsItsVoices) {
  Start();
  int a = Bank({pcmSample(kLong)});
  // The second bank shows that releasing one leaves the voices of another playing.
  int b = Bank({pcmSample(kLong)});
  int ha = SND_playsample(a, 0, nullptr);
  int hb = SND_playsample(b, 0, nullptr);
  EXPECT_EQ(SND_banksize(a), int(banks_[0].size()));
  EXPECT_EQ(SND_releasesamplebank(a), 0);
  EXPECT_LT(snd::voice_find(ha), 0);
  EXPECT_GE(snd::voice_find(hb), 0);
  EXPECT_EQ(SND_releasesamplebank(a), SND_ERR_HANDLE);
  EXPECT_EQ(SND_playsample(a, 0, nullptr), SND_ERR_HANDLE);
  // Slot -1 releases the banks that are left, and their voices stop with them.
  EXPECT_EQ(SND_releasesamplebank(-1), 0);
  EXPECT_LT(snd::voice_find(hb), 0);
}

}  // namespace
