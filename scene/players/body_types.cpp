// The body types: five tables of the 51 bone matrices the skinning applies after the pose (the pose
// driver's inverse bind matrices), each bone scaled by "bodytype.txt".
#include <cstdio>
#include <cstring>

#include "animation/pose_driver.h"
#include "foundation/system/asynchloader.h"
#include "scene/players/player_render.h"

namespace {

float g_bodyTypes[RMPLAYER_BODY_TYPES][RMPLAYER_BONES * 16];

void onBodyTypes(void* buffer, int32_t size, int32_t, void*) {
  if (!buffer) return;
  RMPlayer_applyBodyTypes(static_cast<const char*>(buffer), size > 0 ? static_cast<size_t>(size) : 0);
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

}  // namespace

void RMPlayer_resetBodyTypes() {
  const Animation::PoseDriver* driver = Animation::PoseDriver::Instance();
  const float* bind = driver ? driver->InverseBindMatrices() : nullptr;
  const int32_t bones = driver && bind ? static_cast<int32_t>(driver->BodySkeleton().BoneCount()) : 0;
  for (float(&type)[RMPLAYER_BONES * 16] : g_bodyTypes)
    for (int32_t b = 0; b < RMPLAYER_BONES; ++b) {
      float* m = &type[16 * b];
      if (b < bones) {
        std::memcpy(m, bind + 16 * b, 16 * sizeof(float));
      } else {
        std::memset(m, 0, 16 * sizeof(float));
        m[0] = m[5] = m[10] = m[15] = 1.0f;
      }
    }
}

void RMPlayer_loadBodyTypes() {
  RMPlayer_resetBodyTypes();
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  if (loader && loader->FileExists("bodytype.txt")) loader->Load("SGSM", "bodytype.txt", 10, 256, onBodyTypes, nullptr, 0);
}

void RMPlayer_applyBodyTypes(const char* text, size_t size) {
  if (!text) return;
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n' && text[end] != '\0') ++end;
    char line[256];
    const size_t length = end - at;
    // A line too long for any five numbers is not one of them.
    if (length < sizeof line) {
      std::memcpy(line, text + at, length);
      line[length] = '\0';
      int type = -1, bone = -1;
      float x = 0, y = 0, z = 0;
      if (std::sscanf(line, "%d %d %f %f %f", &type, &bone, &x, &y, &z) == 5 && type >= 0 &&
          type < RMPLAYER_BODY_TYPES && bone >= 0 && bone < RMPLAYER_BONES) {
        // Post-multiplying by diag(x, y, z, 1) scales the matrix's first three columns.
        float* m = &g_bodyTypes[type][16 * bone];
        for (int32_t row = 0; row < 4; ++row) {
          m[4 * row + 0] *= x;
          m[4 * row + 1] *= y;
          m[4 * row + 2] *= z;
        }
      }
    }
    if (end < size && text[end] == '\0') break;
    at = end + 1;
  }
}

const float* RMPlayer_bodyType(int32_t type) {
  return type >= 0 && type < RMPLAYER_BODY_TYPES ? g_bodyTypes[type] : nullptr;
}
