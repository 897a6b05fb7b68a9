// The decals on the players' kits that change during a match: dirt on eight areas of the kit when a
// player goes to ground, and the shirt name and numbers drawn into small textures of each player. Both
// reach the kit model by assigning textures to named texture slots of the person's scene instance.
//
// The dirt of person r lives in its PlayerLook record (PlayerDrawFlags, scene/match/render_data.h); the
// dirt rolls draw from the match's random generator, so the handlers are registered at every match start
// in every mode, headless included, and "USER_DEFINED_PLAYERS_OFF" = 1 leaves them out (no draws).
//
// Game thread only.
#pragma once

#include <cstdint>

struct PlayerLook;
struct SHAPE;
namespace SGSM {
struct ModelInstance;
struct TexturePage;
}  // namespace SGSM

// ---------------------------------------------------------------------------------------------------
// Kit dirt

// The eight dirt areas' texture-slot tags, in slot order (dlbs, dlfj, dlfk, drbk, drbs, drfj, drfk, drfs).
uint32_t PlayerDirt_slotTag(int32_t slot);
// The code of the texture an area shows in a state: "blnk" at level 0, else "DT" + (1 + variant) + level.
uint32_t PlayerDirt_textureCode(int32_t variant, int32_t level);
// Assigns the eight dirt textures of record r's state to its instance; nothing without an instance. An
// area whose texture the instance's pages lack keeps what the scene gave it.
void PlayerDirt_apply(int32_t record);
// Every record's dirt cleared and applied (match start and restart).
void PlayerDirt_resetAll();
// Registers the dirt roll for events 82, 23, 134, 76 (76 bytes), 120 (64) and 124 (76), unless
// "USER_DEFINED_PLAYERS_OFF" is 1.
void PlayerDirt_registerEvents();
// The dirt roll of one event: two draws of the match's generator, four when dirt is added.
void PlayerDirt_onEvent(int32_t id, void* payload);

// ---------------------------------------------------------------------------------------------------
// Shirt names and numbers

constexpr int32_t PLAYERNAMES_NAME_WIDTH = 128, PLAYERNAMES_NAME_HEIGHT = 32;
constexpr int32_t PLAYERNAMES_NUMBER_SIZE = 64, PLAYERNAMES_SMALL_NUMBER_SIZE = 32;

// The textures of a player (records 0..21): the name, the number and the small (shorts) number pages,
// and the instance they were made for.
struct PlayerNameTextures {
  SGSM::ModelInstance* instance;
  SGSM::TexturePage* name;
  SGSM::TexturePage* number;
  SGSM::TexturePage* smallNumber;
  SHAPE* blank;
};
// The record's textures (null outside 0..21).
const PlayerNameTextures* PlayerNames_get(int32_t record);

// Makes (once per instance; again for a new instance) the three textures of the record's player, each
// filled with its colour, and blanks the six name and number slots. Records other than the 22 players
// get no textures.
void PlayerNames_createTextures(SGSM::ModelInstance* instance, const PlayerLook* look);
// The six name and number slots of record r show the blank texture.
void PlayerNames_blankSlots(int32_t record);
// Draws the record's shirt name and numbers and assigns the six slots by the record's placement flags
// (a slot whose flag is 0 shows the blank texture). spacing < 0 counts as 0.
void PlayerNames_render(int32_t record, int32_t spacing);
// The value the number composer clears a number texture to: 255 for an 8-bit target, else 0.
uint32_t PlayerNames_fillValue(const SHAPE* target);
// Forgets every record's textures (the pages go with the texture pool at match leave).
void PlayerNames_reset();
