// The body joints 0-25 of the sample's skeleton (sample/anim/body.csv): each joint's bind translation
// from its parent, rotations identity. Installed as the animation system's bind pose, a body without
// animation stands as the game's bodies do: pelvis at 52, chest (joint 3) at 72, ankles at 4.
#pragma once

#include "animation/pose_math.h"

namespace testkit {

inline void setBodyBindPose() {
  static constexpr float kJoints[26][3] = {
      {0, 52, 0},  {0, 7, 0},   {0, 7, 0},   {0, 6, 0},   {0, 8, 0},   {0, 6, 0},   {4, 4, 0},
      {6, 0, 0},   {0, -14, 0}, {0, -12, 0}, {0, -3, 0},  {0, -3, 0},  {-4, 4, 0},  {-6, 0, 0},
      {0, -14, 0}, {0, -12, 0}, {0, -3, 0},  {0, -3, 0},  {5, -2, 0},  {0, -23, 0}, {0, -23, 0},
      {0, -3, 6},  {-5, -2, 0}, {0, -23, 0}, {0, -23, 0}, {0, -3, 6},
  };
  for (int j = 0; j < 26; ++j) {
    const float rotation[4] = {0, 0, 0, 1};
    const float translation[4] = {kJoints[j][0], kJoints[j][1], kJoints[j][2], 1};
    Animation::SetBindPoseEntry(j, rotation, translation);
  }
}

}  // namespace testkit
