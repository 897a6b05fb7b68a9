// The match render data cleared, with a pitch of the given width and length in its pitch geometry.
#pragma once

#include <cstring>

#include "scene/match/render_data.h"

namespace stadiumtest {

inline void ClearRenderDataWithPitch(float width, float length) {
  std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
  std::memcpy(&g_matchRenderData.pitchGeometry[0], &width, 4);
  std::memcpy(&g_matchRenderData.pitchGeometry[1], &length, 4);
}

}  // namespace stadiumtest
