// The HUD: the 2-D overlay over the rendered match. The match scene reaches it through its binding
// table (HUD_findSceneCallback gives the render manager its entries); once per rendered frame the HUD
// pass scales the 2-D transform to a 640 x 480 canvas (the horizontal factor x 0.75 more in
// widescreen), places its elements at anchors from the safe frame, walks the engine's live
// notification rows to see what to show and draws, in this order: the message line, the shoot-out tally
// or the score display, the radar, the row-driven elements (name bars, prompts, the advantage panel, the
// tactics indicators) and the results ticker; the deferred text lies above all of it. During a replay
// only the replay indicator and the deferred text are drawn; with the pause menu up only the deferred
// text (and the replay indicator while the highlight reel runs). With "OPTIONS/VISUALINDICATORS" off
// the row-driven elements are not drawn.
//
// What the HUD asks of the layers above (the pause menu, the highlight reel, the online side, the
// message line, the tournament's other grounds) comes through HudLinks, which the boot installs; every
// answer is neutral until then.
//
// Game thread only: the HUD reads the engine's records between ticks and never writes them.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"
#include "scene/core/overlay.h"
#include "scene/graph/scene_loader.h"

class AiPlayer;
struct Notification;

namespace SGSM {
struct ModelInstance;
struct TexturePage;
}

struct HudLinks {
  // The pause menu is up.
  bool (*pauseMenuUp)() = nullptr;
  // The match flow's highlight reel runs.
  bool (*highlightReelOn)() = nullptr;
  // Online, the side this machine plays (0 or 1); any other answer when offline or without a side.
  int32_t (*localSide)() = nullptr;
  // The message line (the online pause notice): whether it shows, and its text.
  bool (*message)(const char** text) = nullptr;
  // The tournament's list of other matches exists; an entry's result record {home goals, away goals,
  // home team id, away team id, two further words} (false: nothing filled); a team's name by id.
  bool (*otherMatchList)() = nullptr;
  bool (*otherResult)(const uint8_t reference[8], int32_t out[6]) = nullptr;
  const char* (*teamName)(int32_t teamId) = nullptr;
  // The match camera's scheme (the radar turns with the end-to-end ones).
  int32_t (*cameraScheme)() = nullptr;
  // A saved highlight clip plays back, and the match time of the clip playing, in seconds.
  bool (*highlightPlaying)() = nullptr;
  int32_t (*highlightClipSeconds)() = nullptr;
};
// Copies the links; null returns to the neutral answers.
void HUD_setLinks(const HudLinks* links);
const HudLinks& HUD_links();

// The canvas anchors, from the safe frame's base rectangle {x, y, w, h} (default 32, 24, 576, 432):
// left x, top y, centre x + w / 2, right x + w, bottom y + h, top band 57 - y, upper bottom line
// bottom - 373; in widescreen the x values (left, centre, right) are x 4/3.
struct HudAnchors {
  float left, top, centre, right, bottom, topBand, upperBottom;
};
HudAnchors HUD_computeAnchors(const float base[4], bool widescreen);
// The anchors of the current pass, and their update from the safe frame and the screen mode (each pass
// begins with it).
const HudAnchors& HUD_getAnchors();
void HUD_updateAnchors();
// Seconds of the platform timer, taken once a pass.
float HUD_getTime();
// Pushes the 2-D transform and scales it to the canvas (false when the stack is full: nothing pushed).
bool HUD_pushCanvas();

// Notification kinds the HUD reads.
enum HudRowKind : int32_t {
  HUDROW_NAME_BAR = 0,
  HUDROW_INDICATOR = 1,
  HUDROW_INDICATOR_ALT = 2,
  HUDROW_OFFSIDE_LINE = 4,
  HUDROW_PROMPT_HOME = 5,
  HUDROW_PROMPT_AWAY = 6,
  HUDROW_ADVANTAGE = 7,
  HUDROW_AIM_WEDGE = 8,
  HUDROW_ADDED_TIME = 9,
  HUDROW_IGNORED = 10,
  HUDROW_DISTANCE = 11,
  HUDROW_TOGGLE_FIRST = 12,
  HUDROW_TOGGLE_LAST = 13,
  HUDROW_COMPASS_FIRST = 14,
  HUDROW_COMPASS_LAST = 15,
};

// The per-frame flags of the pass.
struct HudFrameFlags {
  uint8_t nameBar[2];
  uint8_t prompt, panel, addedTime, ignored, distance, toggle, compass;
  uint8_t shootout, score, radar, replay, message;
};

// What the last pass drew, element by element (row indices of the notification table, -1 none).
struct HudPassStats {
  int32_t passes;        // passes since HUD_init
  bool replayIndicator, message, shootout, score, radar, ticker;
  int32_t nameBarRows[2];  // the row whose name bar each display side drew
  int32_t promptRows, panelRows, distanceRows, toggleRows, compassRows;  // rows drawn of each
};
const HudFrameFlags& HUD_getFrameFlags();
const HudPassStats& HUD_getPassStats();

