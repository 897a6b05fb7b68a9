// The HUD's elements that notification rows and the pass drive: name bars and the power bar, the
// radar, button prompts, the advantage panel, the distance text, the tactics indicators and the replay
// indicator. The pass (scene/hud/hud.cpp) decides whether each is drawn and calls it with its row;
// each element owns its pictures, made by its init at HUD_init.
//
// Game thread only.
#pragma once

struct Notification;

void HUDELEMENTS_init();
void HUDELEMENTS_release();
// Kind 0, the first row of each display side.
void NAMEBAR_draw(const Notification& row);
// Kinds 5 and 6.
void PROMPT_draw(const Notification& row);
// Kind 7.
void PANEL_draw(const Notification& row);
// Kind 11: the distance to goal composed into its text (nothing is drawn).
void DISTANCE_compose(const Notification& row);
// Kinds 12, 13 and 14, 15: their timing, then their drawing.
void TOGGLE_draw(const Notification& row);
void COMPASS_draw(const Notification& row);
void RADAR_draw();
void REPLAYIND_draw();
