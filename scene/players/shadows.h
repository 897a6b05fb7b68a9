// The player shadows. Hard shadows are flattened copies of the player models, one per stadium light
// slot, which the player render set-up builds through the planar matrices; soft shadows are quads laid
// on the ground in one batch of 144: one stretched quad per soft light source under each active player,
// a blob under each foot and one under the ball.
//
// The settings come from "shad_<stadium>_<lighting set>.shd" (else "shad_xx<set>.shd"), read through the
// asynchronous loader; three render switches decide how many hard and soft shadows are drawn. The counts
// read from the file are clamped to 0-4 (they index four light slots and the batch); a soft quad whose
// light stands straight above the player, or whose base and head stand at one height, is skipped.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The settings the file gives beside those the render data keeps (counts, hard light slots, soft
// sources).
struct ShadowSettings {
  int32_t hardCount = 1, softCount = 1, footShadows = 1;
  float softMinDistanceAlpha = 0.0f, softMaxDistanceAlpha = 0.0f;
  float footMinHeight = 7.4f, footMaxHeight = 56.5f;
  float footMinAlpha = 42.0f, footMaxAlpha = 0.0f;
  float footMinSize = 6.4f, footMaxSize = 48.0f;
};
const ShadowSettings& Shadows_settings();

// The effective switches into the render data (hard shadows drawn, soft shadows drawn, foot shadows on)
// and the records' shadow-light flags.
void Shadows_applySettings();
// At match entry: 1 hard, 1 soft, foot shadows on, applied; the stadium's file queued.
void Shadows_loadForMatch();
// Reads a settings text (the loader's completion); false when it ended before its last line, keeping
// the values read so far unapplied.
bool Shadows_parseFile(const char* text, size_t size);

// Scene callbacks: the batch made on the bound object's texture, drawn every frame, released.
void Shadows_initBatch(void* instance, void* argument);
void Shadows_draw(void* instance, void* argument);
void Shadows_releaseBatch(void* instance, void* argument);

// The quads added to the batch by the last draw, and the batch (null before the scene's set-up).
int32_t Shadows_quadCount();
struct RMDA;
const RMDA* Shadows_batch();
// One soft quad for a light at `light` between the base point and the head point: false (nothing added)
// when the light stands straight above, the base and head share a height, or the batch is full.
bool Shadows_addSoftQuad(const float light[3], const float base[3], const float head[3], float horizontal,
                         float vertical, float adjustment, float fade);
