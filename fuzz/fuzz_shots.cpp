// Arbitrary bytes as a cut-scene shot archive ("<shot>.viv", the shot named by the archive's first
// member): the player's reader either refuses it or gives at most 25 actors whose roles lie in their
// ranges and a camera whose key tracks evaluate, reading nothing outside the image.
// fuzz-deps: presentation_cutscene
// fuzz-flags: -fno-rtti
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation/key_tracks.h"
#include "platform/file/bigdir.h"
#include "platform/memory/mem.h"
#include "presentation/cutscene/nis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  const char* first = BIGDIR_findEntry(bytes.data(), bytes.size(), nullptr, 0, nullptr, nullptr, nullptr);
  std::string shot = first != nullptr ? std::string(first, strnlen(first, 64)) : "SHOT";
  if (shot.size() > 4 && shot.compare(shot.size() - 4, 4, ".bnk") == 0) shot.resize(shot.size() - 4);
  NisShotData d;
  if (!NIS_openShot(bytes.data(), bytes.size(), shot.c_str(), &d)) {
    if (d.bank != nullptr || d.shot != nullptr || d.camera != nullptr) std::abort();
    return 0;
  }
  NisActorRole roles[NIS_MAX_ACTORS];
  const int32_t n = NIS_shotRoles(d, roles, NIS_MAX_ACTORS);
  if (n < 0 || n > NIS_MAX_ACTORS) std::abort();
  for (int32_t i = 0; i < n; ++i)
    if (roles[i].sideRule < 0 || roles[i].sideRule > 4 || roles[i].castKind < 0 || roles[i].castKind > 18 ||
        std::memchr(roles[i].name, '\0', sizeof roles[i].name) == nullptr)
      std::abort();
  if (d.camera != nullptr) {
    Animation::KeyTrackPlayer camera;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    camera.Start(d.camera, 0.5f, origin, true);
    for (float t = 0.0f; t < 200.0f; t += 37.0f) {
      camera.Advance(37.0f);
      for (int32_t c = 0; c < 8; ++c) (void)camera.GetValue(c, t);
    }
  }
  NIS_closeShot(&d);
  return 0;
}
