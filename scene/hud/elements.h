// The HUD's elements that notification rows and the pass drive: name bars and the power bar
// (namebar.cpp), the radar (radar.cpp), button prompts, the advantage panel, the distance text, the
// tactics indicators and the replay indicator (prompts.cpp). The pass (scene/hud/hud.cpp) decides whether
// each is drawn and calls it with its row; each element owns its pictures, looked up by its init at
// HUD_init from the indicator page. A picture the page lacks leaves that piece undrawn.
//
// Rows come from the engine: a row's player slot (team x 11 + index) and its values are checked before
// they pick a player, a shape or a list entry; a slot or value outside its range draws nothing.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/core/overlay.h"

struct Notification;
class StringShape;

// The picture of the main indicator page by name; null without the page or the picture.
const RM2D::Region* HUD_indicatorPicture(const char* name);
// Value i (0..3) of a row as the float its poster wrote bit for bit; 0 for another i or a value that is
// not a finite number.
float HUD_rowFloat(const Notification& row, int32_t i);

// Every element's set-up (from HUD_init, after the shapes) and release.
void HUDELEMENTS_init();
void HUDELEMENTS_release();

// --- Name bars and the power bar ----------------------------------------------------------------------

void NAMEBAR_init();
// Kind 0, the first row of each display side.
void NAMEBAR_draw(const Notification& row);
// What the last NAMEBAR_draw drew (drawn false: nothing, its team's option being off or the row unusable).
struct NameBarDrawn {
  bool drawn;
  int32_t team;
  float x, y;          // the plate's top-left corner, in canvas units
  bool powerBar;       // the power-bar frame
  bool band;           // the target band
  float fill;          // the power fill's width (0: an empty bar)
  bool card;
  int32_t icon;        // 0 none, 1 injury, 2 substitution
  const StringShape* name;
};
const NameBarDrawn& NAMEBAR_lastDrawn();

// --- Radar ------------------------------------------------------------------------------------------------

void RADAR_init();
// The two teams' colour classes (0..8) from the kits' colour ids; the ARGB of a class.
void RADAR_chooseColours();
int32_t RADAR_getColourClass(int32_t team);
uint32_t RADAR_classColour(int32_t colourClass);
// The class of a kit colour id (1..64; any other id: 8).
int32_t RADAR_colourIdClass(int32_t id);
void RADAR_render();
// What the last RADAR_render drew.
struct RadarDrawn {
  int32_t dots, rings;
  bool ball;
  uint32_t pitchColour;  // the pitch picture's colour after the transparency option
};
const RadarDrawn& RADAR_lastDrawn();

// --- Prompts, panel, distance, tactics, replay indicator -------------------------------------------------

// Kinds 5 (home list) and 6 (away list).
void PROMPT_draw(const Notification& row);
// The size of one prompt row (after HUD_init).
void PROMPT_getRowSize(float* width, float* height);
// Kind 7.
void PANEL_draw(const Notification& row);
// Kind 11: the distance to goal composed into its text (nothing is drawn).
void DISTANCE_compose(const Notification& row);
const char* DISTANCE_getText();
// Kinds 12, 13 and 14, 15: their timing, then their drawing.
void TOGGLE_draw(const Notification& row);
void COMPASS_draw(const Notification& row);
void REPLAYIND_draw();
// The handlers of match events 189 (a quick tactic: the team's compass) and 190 (a mentality change: the
// team's toggle).
void COMPASS_onEvent(int32_t event, void* payload);
void TOGGLE_onEvent(int32_t event, void* payload);

// A box that fades in and out over the ticks of the row that drives it.
class HudBox {
 public:
  HudBox() = default;
  virtual ~HudBox() = default;
  virtual void SetUp() {}
  // Rotating boxes turn the transform about the picture's centre.
  virtual void BeforeSprite() {}
  // The compass's label box draws its labels at the box's alpha.
  virtual void AfterSprite(int32_t) {}
  // The alpha at the current tick (0 once current >= end).
  int32_t Alpha() const;
  // Nothing when current >= end.
  void Draw();
  // The timing of a row: no fade-in, a fade over its last 30 ticks.
  void TimeFromRow(const Notification& row);

  const RM2D::Region* sprite = nullptr;
  float x = 0, y = 0, width = 0, height = 0;
  int32_t fadeInEnd = -1, end = 0, fadeOutStart = 0, current = 0;
  int32_t maxAlpha = 255, red = 255, green = 255, blue = 255;
  float angle = 0;  // turns, for rotating boxes
};

// The tactics indicators of a team (0 or 1), for tests: the compass's five boxes (up, down, left, right,
// labels) and its label set (0 A, 1 B); the toggle's two boxes.
HudBox* COMPASS_getBox(int32_t team, int32_t box);
int32_t COMPASS_getLabelSet(int32_t team);
HudBox* TOGGLE_getBox(int32_t team, int32_t box);
HudBox* PANEL_getBox();

// What the last replay indicator drew: whether the "rply" sign showed, and the minute text it queued
// of a highlight clip.
struct ReplayIndicatorDrawn {
  bool sign;
  bool highlight;
  int32_t minuteText;  // the text id of the clip's minute, -1 without a highlight clip
};
const ReplayIndicatorDrawn& REPLAYIND_lastDrawn();
// Whether the "rply" sign shows at that platform timer tick: in the second half of every 1.5 seconds.
bool REPLAYIND_signShown(int64_t ticks, int32_t frequency);
