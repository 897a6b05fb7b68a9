// The crowd's beach balls: up to four balls bouncing along arcs inside areas of the stands that the
// location tags give ("Beachballs<Lit|Shad><stand><corner>"), each in the colours of the stand's
// supporters. The scene's beach-ball models read each ball's matrix from its state in the match render
// data; the cut-scene player switches them on and off.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/match/frame_calls.h"

struct SHAPE;
class TAR;
namespace SGSM {
struct ModelInstance;
}

namespace SGSM {

struct BeachBall {
  int32_t* state;  // 20 words: the 4x4 matrix the models read, then the index parity
  float matrix[16];  // copied into the state after each change
  float t;
  float curveA[3], curveB[3], curveC[3];
  float start[3], control[3], end[3];
  float spinX, spinY;
  bool forward;
  bool shaded;
  float area[4][3];  // TL, TR, BL, BR
  float pause;
  int32_t lastClock;
};

}  // namespace SGSM

constexpr int32_t BEACHBALL_MAX = 4;

// BEACHBALL_setStates (frame_calls.h) takes the ball states of the render data.
void BEACHBALL_enable(bool on);
bool BEACHBALL_isEnabled();
// One beach-ball scene object, in scene order: its texture (recoloured when it holds 32-bit texels; the
// device's copy is uploaded again when given).
void BEACHBALL_sceneLoad(SHAPE* texture, TAR* deviceTexture);
void BEACHBALL_sceneUnload();
// Per frame: the object's visibility follows the switch, and every ball moves while it is on.
void BEACHBALL_update(SGSM::ModelInstance* object);
int32_t BEACHBALL_count();
const SGSM::BeachBall* BEACHBALL_get(int32_t index);
// The ball's height factor of the squash at t.
float BEACHBALL_squash(float t);
