#include <cstring>

#include "audio/game/library_allocator.h"
#include "audio/game/match_events.h"
#include "audio/game/music_player.h"
#include "audio/game/tests/audio_fixture.h"
#include "match/core/event_bus.h"
#include "testkit/temp_folder.h"

namespace audiotest {
namespace {

TEST_F(AudioTest, WithAudioOffEveryEntryPointAnswersItsOffValueAndTheSwitchesReadZero) {
  Mirelin& t = Mirelin::Instance();
  t.SetInt("AUDIO", 0);
  Audio::Init();
  for (const char* key : {"SFX", "SPEECH", "CHANTS", "MUSIC"}) EXPECT_EQ(t.GetInt(key), 0) << key;
  EXPECT_FALSE(Audio::IsOn());
  EXPECT_FALSE(Audio::Service(0));
  EXPECT_FALSE(Audio::Service(1));
  EXPECT_FALSE(Audio::PlaySong(0, 100, 1));
  EXPECT_FALSE(Audio::IsMusicPlaying());
  EXPECT_EQ(Audio::StopMusic(), 0);
  EXPECT_EQ(Audio::GetSongPosition(), -1);
  EXPECT_EQ(Audio::GetSongLength(0), 0);
  EXPECT_STREQ(Audio::GetSongName(0), "");
  EXPECT_STREQ(Audio::GetSongArtist(0), "");
  EXPECT_STREQ(Audio::GetSongAlbum(0), "");
  EXPECT_EQ(Audio::GetSongCountry(0), -1);
  EXPECT_EQ(Audio::GetCurrentSong(), -1);
  EXPECT_EQ(Audio::GetListedSongCount(), 0);
  EXPECT_EQ(Audio::FindAnthem(1), -1);
  EXPECT_STREQ(Audio::GetEmptyText(), "");
  // Nothing was loaded or started.
  Audio::InitDeferred();
  Audio::LoadFrontEndSfx();
  Audio::PlayFrontEndSfx(0);
  Audio::StartLoadingMusic();
  Audio::LoadMatchAudio(nullptr);
  Audio::EnterMatch();
  Audio::PauseMatch();
  Audio::OnFocusLost();
  Audio::OnFocusGained();
  Audio::LeaveMatch();
  EXPECT_TRUE(files_.loads.empty());
  EXPECT_FALSE(SND_isstarted());
}

TEST_F(AudioTest, StartUpLoadsThePresetRegistersTheModuleAndShutdownUndoesIt) {
  files_.Put("audio.big", "mix_lrgfull_eng.ini", "MASTER_MAIN = 20000\nSFX_KICK = 12345\n");
  Audio::Init();
  EXPECT_TRUE(SND_isstarted());
  EXPECT_EQ(Mirelin::Instance().GetInt("SFX_KICK"), 12345);
  EXPECT_GE(Aems::Handle(Aems::SI_sfx_kick).word, 0);
  Audio::InitDeferred();
  Audio::InitDeferred();
  Audio::Shutdown();
  EXPECT_FALSE(SND_isstarted());
  // Every handle is unresolved again before the module's image is freed.
  for (int i = 0; i < Aems::SI_COUNT; ++i) EXPECT_EQ(Aems::Handle(Aems::SoundItemIndex(i)).word, VOKS_ERR_STALE) << i;
}

TEST_F(AudioTest, APathThatDoesNotFitItsBufferIsRefusedNeverCut) {
  Audio::Init();
  const std::string longName(120, 'a');
  files_.Put("audio.big", longName, "x");
  uint32_t size = 7;
  EXPECT_EQ(Audio::LoadFromArchive("audio.big", longName.c_str(), 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(Audio::ExistsInAudioBig(longName.c_str()));
  EXPECT_EQ(Audio::OpenArchive(longName.c_str(), 0), -1);
  EXPECT_TRUE(files_.loads.empty() || files_.loads.count("data\\audio\\audio.big|" + longName) == 0);
  // A name that fits is found.
  files_.Put("audio.big", "short.ini", "x");
  void* block = Audio::LoadFromArchive("audio.big", "short.ini", 0, &size);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(size, 1u);
  Audio::FreeLoaded(block);
}

TEST_F(AudioTest, PanAndDistanceAreTakenFromTheCameraOrTheCentreSpot) {
  struct Case {
    bool camera;
    float eye[3];
    float at[3];
    int32_t pan, distance;
  } cases[] = {
      {false, {}, {100, 0, 0}, 16384, 100},   // bearing 0 from the centre spot
      {false, {}, {0, 0, 100}, 32768, 100},   // a quarter turn one way
      {false, {}, {0, 0, -100}, 0, 100},      // and the other
      {false, {}, {-100, 0, 0}, 49152, 100},  // behind
      {true, {500, 80, 500}, {600, 0, 500}, 16384, 100},
      {true, {0, 0, 0}, {3, 7, 4}, 407 * 64, 5},  // 256 + trunc(atan2(4, 3) / 2 pi x 1024) steps
  };
  for (const Case& c : cases) {
    scene().hasCamera = c.camera;
    std::memcpy(scene().view, c.eye, sizeof c.eye);
    int32_t distance = -1, pan = -1;
    Audio::ListenerPanDistance(c.at, &distance, &pan);
    EXPECT_EQ(distance, c.distance) << c.at[0] << "," << c.at[2];
    EXPECT_EQ(pan, c.pan) << c.at[0] << "," << c.at[2];
    EXPECT_GE(pan, 0);
    EXPECT_LE(pan, 65536);
  }
  int32_t distance = -1, pan = -1;
  Audio::ListenerPanDistance(nullptr, &distance, &pan);
  EXPECT_EQ(distance, 0);
}

TEST_F(AudioTest, LibraryAllocatorTagsNameTheirOwner) {
  Audio::LibraryAllocator& a = Audio::LibraryAllocator::Get();
  while (a.References() > 0) a.Release();
  char tag[64];
  AllocHint flags{4, 3, nullptr};
  AllocHint name{1, reinterpret_cast<uintptr_t>("SPCH"), &flags};
  uint32_t heap = 0;
  a.Tag(&name, tag, sizeof tag, &heap);
  EXPECT_STREQ(tag, "Audio::audio-SPCH 0000");
  EXPECT_EQ(heap, 3u);
  a.Tag(nullptr, tag, sizeof tag, &heap);
  EXPECT_STREQ(tag, "Audio::audio-SFX  0000");
  EXPECT_EQ(heap, 0u);
  a.AddRef();
  a.Tag(nullptr, tag, sizeof tag, nullptr);
  EXPECT_STREQ(tag, "Audio::audio-SFX  0001");
  a.Release();
  // A long name is cut at the tag's 63 characters.
  const std::string longName(100, 'x');
  AllocHint big{1, reinterpret_cast<uintptr_t>(longName.c_str()), nullptr};
  a.Tag(&big, tag, sizeof tag, nullptr);
  EXPECT_EQ(std::strlen(tag), 63u);
}

// The audio's own handler list behind one dispatcher per event id.
std::vector<int> g_calls;
template <int N>
void handler(int32_t, void* payload) {
  g_calls.push_back(N * 1000 + (payload ? *static_cast<int32_t*>(payload) : -1));
}

TEST_F(AudioTest, ManyHandlersOnOneEventRunInRegistrationOrderBehindOneDispatcher) {
  MATCHEVENT_clearAll();
  Audio::ClearMatchEvents();
  g_calls.clear();
  EXPECT_TRUE(Audio::RegisterMatchEvent(MEV_GOAL, 24, handler<1>));
  EXPECT_TRUE(Audio::RegisterMatchEvent(MEV_GOAL, 76, handler<2>));
  EXPECT_TRUE(Audio::RegisterMatchEvent(MEV_GOAL, 0, handler<3>));
  EXPECT_TRUE(Audio::RegisterMatchEvent(MEV_GOAL, 0, handler<4>));
  EXPECT_TRUE(Audio::RegisterMatchEvent(MEV_GOAL, 0, handler<5>));
  EXPECT_TRUE(Audio::RegisterMatchEvent(MEV_GOAL, 0, handler<2>));  // once only
  EXPECT_EQ(Audio::MatchEventHandlerCount(MEV_GOAL), 5);
  EXPECT_EQ(Audio::MatchEventPayloadSize(MEV_GOAL), 76);
  int bus = 0;
  for (MATCHEVENT_HANDLER h : g_matchEventBus.slots[MEV_GOAL].handlers) bus += h != nullptr;
  EXPECT_EQ(bus, 1);
  // The bus copies no more of a payload than the engine asked for.
  EXPECT_EQ(g_matchEventBus.slots[MEV_GOAL].payloadSize, 0);
  int32_t payload = 7;
  MATCHEVENT_fire(MEV_GOAL, &payload);
  EXPECT_EQ(g_calls, (std::vector<int>{1007, 2007, 3007, 4007, 5007}));
  EXPECT_FALSE(Audio::RegisterMatchEvent(static_cast<MatchEventId>(194), 0, handler<1>));
  EXPECT_FALSE(Audio::RegisterMatchEvent(MEV_SUBSTITUTION_DUE, 0, nullptr));
  // After the match cleared the bus a new registration puts the dispatcher back.
  MATCHEVENT_clearAll();
  Audio::ClearMatchEvents();
  g_calls.clear();
  EXPECT_TRUE(Audio::RegisterMatchEvent(MEV_GOAL, 0, handler<3>));
  MATCHEVENT_fire(MEV_GOAL, &payload);
  EXPECT_EQ(g_calls, (std::vector<int>{3007}));
  MATCHEVENT_clearAll();
  Audio::ClearMatchEvents();
}

TEST_F(AudioTest, ServiceInTheFrontEndTouchesOnlyTheMusic) {
  Audio::Init();
  ASSERT_NO_FATAL_FAILURE(Record());
  EXPECT_EQ(Audio::RecordingClock(), nullptr) << "live, a movie keeps to the system time";
  Audio::Service(1);
  EXPECT_TRUE(seen_.empty());
  Audio::Service(0);
  // The match's frame applies the mix table with the crowd's intensity.
  EXPECT_GT(Count(Aems::SI_gCrowdloop_Intensity), 0);
}

// A recording moves on by each frame's period, and only then: a front-end frame and a loading-screen
// step are 20 ms, a match step a sixtieth of a second (the frames at 44,100 Hz written to the file), so
// that a second of the match, 60 steps, is a second of the file. Its clock, which a movie keeps to while
// recording, tells the same time in milliseconds.
TEST_F(AudioTest, ARecordingMovesOnByEachFramesPeriod) {
  testkit::TempFolder folder("audio");
  Mirelin::Instance().SetString("AUDIO_RECORD_WAV", folder.file("match.wav").c_str());
  Audio::Init();
  const Audio::Clock clock = Audio::RecordingClock();
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(host::audio_record_frames(), 0u);
  EXPECT_EQ(clock(), 0u);
  Audio::Service(1);
  EXPECT_EQ(host::audio_record_frames(), 882u);
  EXPECT_EQ(clock(), 20u);
  Audio::ServiceLoading();
  EXPECT_EQ(host::audio_record_frames(), 1764u);
  Audio::Service(0);
  EXPECT_EQ(host::audio_record_frames(), 2499u);  // 56,667 us
  EXPECT_EQ(clock(), 56u);
  for (int step = 0; step < 60; ++step) Audio::Service(0);
  EXPECT_EQ(host::audio_record_frames(), 2499u + 44100u);
  EXPECT_EQ(clock(), 1056u);
  Audio::Shutdown();
  Mirelin::Instance().Remove("AUDIO_RECORD_WAV");
}

}  // namespace
}  // namespace audiotest
