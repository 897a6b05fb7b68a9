// The match's look, decided at match entry and kept in the match render data: the colour-id table, the
// kits of both sides, the goalkeepers and the referee, the stadium model, lighting and weather, the
// pitch layout and roof, the score-display style, and one appearance record per person on the pitch
// with its per-frame update. Nothing here draws: the scene and its render modules read the block.
#pragma once

#include <cstdint>

#include "scene/match/render_data.h"

namespace DB {
class Row;
}

// ---------------------------------------------------------------------------------------------------
// Colours

// Refills entries 1..64 of the colour-id table from table "coloridtorgb" (front-end entry). A row whose
// red, green or blue lies outside 0..255 is refused with a message and leaves its entry 0.
void MATCHASSETS_loadColourTable();
// The ARGB of a colour id; ids outside 0..64 give opaque black.
uint32_t MATCHASSETS_colourIdToArgb(int32_t id);
// The HUD's fixed indicator palette (15 colours); other indexes give opaque black.
uint32_t MATCHASSETS_indicatorColour(int32_t index);
// The palette index of the pad that controls a player (1, white, for a player of another machine).
int32_t MATCHASSETS_padIndicatorColour(int32_t player);
// The start of the number colour band holding id, or 0 when it lies in none.
int32_t MATCHASSETS_numberColourBand(int32_t id);

// ---------------------------------------------------------------------------------------------------
// Kits

// Kit types as asked for and as results.
enum KitType : int32_t {
  KITTYPE_HOME = 0,
  KITTYPE_AWAY = 1,
  KITTYPE_KEEPER = 2,
  KITTYPE_KEEPER_ANY = 4,
  KITTYPE_REFEREE = 5,
  KITTYPE_AUTO = 6,
  KITTYPE_NO_HOME = 10,
  KITTYPE_NONE = 11
};
// Dresses kit for the team (its year word is the key) and answers the kit type result.
int32_t MATCHASSETS_lookupKit(KitRecord* kit, const KitRecord* otherKit, int32_t teamId, int32_t kitType);
void MATCHASSETS_readKit(const DB::Row& row, KitRecord* kit, int32_t teamId);
void MATCHASSETS_genericGoalieKit(KitRecord* kit, const KitRecord* outfieldKit);

// ---------------------------------------------------------------------------------------------------
// Lighting, weather, stadium, styles

// The lighting set for "LIGHTING" 0..3 (1, 0, 3, 4), without and with the rain variants (set 0 becomes
// 2 and set 3 becomes 5 when "OPTIONS/WEATHER" is 1). Another option gives set 1.
int32_t MATCHASSETS_getLightingSet();
int32_t MATCHASSETS_getLightingSetForWeather();
// The weather: "WV_WEATHER" when it exists (written to "OPTIONS/WEATHER"), else the option 0 or 1; any
// other option value gives 0 and resets the option.
int32_t MATCHASSETS_chooseWeather();
// The stored weather is rain and the stadium has no roof.
bool MATCHASSETS_isRainVisible();
// The match's stadium has a roof that closes.
bool MATCHASSETS_hasRetractableRoof();
int32_t MATCHASSETS_chooseStadiumModel();
int32_t MATCHASSETS_getStadiumModel();
// The team's effect asset index (meta table "teameffectsassetmap"), 0 without a row.
int32_t MATCHASSETS_teamEffectAsset(int32_t teamId);
// The score-display style (0..8) and the home team's zone.
void MATCHASSETS_chooseClockStyle(int32_t homeTeamId);
// The pitch layout of a pitch type's pick 0..2, one of three layouts the type owns (type 0: 0, 1, 3;
// type 1: 2, 4, 6; type 2: 5, 7, 9; type 3: 8, 10, 11). Only types 0..3 have layouts: another type takes
// type 0's, and the match stores type 0 for it. The pitch textures are named by type and layout, so
// their writer asks this too.
constexpr int32_t MATCHASSETS_PITCH_TYPES = 4;
constexpr int32_t MATCHASSETS_PITCH_LAYOUT_PICKS = 3;
int32_t MATCHASSETS_pitchLayout(int32_t pitchType, int32_t pick);
// The block's pitch-wear level (0..2).
int32_t MATCHASSETS_getPitchWear();
void MATCHASSETS_setPitchWear(int32_t level);

