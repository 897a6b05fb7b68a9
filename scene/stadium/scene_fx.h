// Scene effects and skin shading: the two small text files of a match's stadium and lighting set
// ("scfx-%d-%d.txt": fog, film grain, gradient; "s_%d_%d.skn": the players' sub-surface, specular and rim
// light), applied through the renderer's shader constants, and the full-screen passes drawn after the
// scene (film grain, the cut-scene colour overlay, the gradient). Beside them the small screen-drawing
// operations other modules share: the full-screen quad, 2-D rectangles, the 2-D brackets and the pop-up
// movies' icon hooks.
//
// Both files are outside input: every line is copied into a bounded buffer before it is read, a fog line
// counts only when it has exactly the fields of one of its four forms, and every value goes through its
// clamp (colours 0..255, start 0..0.99 below end, end 0.01..4, density 0..1, mode 0..3; a value that is
// not a number takes the bottom of its range).
//
// The grain's offsets draw from the platform generator (MATH_rand), never the simulation's.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/core/constants.h"

struct SHAPE;

// The ten words of an overlay block, in storage order.
enum : int32_t {
  SCENEFX_ON = 0,
  SCENEFX_BLUE1, SCENEFX_GREEN1, SCENEFX_RED1, SCENEFX_ALPHA1,
  SCENEFX_BLUE2, SCENEFX_GREEN2, SCENEFX_RED2, SCENEFX_ALPHA2,
  SCENEFX_BLEND,
  SCENEFX_OVERLAY_WORDS
};

struct SceneFxSkin {
  uint8_t subSurfaceOn, specularOn, rimOn;
  uint32_t subSurface[4];    // red, green, blue, density (0..255)
  SGR_SpecularDesc specular;  // colour red, green, blue (0..1), power; direction; bind-to-camera; offset
  float rim[3];
  float cutSceneRim[3];
};

struct SceneFxState {
  // The fog: colour 1 = red, green, blue, value 4; colour 2 = values 5..8; start, end; scale = value 11;
  // unused = value 12; density; mode.
  SGR_FogDesc fog;
  bool fogOn;
  int32_t grain[SCENEFX_OVERLAY_WORDS];
  int32_t gradient[SCENEFX_OVERLAY_WORDS];
  float grainExtentU, grainExtentV;
  SceneFxSkin skin;
  bool overlayOn;
  uint8_t overlayColour[4];  // alpha, red, green, blue
  SHAPE** grainTexture;
};

SceneFxState& SceneFx_state();
// The lighting set's defaults (skin, grain colour, fog) over the static ones.
void SceneFx_setDefaults(int32_t lightingSet);

// Parsers of the two files (text of `size` bytes, not necessarily terminated), into the state.
void SceneFx_parseEffects(const char* text, size_t size, SceneFxState* state);
void SceneFx_parseSkin(const char* text, size_t size, SceneFxSkin* skin);
// The fog line alone: true when it matched one of the four forms (the fog then as read and clamped);
// false leaves the fog off with every value 0.
bool SceneFx_parseFogLine(const char* line, SGR_FogDesc* fog, bool* on);

// Match entry: the defaults of the lighting set, then the two files requested.
void SceneFx_loadForMatch();
// The names SceneFx_loadForMatch asks for, for stadium s, the match's set and the plain lighting set:
// the effects file's name (empty with set 6) and the skin file's; an existence test picks among each's
// fall-backs.
void SceneFx_chooseFiles(int32_t stadium, int32_t set, int32_t plainSet, bool (*exists)(const char* name),
                         char effects[64], char skin[64]);

// Scene callbacks (binding indices 203, 204, 205, 1917 and 1918).
void SceneFx_applyShading(void* instance, void* argument);
void SceneFx_drawPasses(void* instance, void* argument);
void SceneFx_drawGradient(void* instance, void* argument);
void SceneFx_applyFog(void* instance, void* argument);
void SceneFx_reapplyFog(void* instance, void* argument);

// The cut-scene player's colour overlay.
void SceneFx_setOverlayOn(bool on);
void SceneFx_setOverlayColour(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue);

// --- Screen drawing ----------------------------------------------------------------------------------

// A full-screen quad: corners top-left, top-right, bottom-left, bottom-right, each with its colour and
// texture coordinates (u, v); no texture when `texture` is null.
void Screen_drawFullQuad(SHAPE** texture, const uint32_t colours[4], const float uvs[4][2]);
void Screen_begin2D();
void Screen_end2D();
// A 2-D quad of two triangles from (x, y) to (x + width, y + height), optionally textured; uvs are
// u0, v0, u1, v1.
void Screen_drawRect(float x, float y, float width, float height, uint32_t colour, const float uvs[4], SHAPE** texture);
void Screen_drawRectColours(float x, float y, float width, float height, const uint32_t colours[4], const float uvs[4],
                            SHAPE** texture);

// The pop-up movies' icon hooks: slot 0..2 drawn in the rectangle (x1, y1)-(x2, y2).
void PopupIcon_draw(int32_t slot, float x1, float y1, float x2, float y2);
void PopupIcon_begin();
void PopupIcon_end();
// The three hooks the front end's table of named drawing hooks takes, in order.
struct PopupIconHook {
  const char* name;
  void (*draw)(float left, float top, float right, float bottom);
};
extern const PopupIconHook kPopupIconHooks[3];
