// The match score and clock as ready-made 8-bit texts for the HUD, the pause and summary screens and the
// front end, kept up to date from the match render data; and two small callbacks of the match scene.
//
// The score text is the home goals right-aligned in two characters, " - ", and the away goals
// left-aligned in two (" 3 - 12", "10 - 0 "): the last two digits of each count. The clock text is the
// minutes (one to three digits) and two seconds digits ("2:05", "12:05", "100:05").
//
// Game thread only.
#pragma once

#include <cstdint>

namespace SGSM {
struct ModelInstance;
struct PartModel;
}  // namespace SGSM

// Scene callback (binding 240): score and clock texts "-", the others empty, the team names taken from
// the match render data, nothing remembered.
void SCORETEXT_init();
// Scene callback (binding 241): while the score display is shown, the clock text from the clock's
// seconds when they changed, then the score texts when either goal count changed.
void SCORETEXT_updateClock();
void SCORETEXT_updateScore();

const char* HUD_getScoreText();
const char* SCORETEXT_getHome();
const char* SCORETEXT_getAway();
const char* SCORETEXT_getClock();
const char* SCORETEXT_getMinutes();
const char* SCORETEXT_getSeconds();
// The two sides' names as SCORETEXT_init found them.
const char* SCORETEXT_getTeamName(int side);

// Scene callback (binding 253): remembers the instance's first part model.
void RM_storeSceneInstance(SGSM::ModelInstance* instance);
SGSM::PartModel* RM_getStoredPartModel();
// Scene callback (binding 254): drops one reference to the loaded "data/futuraxk.pfb".
void RM_releaseFontFile();

// The scene callbacks above and the font queue's two (bindings 177, 178, 240, 241, 253, 254) in the
// form the scene calls every callback, (instance, argument), by their names in the binding table; null
// for another name. The render manager's binding resolver asks here.
typedef void (*SCORETEXT_SCENEFN)(void* instance, void* argument);
SCORETEXT_SCENEFN SCORETEXT_findSceneCallback(const char* name);