// ---------------------------------------------------------------------------------------------------
// The block's life

// At start-up: the product id.
void MATCHASSETS_init();
// First pass at match entry (skipped while a saved highlight plays): zeroes the block, then the kits,
// stadium, lighting, weather and styles.
void MATCHASSETS_setupTeams();
// Second pass at match entry (always): the appearance records, goals, pitch, stands and crowd.
void MATCHASSETS_setupMatch();
// Once per rendered match frame, before the scene is drawn.
void MATCHASSETS_update();
void MATCHASSETS_updateHudSwitches();
// Highlight save and load: the whole block, with "HOME_TEAM" and "AWAY_TEAM" inside.
int32_t MATCHASSETS_getSaveSize();
void MATCHASSETS_save(uint8_t* destination);
// Checks a block from a save before taking it: refused (false, error says why) and nothing changed when
// a team is not in the game database or a style, zone, lighting set, kit index, colour id, side or
// index is out of range, a name is not terminated inside its 64 bytes, or "HOME_TEAM" and "AWAY_TEAM"
// cannot be stored (both are then left as they were).
bool MATCHASSETS_restore(const uint8_t* source, int32_t size, const char** error);

// Planar shadows of the hard shadow light i (0..3) for a model at p.
void MATCHASSETS_shadowMatrixFromLight(int32_t light, const float p[3], float out[16]);
void MATCHASSETS_planarShadowMatrix(float sx, float sz, const float p[3], float out[16]);

// The stands' crowd cycles.
void CROWDMOOD_setup();
void CROWDMOOD_onEvent(int32_t id, void* payload);
void CROWDMOOD_update();
// The cycle table a stand points at: 0..2 idle, excited, dejected (away copies), 3..5 the home copies.
int32_t CROWDMOOD_standTable(int32_t stand);
// The time of slot s of a stand's table.
float CROWDMOOD_slotTime(int32_t stand, int32_t slot);

// The appearance-reload state: 0 idle, 1 requested, 2 loading.
int32_t MATCHASSETS_getReloadState();
void MATCHASSETS_serviceReload();
// Asks for the appearance reload (unless one is loading).
void MATCHASSETS_requestReload();

// ---------------------------------------------------------------------------------------------------
// Appearance records

void MATCHASSETS_setupLook(PlayerLook* look, bool changed);
void MATCHASSETS_refreshTeams();
void MATCHASSETS_swapInPlayer(int32_t record);
void MATCHASSETS_syncLineUps();
// Poses person i into the pose buffer (the hook, else the replay's recording while replays are on).
void MATCHASSETS_poseLook(int32_t i, void* pose, int32_t full);
typedef void (*MATCHASSETS_POSE_HOOK)(int32_t record, void* pose, int32_t full);
void MATCHASSETS_setPoseHook(MATCHASSETS_POSE_HOOK hook);
MATCHASSETS_POSE_HOOK MATCHASSETS_poseHook();
// The side's record holding the player id (11 x side .. 11 x side + 10), or -1.
int32_t MATCHASSETS_findLook(int32_t side, int32_t playerId);
void MATCHASSETS_setLookMode(PlayerLook* look, int32_t value);
void MATCHASSETS_setShadowFlags();

// Style setters, also used by the front end's player views.
void MATCHASSETS_setCollarStyle(PlayerLook* look, int32_t type);
void MATCHASSETS_setLegStyle(PlayerLook* look, int32_t type);
void MATCHASSETS_setAccessory(PlayerLook* look, int32_t kind, int32_t value);
void MATCHASSETS_setSleeves(PlayerLook* look, int32_t length);
void MATCHASSETS_setNumberPlacement(PlayerLook* look);
void MATCHASSETS_setPlayerScale(PlayerLook* look);
void MATCHASSETS_randomiseFace(PlayerLook* look, float multiplier);
// The next created-face slot (0..27); the counter runs on across matches.
int32_t MATCHASSETS_nextFaceSlot();
void MATCHASSETS_resetFaceSlots();  // tests

// The number of variants of a face piece for a tone index (meta table "facialpiecescount").
int32_t FACETEX_countPieces(int32_t tone, int32_t piece);
