// The front end's globe: the countries and continents, the globe's turn, zoom and position eased with
// cubic tweens, the countries' colours faded with colour timers and written into a small swatch of the
// globe texture (whose texels also say which country they belong to), the clipping plane at the globe's
// visible rim and the ring model placed there. The front end's globe scene (frontend_scene.h) starts and releases it; the
// GuiSetGlobe* script functions drive it.
//
// Angles are in degrees, colours four floats 0..1 in the order A, R, G, B; packed colours 32-bit ARGB.
// Front-end thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"
#include "scene/match/frame_calls.h"

constexpr int32_t GLOBE_COUNTRIES = 130;
constexpr int32_t GLOBE_CONTINENTS = 7;  // 1..6; entry 0 is left empty
constexpr float GLOBE_TRANSITION_SECONDS = 1.2f;

struct GlobeColour {
  float a, r, g, b;
};

// GLOBE_registerVariables (frame_calls.h) publishes "RM::Globe::PlaneEquation" and
// "RM::Globe::FresnelColour" for the render methods, at boot.
// The globe scene starts: directional lighting forced, the state set, the tables allocated. A second
// call without a release starts over.
void GLOBE_init();
void GLOBE_release();
bool GLOBE_isActive();

// Scene callbacks (the instance is the globe scene object's model instance).
void GLOBE_sceneLoad(void* instance, void* argument);
void GLOBE_draw(void* instance, void* argument);
void GLOBE_drawRing(void* instance, void* argument);

// The scene load's work on the globe texture's 32-bit texels: ocean texels coloured, each country's first
// texel found, every country coloured from its continent and its swatch painted neutral.
void GLOBE_prepareTexture(uint32_t* texels, int32_t width, int32_t height);
// One frame of the animation, frameTime seconds on: colour timers, then the tweens.
void GLOBE_advance(float frameTime);
// The rim plane, centre and radius for a globe centre in view space at the current scale.
void GLOBE_computeRim(const Vec3& viewCentre);

void GLOBE_zoom(int32_t in);  // 0 out to the continent, 1 in; a repeated value does nothing
void GLOBE_selectContinent(int32_t continent);
void GLOBE_selectCountry(int32_t country);
void GLOBE_selectContinentOfCountry(int32_t country);
void GLOBE_nextContinent();
void GLOBE_previousContinent();
void GLOBE_setCountryColour(int32_t country, const GlobeColour& colour);
void GLOBE_resetCountryColour(int32_t country);
float GLOBE_getTransitionTime();

// Read-outs for the screens and for tests.
int32_t GLOBE_getSelectedCountry();
int32_t GLOBE_getCurrentContinent();
bool GLOBE_isZoomedIn();
GlobeColour GLOBE_getCountryColour(int32_t country);   // the colour it fades to (or holds)
GlobeColour GLOBE_getShownColour(int32_t country);     // the colour its swatch shows now
int32_t GLOBE_getSwatchTexel(int32_t country);          // 0 = none
void GLOBE_getTurn(float* pitch, float* yaw);
float GLOBE_getScale();
Vec3 GLOBE_getPosition();
const float* GLOBE_getPlaneEquation();  // normal x, y, z, offset
const float* GLOBE_getFresnelColour();
float GLOBE_getRimRadius();
Vec3 GLOBE_getRimCentre();

// The script functions. Countries and continents out of range do nothing.
void GuiSetGlobeContinent(int32_t continent);
void GuiSetGlobeCountry(int32_t country);
void GuiSetGlobeContinentByCountry(int32_t country);
void GuiSetGlobeZoomContinent();
void GuiSetGlobeZoomCountry();
void GuiSetGlobeCountryBaseColour(int32_t country, int32_t r, int32_t g, int32_t b);
void GuiSetGlobeCountryResetColour(int32_t country);
void GuiSetGlobeContinentNext();
void GuiSetGlobeContinentPrev();
