/*
 * Covers the path of mix levels from a chosen preset file to the sound variables. The kind of
 * match, the ground and the language pick the preset, whose keys are loaded into Mirelin;
 * ReadMixTable copies them into the mix table and ApplyMixTable sends the table on. The live mixer
 * file takes a shorter way and writes table entries directly from a byte stream. Tests that use
 * the table call Audio::Init first, and files the preset load needs must be in place before that.
 */
#include "audio/game/mixer.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/tests/audio_fixture.h"

namespace audiotest {
namespace {

// Practice overrides everything else. The smallest and the third size class need importance 2 for
// a full preset, class 1 stays at the part preset even then, and class 3 is full even at 0.
TEST(MixerPreset, TheKindOfMatchChoosesThePreset) {
  struct Case {
    bool practice;
    int sizeClass, importance;
    const char* preset;
  } cases[] = {
      {true, 0, 2, "mix_practic"}, {true, 3, 0, "mix_practic"},  {false, 0, 1, "mix_smlpart"},
      {false, 0, 0, "mix_smlpart"}, {false, 0, 2, "mix_smlfull"}, {false, 1, 0, "mix_lrgpart"},
      {false, 1, 2, "mix_lrgpart"}, {false, 2, 1, "mix_lrgpart"}, {false, 2, 2, "mix_lrgfull"},
      {false, 3, 0, "mix_lrgfull"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(Audio::MixerPresetFor(c.practice, c.sizeClass, c.importance), c.preset)
        << c.practice << " " << c.sizeClass << " " << c.importance;
  EXPECT_EQ(Audio::StadiumSizeClassOf(15000, false), 0);
  EXPECT_EQ(Audio::StadiumSizeClassOf(15001, false), 1);
  EXPECT_EQ(Audio::StadiumSizeClassOf(50001, false), 2);
  // With the second argument true the smallest class is not given: 15000 moves from 0 up to 1.
  // Even 90000 yields only 2, so class 3 does not come from this value.
  EXPECT_EQ(Audio::StadiumSizeClassOf(15000, true), 1);
  EXPECT_EQ(Audio::StadiumSizeClassOf(90000, true), 2);
}

TEST(MixerPreset, ALanguageCodeNamesAFileOnlyAsThreeLowerCaseLetters) {
  char code[8];
  Audio::MixerLanguageFor("fre", true, "eng", code, sizeof code);
  EXPECT_STREQ(code, "fre");
  Audio::MixerLanguageFor("fre", false, "eng", code, sizeof code);  // not available: the default
  EXPECT_STREQ(code, "eng");
  // The code becomes part of a file name such as mix_practic_eng.ini, so a wrong length, a capital
  // or a path character has to fall back to the default.
  for (const char* bad : {"../x", "EN", "engl", "e/g", "", "FRE"}) {
    Audio::MixerLanguageFor(bad, true, "eng", code, sizeof code);
    EXPECT_STREQ(code, "eng") << bad;
  }
  // Here the default itself is unusable, so the result is a fixed "eng" and not the string passed
  // in.
  Audio::MixerLanguageFor("fre", false, "..", code, sizeof code);
  EXPECT_STREQ(code, "eng");
}

TEST_F(AudioTest, PracticeLoadsItsPresetButTheShootoutGameNever) {
  Mirelin& t = Mirelin::Instance();
  files_.Put("audio.big", "mix_practic_eng.ini", "MASTER_MAIN = 1111\n");
  files_.Put("audio.big", "mix_lrgfull_eng.ini", "MASTER_MAIN = 2222\n// a key inside a section is not a mix key\n[MIX]\nSFX_NET = 5\n");
  t.SetInt("PRACTICE_MODE", 1);
  t.SetInt("OPTIONS/GAMEMODE", 3);
  Audio::Init();
  EXPECT_EQ(t.GetInt("MASTER_MAIN"), 1111);
  // PRACTICE_MODE is still 1 at this point; game mode 7 alone turns the choice to the full preset.
  t.SetInt("OPTIONS/GAMEMODE", 7);
  Audio::LoadMixerPreset();
  EXPECT_EQ(t.GetInt("MASTER_MAIN"), 2222);
  t.Remove("SFX_NET");
  Audio::ReadMixTable();
  EXPECT_EQ(Audio::GetMixTableEntry(0), 2222);
  EXPECT_EQ(Audio::GetMixTableEntry(10), 32768);  // "SFX_NET" was only set inside the section
  // Mirelin is a single shared instance, so the settings are put back for the tests that follow.
  t.SetInt("PRACTICE_MODE", 0);
  t.SetInt("OPTIONS/GAMEMODE", 3);
}

TEST_F(AudioTest, TheLiveMixerFileRunsItsCommands) {
  Audio::Init();
  // Filling the table with 7 shows which entries a command touches. Index 4 reaches five entries,
  // and its value byte is scaled by 256: 0x40 becomes 16384.
  for (int i = 0; i < Aems::kMixEntries; ++i) Audio::StoreMixTableEntry(i, 7);
  const uint8_t four[] = {0xF0, 0x04, 0x40, 0xFF};
  Audio::ParseAudioMix(four, sizeof four);
  for (int i = 0; i < Aems::kMixEntries; ++i)
    EXPECT_EQ(Audio::GetMixTableEntry(i), i == 20 || i == 29 || i == 28 || i == 25 || i == 24 ? 16384 : 7) << i;
  // A first byte 0x00 or 0xFF is an empty file; a 0x00 later is skipped; without the end marker the
  // data ends the stream; a command cut off by the end is not run.
  const uint8_t empty[] = {0x00, 0xF0, 0x00, 0x10, 0xFF};
  Audio::ParseAudioMix(empty, sizeof empty);
  EXPECT_EQ(Audio::GetMixTableEntry(0), 7);
  const uint8_t skipped[] = {0x01, 0x00, 0xF0, 0x00, 0x80};
  Audio::ParseAudioMix(skipped, sizeof skipped);
  EXPECT_EQ(Audio::GetMixTableEntry(0), 32768);
  const uint8_t cut[] = {0x01, 0xF0, 0x04};
  Audio::ParseAudioMix(cut, sizeof cut);
  EXPECT_EQ(Audio::GetMixTableEntry(20), 16384);
  // Commands run in order, so entry 0 gets 256 and then 512. The third, after the end marker,
  // would have made it 768 and must not run.
  const uint8_t twice[] = {0xF0, 0x00, 0x01, 0xF0, 0x00, 0x02, 0xFF, 0xF0, 0x00, 0x03};
  Audio::ParseAudioMix(twice, sizeof twice);
  EXPECT_EQ(Audio::GetMixTableEntry(0), 512);
}

TEST_F(AudioTest, TheReloadReadsTheFileOnEveryEleventhCall) {
  Audio::Init();
  files_.Put("audio.big", "audiomix.dat", std::vector<uint8_t>{0xF0, 0x00, 0x02, 0xFF});
  Audio::ResetAudioMixCounter();
  const std::string path = "data\\audio\\audio.big|audiomix.dat";
  // Integer division gives the expected load count: 0 up to call 10, 1 from call 11 to 21, and 3
  // at call 33.
  for (int call = 1; call <= 33; ++call) {
    Audio::ReloadAudioMix();
    EXPECT_EQ(files_.loads[path], call / 11) << call;
  }
  EXPECT_EQ(Audio::GetMixTableEntry(0), 512);
}

TEST_F(AudioTest, MasterVolumeScalesTheTablesMainLevelAsTheTableDoes) {
  Audio::Init();
  ASSERT_NO_FATAL_FAILURE(Record());
  Audio::StoreMixTableEntry(0, 20000);
  // Setting the volume sends 20000 * 50 / 100 = 10000 at once, and applying the table afterwards
  // must send the same figure, not the unscaled one.
  Aems::SetMasterVolume(50);
  EXPECT_EQ(Last(Aems::SI_gMaster_volume), (std::vector<int32_t>{10000}));
  Audio::ApplyMixTable();
  EXPECT_EQ(Last(Aems::SI_gMaster_volume), (std::vector<int32_t>{10000}));
  Audio::StoreMixTableEntry(0, 32768);
  Aems::SetMasterVolume(100);
  // A full level of 32768 is sent as 32767, the largest signed 16-bit value.
  EXPECT_EQ(Last(Aems::SI_gMaster_volume), (std::vector<int32_t>{32767}));
  // Entry 19 and indices outside the table set nothing.
  seen_.clear();
  EXPECT_EQ(Aems::SetMixEntry(19, 5), 0);
  EXPECT_EQ(Aems::SetMixEntry(45, 5), 0);
  EXPECT_EQ(Aems::SetMixEntry(-1, 5), 0);
  EXPECT_TRUE(seen_.empty());
  // Entries 43 and 44 set the same variable; the later one wins.
  Audio::StoreMixTableEntry(43, 100);
  Audio::StoreMixTableEntry(44, 200);
  Audio::ApplyMixTable();
  EXPECT_EQ(Last(Aems::SI_gNIS_ZV_SFX_Volume), (std::vector<int32_t>{200}));
}

}  // namespace
}  // namespace audiotest
