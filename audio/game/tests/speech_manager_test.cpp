// The speech manager over banks held in memory: loading by language with the fallback, the intro's
// hold, the interrupt rules, the silence pieces around a name, and refused events.
#include "audio/game/tests/audio_fixture.h"

#include "audio/game/speech_manager.h"
#include "audio/lib/speech.h"
#include "match/core/engine_state.h"
#include "match/squads/team_sheet.h"
#include "testkit/speech_writer.h"

namespace audiotest {
namespace {

struct Piece {
  int32_t offset;
  int32_t event;
};
std::vector<Piece>& Pieces() {
  static std::vector<Piece> p;
  return p;
}

std::vector<uint8_t> header(uint16_t id, uint16_t sub) {
  testkit::SpeechHeader h;
  h.id = id;
  h.subId = sub;
  h.starts = {0};
  h.values = {{}};
  h.end = 1;
  return testkit::writeSpeechHeader(h);
}

class SpeechTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    Pieces().clear();
    static const Audio::SpeechObserver observer = {nullptr, nullptr,
                                                   [](int32_t offset, int32_t event) { Pieces().push_back({offset, event}); }};
    Audio::SetSpeechObserver(&observer);
    TeamSheet* sheet = TEAMSHEET_get(0);
    sheet->players[0] = TeamSheetPlayer();
    sheet->players[0].playerId = 101;
    sheet->players[0].originalName = 1;
    sheet->playerCount = 1;
    TEAMSHEET_get(1)->playerCount = 0;
    g_aiEngine.practiceMode = 0;
  }
  void TearDown() override {
    Audio::SetSpeechObserver(nullptr);
    AudioTest::TearDown();
  }

  // A bank for one language: every event a one-piece line, event 83 the player's name.
  void PutBank(const std::string& language) {
    testkit::SpeechFile file;
    file.set = 1;
    file.bank = 1;
    for (int16_t code : {1, 2, 3, 10, 84, 88, 134}) {
      testkit::SpeechEvent e;
      e.number = code;
      e.priority = 1;
      e.args = code == 134 ? 0 : 2;
      testkit::SpeechTemplate t;
      t.slots.push_back(testkit::SpeechSlot{1, 0, 0, {}});
      e.templates.push_back(t);
      file.events.push_back(e);
    }
    testkit::SpeechEvent name;
    name.number = 83;
    name.priority = 1;
    name.args = 2;
    testkit::SpeechTemplate t;
    t.slots.push_back(testkit::SpeechSlot{1000, 1, 1, {}});
    name.templates.push_back(t);
    file.events.push_back(name);
    files_.Put("audio.big", "pbp_" + language + ".evt", testkit::writeSpeechEventFile(file));
    testkit::BigWriter hdr, dat;
    hdr.add("silence.hdr", header(999, 0)).add("l00001.hdr", header(1, 0)).add("pn00101.hdr", header(1000, 101));
    dat.align(256);
    dat.add("silence.dat", std::vector<uint8_t>(256, 0)).add("l00001.dat", std::vector<uint8_t>(256, 1));
    dat.add("pn00101.dat", std::vector<uint8_t>(256, 2));
    files_.Put("audio.big", "hdr_" + language + ".big", hdr.build());
    const std::vector<uint8_t> bank = dat.build();
    files_.members["data\\audio\\dat_" + language + ".big"] = bank;
    silence_ = int32_t(bank.size()) - 3 * 256;
  }

  void Start() {
    Audio::Init();
    Audio::InitDeferred();
    Audio::SpeechLoadMatch();
    ASSERT_TRUE(Audio::SpeechOn());
  }
  static int Queued() {
    SPCH_CHANNELINFO info{};
    SPCH_channelinfo(0, &info);
    return info.count;
  }

  int32_t silence_ = 0;
};

