// The grass shells' inputs: a generated blade texture, a textured quad over the pitch with a high repeat,
// and three shader inputs published by name ("RMGrass::CameraPosition", "RMGrass::VSConstants",
// "RMGrass::PSConstants") for the scene's grass model and its render method. The shells themselves are
// drawn by that model, in the blade texture the start binds into its slot `gshl`.
//
// The blades draw from the user-interface runtime's generator (StadiumLinks::uiRandom), never the
// simulation's.
//
// Game thread only.
#pragma once

#include <cstdint>

struct SHAPE;
class TAR;

constexpr int RMGRASS_TEXTURE_SIZE = 128;
// The grass model's texture slot, into which the scene-bound start binds the blade texture.
constexpr const char* RMGRASS_TEXTURE_SLOT = "gshl";

struct RMGrassState {
  bool enabled;
  bool built;
  float cameraPosition[4];
  float vsConstants[4];
  float psConstants[4];
  SHAPE* texture;
  TAR* textureObject;
  void* batch;  // the texture batch (a TextureBatch), null without a device
  float corners[4][3];
  float uvs[4][2];
  int32_t cornerCount;
  float halfWidth, halfLength;
};
const RMGrassState& RMGrass_state();

// At render-manager start-up.
void RMGrass_publishSymbols();
// Scene callbacks (binding indices 222, 223 and 224). The start binds the blade texture into the grass
// model's instance, or hides the instance when there is no texture; the release hides it.
void RMGrass_init(void* instance, void* argument);
void RMGrass_update(void* instance, void* argument);
void RMGrass_release(void* instance, void* argument);
// Fills an N x N 32-bit shape with the blades, from the generator given.
void RMGrass_makeTexture(SHAPE* shape, uint32_t (*random)());
