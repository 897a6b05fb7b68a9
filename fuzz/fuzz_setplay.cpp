// Arbitrary bytes as a set-play routine: a parse either refuses it or gives a routine whose every role,
// step and key can be walked and laid out on the pitch; the same bytes stored in an archive behind an
// index load the same way (unless they read as packed data, which is unpacked first).
// fuzz-deps: zevo_sim testkit_base platform_file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "match/setpieces/restart.h"
#include "match/setpieces/setplay.h"
#include "platform/file/lz.h"
#include "testkit/setplay_writer.h"

namespace {

float walk(const SetPlay* sp) {
  float sum = sp->spot.x + sp->spot.z;
  if (sp->roleCount < 0) std::abort();
  for (int32_t i = 0; i < sp->roleCount; ++i) {
    const SetPlayRole* role = sp->roles[i];
    if (role->stepCount < 0) std::abort();
    for (int32_t s = 0; s < role->stepCount; ++s) {
      const SetPlayStep* step = role->steps[s];
      if (step->keyCount < 0) std::abort();
      for (int32_t k = 0; k < step->keyCount; ++k) sum += step->keys[k].position.x + step->keys[k].b;
    }
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  SetPlay* sp = SETPLAY_parse(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  if (sp) {
    volatile float sink = walk(sp);
    (void)sink;
    const Vec3 spot{-1.0f, 0.0f, 1.0f};
    RESTART_buildRoles(sp, &spot);
    if (g_setPieceRestart.stepCount[0] > RESTART_MAX_STEPS || g_setPieceRestart.stepCount[1] > RESTART_MAX_STEPS)
      std::abort();
  }
  const bool parsed = sp != nullptr;
  static std::vector<uint8_t> index, archive;
  testkit::SetPlayLibraryWriter w;
  w.addRaw(2, 7, 1, bytes);
  index = w.index();
  archive = w.archive();
  SETPLAY_loadLibrary(index.data(), index.size(), archive.data(), archive.size());
  // A member that reads as packed data is unpacked first, so only a plain one must agree with the parse.
  const bool found = SETPLAY_find(0x20007, 1) != nullptr;
  if (!PACK_ispacked(bytes.data(), bytes.size()) && found != parsed) std::abort();
  SETPLAY_freeLibrary();
  return 0;
}