// The team of a row's player slot (team x 11 + index), -1 for none; its display side (0 left, 1 right;
// -1 without a player): in game state 6 the team itself, otherwise 0 when the team attacks towards -z.
int32_t HUD_rowTeam(int32_t slot);
int32_t HUD_displaySide(int32_t team);

// --- Scene entry points -------------------------------------------------------------------------------

// Bindings 210-212: the indicators' pages and the HUD; the indicators then the HUD drawn; released.
void HUD_sceneInit(SGSM::ModelInstance* context);
void HUD_sceneRender();
void HUD_sceneRelease();
// Bindings 213-215.
void HUD_init(SGSM::ModelInstance* context);
void HUD_render();
void HUD_release();
// Bindings 243, 244: the scene flag of the render data set to 1.
void HUD_setSceneFlag();
// Bindings 255, 257: a mode word stored and cleared (nothing reads it).
void HUD_setOverlayMode(int32_t value);
void HUD_clearOverlayMode();
int32_t HUD_getOverlayMode();
// The notification key of a player (the engine's player-key hook, which the boot installs): his slot,
// team x 11 + his place in the line-up; -1 for a team or player id not on the pitch.
int32_t HUD_playerKey(int32_t team, int32_t playerId);
// Fires match event 191 with the value and the flag.
void HUD_fireMomentumEvent(int32_t team, int32_t value, int32_t flag);

// The scene callback of a name in the binding table (the HUD's, the score display's, the ticker's and
// the indicators'), in the form the scene calls it; null for another name.
SGSM::SceneCallback HUD_findSceneCallback(const char* name);

// --- Pages ---------------------------------------------------------------------------------------------

// The indicators' pages from the scene: the main page (entry 'indc', "Effects::IndicatorTextures"), the
// fourth page ('tpdb') and a page per side from the sources binding 248 keeps.
void INDICATOR_init(SGSM::ModelInstance* context);
void INDICATOR_release();
void INDICATOR_render();
// Binding 248: the instance's first page becomes side 1's source (side non-zero) or side 0's.
void INDICATOR_setSidePage(SGSM::ModelInstance* context, int32_t side);
// Binding 249.
void INDICATOR_clearSidePages();
// Binding 256: every live kind-4 row.
void INDICATOR_renderLines();

// --- On-pitch markers, the aim wedge and the offside line (scene/hud/indicators.cpp) --------------------

// The frame the markers are placed in: the viewport clipped to the safe frame, relative to the viewport
// (left and right x 4/3 in widescreen), the viewport's size, the view and projection matrices, and the
// blink phase (0 to 1 every half second).
struct IndicatorFrame {
  float left, top, right, bottom;
  float viewportWidth, viewportHeight;
  Mat44 view, projection;
  float blink;
};
IndicatorFrame& INDICATOR_getFrame();
void INDICATOR_beginFrame();
// The markers' pictures, the wedge's draw array and the offside line's module (from INDICATOR_init).
void INDICATOR_initMarkers();
void INDICATOR_releaseMarkers();
// A world point to viewport pixels (x 4/3 in widescreen when wide); false when it is behind the camera,
// whose point is then mirrored.
bool INDICATOR_project(float out[2], const Vec3& p, bool wide);
// Where a marker of that margin (its width) goes for the player's head, or for a point: true when it is
// held at the edge of the frame's rectangle, turned by the angle (turns) towards him.
bool INDICATOR_placeOnScreen(float* x, float* y, float* angle, const AiPlayer* player, float margin);
bool INDICATOR_placePoint(float* x, float* y, float* angle, const Vec3& point, float margin);
// A marker row: kind 1 half transparent, kind 2 opaque.
void INDICATOR_drawPlayer(const Notification& row, bool opaque);
// The last marker drawn: its place, whether held, its colour and the blink's alpha scale (256 steady).
struct IndicatorMarkerDrawn {
  float x, y;
  bool held;
  uint32_t colour;
  uint32_t alphaScale;
};
const IndicatorMarkerDrawn& INDICATOR_lastMarker();
// Null before INDICATOR_init or when the scene lacks the entry.
const RM2D::Sheet* INDICATOR_getPage();
const RM2D::Sheet* INDICATOR_getSidePage(int32_t side);
const RM2D::Sheet* INDICATOR_getFourthPage();
// A sheet over a scene page. The texture pool moves page images when it compacts, so the sheet follows
// its page's image (HUD_followPage before drawing from it); its regions stay where they are.
struct HudSheet {
  RM2D::Sheet* sheet = nullptr;
  SGSM::TexturePage* page = nullptr;
};
// The instance's page of that entry code (the page or one of its shapes so named), as a sheet allocated
// under `name`; an empty HudSheet without the page.
HudSheet HUD_makeSheet(const char* name, SGSM::ModelInstance* context, const char* code);
// The same over a page record already found (null: an empty HudSheet).
HudSheet HUD_makePageSheet(const char* name, SGSM::TexturePage* page);
void HUD_followPage(HudSheet* sheet);
void HUD_dropSheet(HudSheet* sheet);
