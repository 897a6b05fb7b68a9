// The game audio's per-frame service in a match, as the match task calls it: Audio::Service(0) with
// the sample banks of a match loaded, the crowd's beds running and the ball in play (the effects
// manager's frame with its 45 mix variables, the players' calls and elements, the music's update).
// Output passes are run by hand between the timed calls, so the mixer thread's work is not counted.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <vector>

#include "audio/game/audio_system.h"
#include "audio/game/interface.h"
#include "audio/game/sfx_manager.h"
#include "audio/game/tournament_context.h"
#include "audio/lib/output.h"
#include "audio/lib/snd.h"
#include "audio/lib/snd_internal.h"
#include "foundation/system/allocator.h"
#include "foundation/tunables/mirelin.h"
#include "host/audio/audio.h"
#include "match/core/engine_state.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"

namespace {

bool startAudio() {
  if (!MEM_getheap(0) && !System::RealMemory::Create(64 << 20)) return false;
  Mirelin& t = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!t.IsInitialised() && !t.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr))
    return false;
  if (!FILESYS_isrunning() && !FILESYS_init(0, 0, 0)) return false;
  if (chdir(ZEVO_GAME_DIR) != 0) return false;
  host::audio_select(host::AUDIO_FAKE);
  snd::output_setmanual(true);
  for (const char* key : {"AUDIO", "SFX", "MUSIC", "CHANTS", "SPEECH"}) t.SetInt(key, 1);
  t.SetInt("PLAYER_CALLS_FREQUENCY", 150);
  t.SetInt("CROWD_ELEMENTS_FREQUENCY", 420);
  t.SetInt("LOADING_MUSIC_LOOPS", 2);
  t.SetInt("OPTIONS/GAMESFXVOLUME", 80);
  Audio::Init();
  g_aiAudioContext = AiAudioTournamentContext{};
  g_aiAudioContext.crowdBank[0] = 5;
  g_aiAudioContext.crowdBank[1] = 11;
  g_aiAudioContext.homeCrowdShare = 70;
  Aems::SfxManager::Get().SetupMatch(1, 2, 1, 2);
  g_aiEngine.gameState = 9;
  return Aems::SfxManager::Get().BankLoaded(Aems::BANK_PITCH);
}

void BM_AudioServiceInMatch(benchmark::State& state) {
  static const bool ready = startAudio();
  if (!ready) {
    state.SkipWithError("the audio or its sample banks could not be started");
    return;
  }
  std::vector<int16_t> out(size_t(882) * 2);
  int frame = 0;
  for (auto _ : state) {
    Audio::Service(0);
    // A 50th of a second of output every frame, outside the timing.
    state.PauseTiming();
    if (++frame % 8 == 0) Aems::PlaySfx(0, 16384, 120, 70);
    SND_service();
    SND_lock();
    snd::mixer_render(out.data(), 882);
    SND_unlock();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AudioServiceInMatch)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
