// The sound library's mixer: 32 sample voices (XA ADPCM at 22050 Hz, looped, so they are decoded and
// resampled) and 8 streamed voices (16-bit PCM at 44100 Hz, fed block by block) mixed to 44.1 kHz
// stereo in 10 ms passes, as the mixer thread does. Reported: the share of one core per second of sound
// ("core_s_per_audio_s") and the cost of one voice for one second of sound ("s_per_voice_s").
// bench-deps: audio_lib host_audio testkit
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio/lib/output.h"
#include "audio/lib/snd.h"
#include "audio/lib/snd_internal.h"
#include "host/audio/audio.h"
#include "testkit/sound_writer.h"

namespace {

constexpr int kVoices = 32;
constexpr int kStreams = 8;
constexpr int kPass = 441;  // 10 ms at 44.1 kHz

std::vector<uint8_t> xaData(int blocks) {
  std::vector<uint8_t> out;
  for (int b = 0; b < blocks; ++b) {
    std::vector<int> nib(28);
    for (int i = 0; i < 28; ++i) nib[i] = ((b * 7 + i * 3) % 15) - 7;
    std::vector<uint8_t> blk = testkit::xaBlock(b % 4, 9, nib);
    out.insert(out.end(), blk.begin(), blk.end());
  }
  return out;
}

void BM_MixVoicesAndStreams(benchmark::State& state) {
  host::audio_select(host::AUDIO_FAKE);
  host::audio_fake_reset();
  snd::output_setmanual(true);
  std::vector<uint8_t> heap(262144);
  SND_setvoices(0, kVoices + kStreams);
  SND_setmemory(0, heap.data(), uint32_t(heap.size()));
  SND_start(0x090600);
  if (!SND_isstarted()) {
    state.SkipWithError("library did not start");
    return;
  }
  testkit::BankSample s;
  testkit::BankRegion r;
  const int frames = 28 * 400;
  r.tags.field(160, 10, 1).field(132, 22050, 2).field(133, frames, 4).field(134, 0, 4).field(135, frames, 4);
  r.channels.push_back(xaData(400));
  s.regions.push_back(r);
  std::vector<uint8_t> bank = testkit::writeSampleBank({s});
  int slot = -1;
  SND_registersamplebank(&slot, bank.data(), uint32_t(bank.size()));
  SND_PARAMS p;
  SND_defaultparams(&p);
  for (int i = 0; i < kVoices; ++i) {
    p.panOffset = int16_t(i * 2000);
    p.note = uint8_t(55 + i % 10);  // a spread of pitches
    if (SND_playsample(slot, 0, &p) < 0) state.SkipWithError("voice did not start");
  }

  // Streamed voices with their queues; each is fed 1024-frame blocks of one looping buffer.
  std::vector<int16_t> pcm(1024);
  for (int i = 0; i < 1024; ++i) pcm[i] = int16_t((i * 37) % 2000 - 1000);
  snd::VoiceQueue* queues[kStreams];
  SND_lock();
  for (int k = 0; k < kStreams; ++k) {
    int chosen[1];
    snd::voices_allocate(1, 101, chosen);
    snd::Voice& v = snd::state().voices[chosen[0]];
    v.rate = 44100;
    v.finalPitch = 4096;
    v.pitchFactor = 4096;
    v.volumeByte = 100;
    v.volume = 1.0f;
    v.level = 127;
    v.envLevel = 127 << 16;
    v.envTicks = -1;
    v.envCount = 1;
    v.lowPass = 65535;
    v.panAngle = uint16_t(k * 8000);
    queues[k] = snd::queue_create(8, 1);
    snd::SourceSpec spec{};
    spec.format = 8;
    spec.kind = snd::KIND_STREAMED;
    spec.channels = 1;
    spec.queue = queues[k];
    snd::mixer_buildchain(chosen[0], spec, {});
    snd::mixer_setstep(chosen[0]);
    snd::voice_recompute_gains(chosen[0]);
  }
  SND_unlock();

  std::vector<int16_t> out(kPass * 2);
  for (auto _ : state) {
    SND_lock();
    for (snd::VoiceQueue* q : queues) {
      snd::QueueBlock b{};
      b.frames = 1024;
      b.data[0] = reinterpret_cast<const uint8_t*>(pcm.data());
      b.bytes[0] = 2048;
      while (snd::queue_push(q, b)) {
      }
    }
    snd::mixer_render(out.data(), kPass);
    SND_unlock();
    benchmark::DoNotOptimize(out.data());
  }
  double audioSeconds = double(state.iterations()) * kPass / 44100.0;
  state.counters["core_s_per_audio_s"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["s_per_voice_s"] = benchmark::Counter(audioSeconds * (kVoices + kStreams),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  int live = 0;
  for (int i = 0; i < snd::state().voiceCount; ++i) live += snd::state().voices[i].inUse == 1;
  state.counters["voices_live"] = live;
  SND_lock();
  for (snd::VoiceQueue* q : queues) snd::queue_destroy(q);
  SND_unlock();
  SND_shutdown();
}
BENCHMARK(BM_MixVoicesAndStreams)->Unit(benchmark::kMicrosecond);

}  // namespace