TEST_F(SpeechTest, TheIntroHoldsAllButThreeEventsAndAKickOffLineCutsIt) {
  PutBank("eng");
  Start();
  Audio::SpeechEvent(134, 0);
  Audio::SpeechUpdate();
  ASSERT_EQ(Audio::SpeechManager::Get().CurrentPhrase(), 134);
  ASSERT_EQ(Pieces().size(), 1u);  // the intro is not followed by silence
  Audio::SpeechEvent(2, 2, 1, 1);
  EXPECT_EQ(Queued(), 0);
  Audio::SpeechEvent(3, 2, 1, 1);
  EXPECT_EQ(Queued(), 1);
  Audio::SpeechEvent(84, 2, 1, 1);  // the stream is idle: queued speech is dropped, 84 waits alone
  EXPECT_EQ(Queued(), 1);
  Audio::SpeechManager::Get().Stream().Stop();  // the bank is not on disk: end the stream by hand
  Audio::SpeechUpdate();  // the intro ends: the hold runs for 100 services
  EXPECT_GT(Audio::SpeechManager::Get().HoldCounter(), 90);
  for (int i = 0; i < 50; ++i) Audio::SpeechUpdate();
  SPCH_stopall();
  Audio::SpeechEvent(2, 2, 1, 1);
  Audio::SpeechEvent(10, 2, 4096, 0);
  EXPECT_EQ(Queued(), 0);
  Audio::SpeechEvent(88, 2, 1, 1);
  EXPECT_EQ(Queued(), 1);
  EXPECT_EQ(Audio::SpeechManager::Get().HoldCounter(), 0);
}

TEST_F(SpeechTest, AnEventTenWithAQuietFirstArgumentNeverCuts) {
  PutBank("eng");
  Start();
  // The bank is not on disk, so the stream is always about to run dry: a line that cuts drops what is
  // queued instead of stopping the stream.
  Audio::SpeechEvent(1, 2, 1, 0);
  ASSERT_EQ(Queued(), 1);
  Audio::SpeechEvent(10, 2, 4096, 0);
  EXPECT_EQ(Queued(), 2);
  Audio::SpeechEvent(10, 2, 1, 0);
  EXPECT_EQ(Queued(), 1);
}

TEST_F(SpeechTest, ANameIsPrecededAndEveryLineFollowedBySilence) {
  PutBank("eng");
  Start();
  Audio::SpeechEvent(83, 2, 101, 1);
  Audio::SpeechUpdate();
  ASSERT_EQ(Pieces().size(), 3u);
  EXPECT_EQ(Pieces()[0].offset, silence_);
  EXPECT_EQ(Pieces()[1].offset, silence_ + 512);
  EXPECT_EQ(Pieces()[2].offset, silence_);
  Pieces().clear();
  Audio::SpeechManager::Get().Stream().Stop();  // the bank is not on disk: end the stream by hand
  Audio::SpeechUpdate();
  EXPECT_FALSE(Audio::SpeechManager::Get().Speaking());
  Audio::SpeechEvent(1, 2, 1, 0);
  EXPECT_EQ(Queued(), 1);
  Audio::SpeechUpdate();
  ASSERT_EQ(Pieces().size(), 2u);
  EXPECT_EQ(Pieces()[0].offset, silence_ + 256);
  EXPECT_EQ(Pieces()[1].offset, silence_);
}

TEST_F(SpeechTest, AFallbackLanguageIsUsedWhenTheTextLanguageHasNoCommentary) {
  PutBank("fre");
  Mirelin::Instance().SetString("SPEECH_FALLBACK_LANG1", "fre");
  Start();
  EXPECT_STREQ(Audio::SpeechManager::Get().Language(), "fre");
  Mirelin::Instance().Remove("SPEECH_FALLBACK_LANG1");
}

TEST_F(SpeechTest, WithoutAnyCommentarySpeechIsSwitchedOff) {
  Audio::Init();
  Audio::InitDeferred();
  Audio::SpeechLoadMatch();
  EXPECT_FALSE(Audio::SpeechOn());
  EXPECT_EQ(Mirelin::Instance().GetInt("SPEECH"), 0);
}

TEST_F(SpeechTest, UnsafeLanguagesAndTooManyArgumentsAreRefused) {
  PutBank("eng");
  Mirelin::Instance().SetString("SPEECH_FALLBACK_LANG1", "../x");
  Start();
  EXPECT_STREQ(Audio::SpeechManager::Get().Language(), "eng");
  Mirelin::Instance().Remove("SPEECH_FALLBACK_LANG1");
  int32_t args[26] = {};
  Audio::SpeechEventArgs(2, 26, args);
  EXPECT_EQ(Queued(), 0);
}

}  // namespace
}  // namespace audiotest
