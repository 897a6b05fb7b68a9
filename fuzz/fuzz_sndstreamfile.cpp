// Stream files fed to a stream channel: whatever the chunks, headers that do not parse end their
// request, data blocks are checked against their chunk before they are queued, blocks of zero frames
// are dropped, the voice only ever reads queued data, and the channel's status stays within its requests.
// fuzz-deps: audio_lib testkit_base
#include <cstring>

#include "fuzz/sound_library.h"
#include "platform/file/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsound::start();
  static std::vector<uint8_t> streamer(STRM_memsize(6, 1, 1) + 65536);
  static std::vector<uint8_t> memory(8192);
  std::vector<uint8_t> copy(data, data + size);
  STRM_READER* reader = STRM_create(6, 1, 1, streamer.data(), streamer.size());
  if (!reader) std::abort();
  int channel = SND_openexternalstream(reader, nullptr, 3, 16, memory.data(), uint32_t(memory.size()));
  if (channel < 0) std::abort();
  SND_streamdata(channel, 0, 0);
  SND_streamdata(channel, 0, 0);
  STRM_addmemory(reader, copy.data(), uint32_t(copy.size()), 0x6C454353);
  STRM_addmemory(reader, copy.data(), uint32_t(copy.size()), 0x6C454353);
  for (int i = 0; i < 40; ++i) {
    SND_service();
    fuzzsound::render(128);
  }
  SND_STREAMSTATUS status;
  // The channel reports no more requests than it was opened with, and no negative time.
  if (SND_streamstatus(channel, &status) == 0 && (status.active < 0 || status.active > 3 || status.ms < 0)) std::abort();
  SND_closestream(channel);
  STRM_destroy(reader);
  return 0;
}
