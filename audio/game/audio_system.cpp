// The audio layer's life cycle and its one door for the rest of the game.
#include "audio/game/audio_system.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "audio/game/audio_files.h"
#include "audio/game/chants.h"
#include "audio/game/audio_keys.h"
#include "foundation/tunables/game_keys.h"
#include "audio/game/interface.h"
#include "audio/game/library_allocator.h"
#include "audio/game/match_events.h"
#include "audio/game/mixer.h"
#include "audio/game/movie_audio.h"
#include "audio/game/music_player.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/tournament_context.h"
#include "audio/game/speech_manager.h"
#include "audio/lib/output.h"
#include "audio/lib/snd.h"
#include "audio/lib/voks.h"
#include "database/match_squads.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/engine_state.h"
#include "match/squads/team_sheet.h"
#include "host/audio/audio.h"
#include "platform/core/sys.h"
#include "platform/math/vmath.h"
#include "platform/memory/mem.h"
#include "presentation/interface.h"
#include "scene/interface.h"

namespace Audio {

namespace {

// The audio's switches beside "AUDIO": the hardware mixer's changes during a match, and each part of the
// sound.
Tunable<int32_t> kHardwareMixer{"AUDIO_HARDWARE_MIXER"};
Tunable<int32_t> kSfxSwitch{"SFX"};
Tunable<int32_t> kChantsSwitch{"CHANTS"};
Tunable<int32_t> kMusicSwitch{"MUSIC"};

// Hearing a match without a display: the sound is written to this WAV file at the game's own pace.
Tunable<const char*> kRecordWav{"AUDIO_RECORD_WAV"};

Switches g_switches;
bool g_recording = false;
// Game time of the recording, in 300ths of a second: a front-end frame (20 ms) and a match step (a 60th
// of a second) are both whole numbers of them, so no rounding builds up over a match.
constexpr uint64_t kRecordUnitsPerSecond = 300;
uint64_t g_recordUnits = 0;
uint64_t g_recordFrames = 0; // output frames the recording's play cursor was moved by
int32_t g_outputRate = 0;
bool g_started = false;    // Init ran with audio on
bool g_deferred = false;   // InitDeferred ran
int32_t g_audioBig = -1;
void* g_heap = nullptr;
constexpr uint32_t kHeapBytes = 0x40000;
MathRandState g_random = {{0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u}, 0};

Mirelin& tunables() { return Mirelin::Instance(); }

void onPauseMenuEvent(int32_t id, void*) {
  if (!IsOn() || id != MEV_MENU_CLOSE) return;
  if (MusicOn()) MusicPlayer::Get().FadeOut(750);
  Chants::Resume();
  Aems::Resume();
  SpeechStopAndFlush();
}

// A side's chant index: its speech country id, or 8 above 7 and for the sheet keys 39 and 50.
int32_t chantIndex(const TeamSheet* sheet) {
  if (!sheet) return 8;
  const int32_t country = sheet->speechCountry;
  return country > 7 || sheet->leagueId == 39 || sheet->leagueId == 50 ? 8 : country;
}

void startSoundLibrary() {
  SND_setvoices(0, 32);
  SND_setrandomseed(int32_t(Random() % 1000u));
  SND_setbankslots(24);
  g_heap = MEM_alloc("Audio::SND-Library Heap", int32_t(kHeapBytes), 0);
  // A recording services the library itself, at the game's pace.
  if (!g_recording) SND_addservicetask();
  SND_setmemory(0, g_heap, g_heap ? kHeapBytes : 0);
  SND_start(0x090600);
}

uint32_t recordClock() { return uint32_t(g_recordUnits * 1000u / kRecordUnitsPerSecond); }

// Service rounds per recorded frame: as often as the service task would run in a frame's time.
constexpr int kServiceRounds = 4;

// One frame of the recording: the play cursor moves on by the frame's period (what it passes goes to the
// file), the streams are served, and one output pass fills the buffer ahead again. The front end serves
// the audio once a frame, 50 frames a second; the match once a simulation step, and every timing of the
// match task (30 frames of two steps or 60 of one, online and by modem too) runs 60 steps a second: a
// match step is a 60th of a second of sound, and a second of the match a second of the file. The streams
// read on this thread (snd::stream_setsynchronousreads), so each round finds what the rounds before it
// left, and the rounds are a fixed number: how far a stream got never follows how fast the disk answered.
void recordFrame(bool frontEnd) {
  g_recordUnits += frontEnd ? kRecordUnitsPerSecond / 50u : kRecordUnitsPerSecond / 60u;
  if (g_outputRate <= 0) {
    SND_CONFIG config{};
    SND_getconfig(&config);
    g_outputRate = config.outputRate > 0 ? config.outputRate : 44100;
  }
  const uint64_t due = g_recordUnits * uint64_t(g_outputRate) / kRecordUnitsPerSecond;
  host::audio_record_advance(uint32_t(due - g_recordFrames));
  g_recordFrames = due;
  for (int round = 0; round < kServiceRounds; ++round) SND_service();
  SND_lock();
  snd::output_pass(recordClock());
  SND_unlock();
}

}  // namespace

Switches& GetSwitches() { return g_switches; }
bool IsOn() { return g_started && g_switches.audio != 0; }

uint32_t Random() { return MATH_randfrom(&g_random); }
void SeedRandom(uint32_t seed) { MATH_seedstate(&g_random, seed); }
bool Chance(int32_t percent) { return int32_t(Random() % 100u) < percent; }

// ---------------------------------------------------------------------------------------------------
// Files

int32_t OpenArchive(const char* name, int) {
  char path[kPathSize];
  if (!ArchivePath(name, path, sizeof path)) return -1;
  const int32_t handle = Files().OpenArchive(path);
  return handle > 0 ? handle : -1;
}

void CloseArchive(int32_t* handle) {
  if (!handle || *handle == -1) return;
  if (Files().CloseArchive(*handle)) *handle = -1;
}

void* LoadFromArchive(const char* archive, const char* name, uint32_t allocFlags, uint32_t* size) {
  if (size) *size = 0;
  char path[kPathSize];
  if (!MemberPath(archive, name, path, sizeof path)) return nullptr;
  uint32_t bytes = 0;
  void* block = Files().Load(path, allocFlags, &bytes);
  if (size) *size = block ? bytes : 0;
  return block;
}

void* LoadFromAudioBig(const char* name, uint32_t allocFlags, uint32_t* size) {
  if (size) *size = 0;
  if (!ExistsInAudioBig(name)) return nullptr;
  return LoadFromArchive("audio.big", name, allocFlags, size);
}

void* LoadFromAudioBigNoSize(const char* name, uint32_t allocFlags) {
  return LoadFromAudioBig(name, allocFlags, nullptr);
}

bool ExistsInAudioBig(const char* name) {
  char path[kPathSize];
  return MemberPath("audio.big", name, path, sizeof path) && Files().Exists(path);
}

void FreeLoaded(void* block) {
  if (block) Files().Free(block);
}

// ---------------------------------------------------------------------------------------------------
// Places and grounds

void ListenerPanDistance(const float* position, int32_t* distance, int32_t* pan) {
  // Without a camera view the listener stands on the centre spot.
  const float* view = CAMERA_getView();
  const float eyeX = view ? view[0] : 0.0f, eyeZ = view ? view[2] : 0.0f;
  const float px = position ? position[0] : 0.0f, pz = position ? position[2] : 0.0f;
  const float dx = px - eyeX, dz = pz - eyeZ;
  const float bearing = MATH_atan2(dz, dx);
  int32_t b = 256 - int32_t(bearing * -1024.0f);
  if (b < 0) b += 1024;
  else if (b > 1024) b -= 1024;
  if (pan) *pan = b * 64;
  if (distance) {
    const float d = std::sqrt(dx * dx + dz * dz);
    *distance = d < 2147483520.0f ? int32_t(d) : 2147483647;
  }
}

int32_t GlobeSpinTicks() { return int32_t(1.2f * 50.0f); }

int32_t StadiumSizeClassOf(int32_t capacity, bool bigMatch) {
  int32_t size = capacity <= 15000 ? 0 : capacity <= 50000 ? 1 : 2;
  size += bigMatch ? 1 : 0;
  return size < 0 ? 0 : size > 2 ? 2 : size;
}

int32_t StadiumSizeClass() {
  const int32_t state = MATCH_getSheetsState();
  if (state != 1 && state != 2) return 3;
  const AiAudioTournamentContext& c = g_aiAudioContext;
  return StadiumSizeClassOf(DB::GetMatchDataProvider()->Values().capacity, c.finalGame || c.specialOccasion);
}

bool IsSmallStadium() {
  const int32_t state = MATCH_getSheetsState();
  return (state == 1 || state == 2) && StadiumSizeClass() == 0;
}

bool HasRetractableRoof() { return MATCHASSETS_hasRetractableRoof(); }
bool IsRaining() { return MATCHASSETS_isRainVisible(); }
bool IsLightingSet0() { return MATCHASSETS_getLightingSet() == 0; }
bool IsLightingSet3() { return MATCHASSETS_getLightingSet() == 3; }

// ---------------------------------------------------------------------------------------------------
// Match words

int32_t GameState() { return g_aiEngine.gameState; }
int32_t MatchTick() { return g_aiEngine.matchTick; }
int32_t GameMode() { return kGameMode.Get(); }
bool IsDemo() { return kDemoVar.Get() != 0; }
int32_t PracticeWord() { return kPracticeMode.Get(); }
int32_t PracticeWord2() { return kPracticePlayers.Get(); }
bool IsPractice() { return GameMode() != 7 && PracticeWord() != 0; }
int32_t MatchImportance() {
  const int32_t v = DB::GetMatchDataProvider()->Values().category;
  return v < 0 ? 0 : v > 2 ? 2 : v;
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void Init() {
  Mirelin& t = tunables();
  t.BindInt(kAudioOption.Key(), &g_switches.audio);
  t.BindInt(kHardwareMixer.Key(), &g_switches.hardwareMixer);
  // The crowd, menus and music vary with the match's seed, yet never draw from the match's generator.
  SeedRandom(uint32_t(kSimRandSeed.Get()) ^ 0x5A17D00Du);
  if (g_audioBig == -1) g_audioBig = OpenArchive("audio.big", 0);
  if (g_switches.audio == 0) {
    for (const Tunable<int32_t>* part : {&kSfxSwitch, &kSpeechSwitch, &kChantsSwitch, &kMusicSwitch}) t.SetInt(part->Key(), 0);
    t.BindInt(kSfxSwitch.Key(), &g_switches.sfx);
    t.BindInt(kSpeechSwitch.Key(), &g_switches.speech);
    t.BindInt(kChantsSwitch.Key(), &g_switches.chants);
    t.BindInt(kMusicSwitch.Key(), &g_switches.music);
    return;
  }
  if (const char* wav = kRecordWav.Get(); wav && *wav) {
    g_recording = host::audio_record_select(wav);
    if (g_recording) {
      snd::output_setmanual(true);
      snd::stream_setsynchronousreads(true);
      SetSpeechClock(recordClock);
      g_recordUnits = g_recordFrames = 0;
    } else {
      PRINT_alert("Audio: the recording \"%s\" cannot be created\n", wav);
    }
  }
  VOKS_sethost(&LibraryAllocator::Get());
  VOKS_init();
  SND_installlock();
  startSoundLibrary();
  g_started = true;
  InstallMovieAudio();
  LoadMixerPreset();
  t.BindInt(kSfxSwitch.Key(), &g_switches.sfx);
  if (Aems::Enabled()) Aems::SfxManager::Get().Init();
  InitMixTable();
  const int32_t sfxVolume = kSfxVolumeOption.Get();
  Aems::SetMasterVolume(sfxVolume);
  Chants::SetVolume(sfxVolume, 0);
  t.BindInt(kChantsSwitch.Key(), &g_switches.chants);
  if (g_switches.chants) Chants::Init();
  t.BindInt(kMusicSwitch.Key(), &g_switches.music);
  t.BindInt(kSpeechSwitch.Key(), &g_switches.speech);
  if (MusicOn()) MusicPlayer::Get().Start();
}

void InitDeferred() {
  if (!IsOn() || g_deferred) return;
  g_deferred = true;
  SpeechStart();
  LoadExcitement();
  SetCommentaryVolume(kCommentaryVolumeOption.Get());
  SetMusicVolume(kMusicVolumeOption.Get());
}

void StartLoadingMusic() {
  if (!IsOn()) return;
  if (MusicOn()) MusicPlayer::Get().Stop();
  Aems::StartLoadingMusic(MusicPlayer::Get().VolumePercent() * 32767 / 100);
}

void StopLoadingMusic() {
  if (IsOn()) Aems::StopLoadingMusic();
}

void LoadMatchAudio(LoadProgress progress) {
  if (!IsOn()) return;
  LoadMixerPreset();
  ReadMixTable();
  ApplyMixTable();
  if (progress) progress();
  SpeechLoadMatch();
  if (progress) progress();
  ResetExcitement();
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  Aems::SetupMatchGuarded(home ? home->assetId : 0, away ? away->assetId : 0, home ? home->speechCountry : 0,
                          away ? away->speechCountry : 0);
}

void ResetState() {
  if (!IsOn()) return;
  Aems::ResetMatch();
  Chants::Reset();
  SpeechReset();
  ResetExcitement();
  if (MusicOn()) MusicPlayer::Get().ClearOneShotLock();
}

void EnterMatch() {
  if (!IsOn()) {
    // The director is part of the match: it hears the match whatever the audio switches say.
    AiAUDIO_registerevents();
    AiAUDIO_registerplayevents();
    return;
  }
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  Chants::SetupMatch(home ? home->assetId : 0, away ? away->assetId : 0, chantIndex(home), chantIndex(away),
                     home ? home->leagueId : 0, away ? away->leagueId : 0);
  RegisterMatchEvent(MEV_MENU_OPEN, 20, onPauseMenuEvent);
  RegisterMatchEvent(MEV_MENU_CLOSE, 20, onPauseMenuEvent);
  if (MusicOn()) MusicPlayer::Get().EnterMatch();
  AiAUDIO_registerevents();
  AiAUDIO_registerplayevents();
}

void LeaveMatch() {
  if (!IsOn()) {
    ClearMatchEvents();
    return;
  }
  Chants::EndMatch();
  Aems::UnloadMatch();
  SpeechEndMatch();
  ClearMatchEvents();
}

bool Service(int frontEnd) {
  if (!IsOn()) return false;
  if (g_recording) recordFrame(frontEnd != 0);
  if (frontEnd == 0) {
    if (Aems::Enabled()) Aems::SfxManager::Get().Frame();
    Chants::Update();
    SpeechUpdate();
    if (g_switches.hardwareMixer && MatchTick() > 600) ReloadAudioMix();
    UpdateExcitement();
  }
  return MusicOn() ? MusicPlayer::Get().Update(frontEnd != 0) : false;
}

void ServiceLoading() {
  if (IsOn() && g_recording) recordFrame(true);
}

Clock RecordingClock() { return IsOn() && g_recording ? recordClock : nullptr; }

void Shutdown() {
  if (!IsOn()) {
    CloseArchive(&g_audioBig);
    return;
  }
  if (MusicOn()) MusicPlayer::Get().Unload();
  Chants::Unload();
  SpeechShutdown();
  Aems::Shutdown();
  RemoveMovieAudio();
  SND_shutdown();
  if (g_recording) {
    host::audio_record_close();
    snd::output_setmanual(false);
    snd::stream_setsynchronousreads(false);
    SetSpeechClock(nullptr);
    g_recording = false;
  }
  if (g_heap) MEM_free(g_heap);
  g_heap = nullptr;
  CloseArchive(&g_audioBig);
  VOKS_shutdown();
  g_deferred = false;
  g_started = false;
}

// ---------------------------------------------------------------------------------------------------
// Pause, video and focus

void PauseMatch() {
  if (!IsOn()) return;
  const int32_t period = g_aiEngine.clock.currentPeriod;
  if ((FinalWhistleSaid() && (period == 1 || period == 3)) || (period > 1 && ShootoutEndState() > 0)) {
    Aems::Pause();
    Chants::Stop();
  }
  SpeechPause();
  if (MusicOn()) MusicPlayer::Get().Pause();
}

void PauseForVideo() {
  if (!IsOn()) return;
  Aems::Pause();
  Chants::Stop();
  SpeechPause();
  if (MusicOn()) MusicPlayer::Get().Pause();
}

void ResumeAfterVideo() {
  if (!IsOn()) return;
  if (MusicOn()) MusicPlayer::Get().FadeOut(0);
  Chants::Resume();
  Aems::Resume();
  SpeechStopAndFlush();
}

void OnFocusLost() {
  if (!IsOn()) return;
  Aems::FocusPause();
  Chants::FadeAll();
  if (MusicOn()) MusicPlayer::Get().Pause();
  SpeechPause();
}

void OnFocusGained() {
  if (!IsOn()) return;
  Aems::FocusResume();
  if (MusicOn()) MusicPlayer::Get().Resume();
  SpeechStopAndFlush();
}

// ---------------------------------------------------------------------------------------------------
// Volumes and menu sounds

void SetCommentaryVolume(int percent) {
  if (IsOn()) SetSpeechVolume(percent);
}

void SetSfxVolume(int percent) {
  if (!IsOn()) return;
  Aems::SetMasterVolume(percent);
  Chants::SetVolume(percent, 0);
}

void SetMusicVolume(int percent) {
  if (!IsOn() || !MusicOn()) return;
  MusicPlayer& m = MusicPlayer::Get();
  m.SetVolumePercent(percent);
  m.SetVolume(percent, 0);
}

void LoadFrontEndSfx() {
  if (IsOn()) Aems::LoadFrontEndBank();
}

void UnloadFrontEndSfx() {
  if (IsOn()) Aems::UnloadFrontEndBank();
}

void PlayFrontEndSfx(int n) {
  if (IsOn()) Aems::PlayFrontEndSfx(n);
}

void StartRetroSfx() {
  if (IsOn() && MusicOn()) MusicPlayer::Get().FrontEndDuck(true);
}

void StopRetroSfx() {
  if (IsOn() && MusicOn()) MusicPlayer::Get().FrontEndDuck(false);
}

void StartCounterSfx() {
  if (IsOn()) Aems::StartCounter();
}

void StopCounterSfx() {
  if (IsOn()) Aems::StopCounter();
}

// ---------------------------------------------------------------------------------------------------
// Music

namespace {
bool musicReady() { return IsOn() && MusicOn(); }
}  // namespace

bool PlaySong(int index, int volume, int flag) {
  if (!musicReady()) return false;
  MusicPlayer& m = MusicPlayer::Get();
  m.SetVolumePercent(volume);
  return m.Play(index, 0, flag != 0);
}

void RefreshPlaylist() {
  if (musicReady()) MusicPlayer::Get().RefreshPlaylist();
}

void StartMusic(int fromTitle) {
  if (musicReady()) MusicPlayer::Get().StartFromFrontEnd(fromTitle != 0);
}

bool IsMusicPlaying() {
  if (!musicReady()) return false;
  const MusicPlayer::State s = MusicPlayer::Get().GetState();
  return s == MusicPlayer::STARTING || s == MusicPlayer::PLAYING;
}

int StopMusic() {
  if (!musicReady()) return 0;
  MusicPlayer::Get().Stop();
  return 0;
}

void FadeOutMusic() {
  if (musicReady()) MusicPlayer::Get().FadeOut(800);
}

int GetSongPosition() { return musicReady() ? MusicPlayer::Get().GetPosition() : -1; }

int GetSongLength(int index) {
  if (!musicReady()) return 0;
  const MusicPlayer& m = MusicPlayer::Get();
  const int end = index == m.Current() ? m.GetEnd() : 0;
  return end < 0 ? 0 : end;
}

// With audio off the empty text; with the music off the unknown-song text.
const char* GetSongName(int index) {
  return !IsOn() ? GetEmptyText() : MusicOn() ? MusicPlayer::Get().SongName(index) : kUnknownSongText;
}
const char* GetSongArtist(int index) {
  return !IsOn() ? GetEmptyText() : MusicOn() ? MusicPlayer::Get().SongArtist(index) : kUnknownSongText;
}
const char* GetSongAlbum(int index) {
  return !IsOn() ? GetEmptyText() : MusicOn() ? MusicPlayer::Get().SongAlbum(index) : kUnknownSongText;
}
int GetSongCountry(int index) { return musicReady() ? MusicPlayer::Get().SongId(index) : -1; }
int GetCurrentSong() { return musicReady() ? MusicPlayer::Get().Current() : -1; }
int GetListedSongCount() { return musicReady() ? MusicPlayer::Get().SongCount() : 0; }
int FindAnthem(int country) { return musicReady() ? MusicPlayer::Get().FindSongById(country) : -1; }
bool IsSongEnabled(int index) { return MusicPlayer::Get().IsSongEnabled(index); }
const char* GetEmptyText() { return ""; }

}  // namespace Audio
