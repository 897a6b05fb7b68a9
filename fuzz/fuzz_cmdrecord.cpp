// Arbitrary bytes as a stored command recording: the reader must refuse anything damaged without
// reading outside the bytes, and every frame it accepts must execute within its own bytes, command for
// command, through the command stream's playback.
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "match/determinism/command_record.h"
#include "match/determinism/command_stream.h"

namespace {

CommandRecordReader g_reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  // An exactly-sized copy, so that any read past the file is caught.
  std::vector<uint8_t> file(data, data + size);
  file.shrink_to_fit();
  if (g_reader.Open(file.empty() ? nullptr : file.data(), file.size()) != CMDRECORD_OK) {
    const uint8_t* frame;
    int32_t count, bytes;
    if (g_reader.Next(&frame, &count, &bytes)) std::abort();  // nothing comes out of a refused file
    return 0;
  }
  // Every frame the reader checked fills its bytes exactly.
  CommandRecordReader check;
  if (check.Open(file.data(), file.size()) != CMDRECORD_OK) std::abort();
  const uint8_t* frame;
  int32_t count, bytes;
  while (check.Next(&frame, &count, &bytes)) {
    if (bytes < 0 || bytes >= AICMD_FRAMESIZE || frame < file.data() || frame + bytes > file.data() + file.size())
      std::abort();
    if (AICMD_executeFrame(frame, count, bytes) > bytes) std::abort();
  }
  // And played back through the stream, each end command taking the next frame.
  AICMD_close();
  AICMD_open();
  if (!AICMD_startPlayback([](const uint8_t** f, int32_t* c, int32_t* s) { return g_reader.Next(f, c, s); }))
    std::abort();
  for (uint32_t i = 0; i <= g_reader.FrameCount() && AICMD_isOpen(); ++i) AICMD_add(CMD_END_FRAME, nullptr, 0);
  AICMD_stopRecordingOrPlayback();
  return 0;
}
