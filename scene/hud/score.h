// The top of the HUD: the score and clock display in one of nine styles with its added-time sign, the
// penalty shoot-out tally drawn in its place during a shoot-out, the one-line message, and the ticker of
// the other grounds' results.
//
// The score display's pictures come from the score page (scene entry 'gmby'), built into the style that
// the match assets chose at match entry (the render data's score style and home zone): a generic style
// with the home zone's continent panels, seven national styles and the finals style. A piece the page
// lacks is an empty node. The display sits at the top-left anchor, or flush with the top-right one when
// "OPTIONS/TIMEDISPLAY_LOCATION" is set; the added-time sign ("ext1" to "ext4", one a minute of added
// time, at most four) hangs under it.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/hud/layout.h"

namespace SGSM {
struct ModelInstance;
}

constexpr int32_t SCORE_STYLES = 9;

// One style of the score display.
class ScoreDisplayStyle {
 public:
  ScoreDisplayStyle() = default;
  virtual ~ScoreDisplayStyle() = default;
  ScoreDisplayStyle(const ScoreDisplayStyle&) = delete;
  ScoreDisplayStyle& operator=(const ScoreDisplayStyle&) = delete;
  // The whole box at the current transform.
  virtual void Draw() { layout.Draw(); }
  // The box every piece lies in.
  virtual float Height() { return layout.Height(); }
  virtual float Width() { return layout.Width(); }

  HudLayout layout;
};

// The style `style` (0 generic .. 8 finals) from the page; the generic style takes the zone's continent
// panels (zones 1 to 6; another zone keeps them empty). Null for another style or without memory.
ScoreDisplayStyle* GUMBY_createStyle(int32_t style, int32_t zone, const RM2D::Sheet* page);

// Scene callbacks (bindings 266, 267): the score page from the instance's 'gmby' page, the style of
// the render data, the measured widths and the added-time signs; and their release.
void GUMBY_sceneInit(SGSM::ModelInstance* context);
void GUMBY_sceneRelease();
// The style of the render data built over the score page (GUMBY_sceneInit calls it).
void GUMBY_buildLayout();
ScoreDisplayStyle* GUMBY_getStyle();

void GUMBY_render();
void GUMBY_updateAddedTime(bool flag);
// The top-left corner of the display, and the point just below it.
void GUMBY_getPosition(float* x, float* y);
void GUMBY_getPanelAnchor(float* x, float* y);
// The added-time sign chosen (null: none) and whether it shows.
const RM2D::Region* GUMBY_getAddedTimeSign();
bool GUMBY_isAddedTimeShown();

// The text nodes' routines: the clock, the two goal counts and the two short names, centred on the node.
void GUMBY_drawClock(uint32_t colour);
void GUMBY_drawHomeScore(uint32_t colour);
void GUMBY_drawAwayScore(uint32_t colour);
void GUMBY_drawHomeName(uint32_t colour);
void GUMBY_drawAwayName(uint32_t colour);

// The shoot-out record: active while the shoot-out runs; per side five kicks, 0 not taken, 1 scored,
// 2 missed.
struct ShootoutHudRecord {
  int32_t active;
  int32_t kicks[2][5];
};
ShootoutHudRecord HUD_getShootoutRecord();
// The tally's pictures "pbox", "pb_s" and "pb_m" of the indicator page (HUD_init), and forgotten.
void HUD_initShootout();
void HUD_releaseShootout();
void HUD_drawShootout(const ShootoutHudRecord& record);
// The message line, when it shows.
void HUD_drawMessage();

// --- The results ticker ----------------------------------------------------------------------------

// Scene callbacks (bindings 268, 269): the ticker's page from the instance's 'scre' page, its layout
// and the handler of match event 192; and their release.
void SCOREPOPUP_sceneInit(SGSM::ModelInstance* context);
void SCOREPOPUP_sceneRelease();
bool SCOREPOPUP_isRunning();
// Draws the ticker, then moves it on by the last frame's time.
void SCOREPOPUP_render();
// Moves the shown time on: after 10 seconds the next record, after the last one the ticker stops.
void SCOREPOPUP_advance(float seconds);
// The record shown and its texts (home name, away name, home goals, away goals).
int32_t SCOREPOPUP_getIndex();
const char* SCOREPOPUP_getText(int32_t which);
