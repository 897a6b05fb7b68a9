// Arbitrary bytes as a cut-scene shot archive ("<shot>.viv", the shot named by the archive's first
// member): the player's reader either refuses it or gives at most 25 actors whose roles lie in their
// ranges, whose clips place them at finite points with state records that fit, a camera whose key tracks
// evaluate and ".pc.set" lists of finite numbers within their tables, reading nothing outside the image.
// fuzz-deps: presentation_cutscene
// fuzz-flags: -fno-rtti
#include <cmath>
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
  const NisFlip flip{true, 0.5f, {100.0f, 0.0f, -200.0f}};
  for (int32_t i = 0; i < n; ++i) {
    NisActor a{};
    a.clip = roles[i].channel;
    std::memcpy(a.root, roles[i].root, sizeof a.root);
    a.rootHeading = roles[i].rootHeading;
    a.turned = roles[i].turned;
    a.side = 0, a.index = i % 11;
    for (int32_t frame : {-5, 0, 40, 100000}) {
      frame == -5 ? NIS_bindActor(&a, flip, frame) : NIS_driveActor(&a, flip, frame);
      if (!std::isfinite(a.position[0]) || !std::isfinite(a.position[2]) || !std::isfinite(a.heading)) std::abort();
      // Exactly the room the record needs, so that a write past it is seen.
      std::vector<uint8_t> record(40);
      const int32_t bytes = NIS_writeActorState(a, record.data(), static_cast<int32_t>(record.size()));
      if (bytes != 0 && bytes != 40) std::abort();
    }
  }
  for (const char* letters : {"dl", "nl", "ol"}) {
    NisShotSets sets;
    NIS_readShotSets(d, letters, 3, &sets);
    if (sets.luminosityCount < 0 || sets.luminosityCount > NIS_LUMINOSITY_VALUES) std::abort();
    for (int32_t k = 0; k < sets.luminosityCount; ++k)
      if (!std::isfinite(sets.luminosity[k])) std::abort();
    for (int32_t k = 0; sets.freezeLighting && k < NIS_LIGHTING_VALUES; ++k)
      if (!std::isfinite(sets.lighting[k])) std::abort();
  }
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
