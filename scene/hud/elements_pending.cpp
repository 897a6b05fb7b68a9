// The HUD elements whose drawing is not built yet: the pass already decides when each is drawn (its
// figures in HudPassStats), and each element's own file replaces its routine here when it is built.
#include "scene/hud/elements.h"

void HUDELEMENTS_init() {}
void HUDELEMENTS_release() {}
void NAMEBAR_draw(const Notification&) {}
void PROMPT_draw(const Notification&) {}
void PANEL_draw(const Notification&) {}
void DISTANCE_compose(const Notification&) {}
void TOGGLE_draw(const Notification&) {}
void COMPASS_draw(const Notification&) {}
void RADAR_draw() {}
void REPLAYIND_draw() {}
