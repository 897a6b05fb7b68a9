// The appearance records of the people on the pitch: filled from the team sheets and the player entries
// at match entry, kept in step with substitutions and sendings-off, and posed every frame.
#include <cstring>

#include "database/holders.h"
#include "database/match_squads.h"
#include "database/query.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "platform/math/vmath.h"
#include "scene/match/scene_calls.h"
#include "scene/match/assets_links.h"
#include "scene/match/match_assets.h"

namespace {

// The overrides read with Exists() first (referee head, sock type, collar type, vertical scale)
// take effect whenever the key is present, even with the value 0. The others act on their value
// alone.
Tunable<int32_t> kRefHeadOverride{"REF_HEAD_OVERRIDE"};
Tunable<int32_t> kForceShowAccessories{"FORCE_SHOWACCS"};
Tunable<int32_t> kForceGeneric{"FORCE_ALL_PLAYERS_GENERIC"};
Tunable<int32_t> kForceSockType{"FORCE_SOCKTYPE"};
Tunable<int32_t> kForceCollarType{"FORCE_COLLARTYPE"};
Tunable<int32_t> kForceRandomFace{"FORCE_ALL_PLAYERS_GAME_FACE_RANDOM"};
Tunable<float> kRandomFaceMultiplier{"FORCE_ALL_PLAYERS_GAME_FACE_RANDOM_MULTIPLIER", 1.0f};
Tunable<int32_t> kScaleExtremes{"PLAYER_SCALE_USE_EXTREMES"};
// Scale change per centimetre away from 178 cm. At the default, 190 cm gives 12 x 0.0064 = 0.0768,
// so a vertical scale of 1.0768.
Tunable<float> kVScalePerCm{"PLAYERSCALE_VSCALE_PER_CM", 0.0064f};
Tunable<float> kMaxVScale{"PLAYERSCALE_MAX_VSCALE", 0.1f};
Tunable<float> kVScaleOverride{"PLAYER_VERTICAL_SCALE_OVERRIDE"};
Tunable<int32_t> kFontsDebugPlacement{"FONTS_DEBUG_PLACEMENT"};

constexpr int32_t kFaceSlots = 28;
int32_t g_faceSlot = 0;  // runs on across matches

// Finds a record by its address in the block. A record that is not one of the block's own gives
// -1.
int32_t lookIndex(const PlayerLook* look) {
  for (int32_t i = 0; i < MATCHRENDER_LOOKS; ++i)
    if (MATCHASSETS_look(i) == look) return i;
  return -1;
}

// Copies a name cut to the 63 characters the field holds, always terminated.
void copyName(char (&out)[64], const char* name) {
  // strncpy writes no terminator when the source fills all 63 characters, so the final zero comes
  // from this clear. A null name leaves the field empty.
  std::memset(out, 0, sizeof out);
  if (name != nullptr) std::strncpy(out, name, sizeof out - 1);
}

// The unsigned result keeps the remainders taken from it from going negative.
uint32_t rnd() { return MATH_rand(); }

// The line-up player at an index of a side (null past the team).
AiPlayer* lineUpPlayer(int32_t side, int32_t index) {
  if (index < 0 || index >= TEAM_PLAYERS) return nullptr;
  return TEAM_getPlayer(side, index);
}

// Fills a side 2 record with fixed values instead of a sheet entry. Index 0 is the referee and any
// other index an assistant. The number fields are cleared directly, because
// MATCHASSETS_setNumberPlacement would read them from the kit.
void setupOfficial(PlayerLook* look) {
  copyName(look->surname, "Ref");
  copyName(look->fullName, "Ref");
  look->jerseyNumber = -1;
  look->kitIndex = KIT_OFFICIALS;
  look->kitType = KITTYPE_REFEREE;
  if (look->index == 0) {
    int32_t head = DB::GetMatchDataProvider()->Values().refereeHeadId;
    if (kRefHeadOverride.Exists()) head = kRefHeadOverride.Get();
    look->head[0] = look->head[4] = head;
    look->head[1] = look->head[3] = look->head[5] = look->head[6] = 0;
    look->head[2] = 1;
  } else {
    look->head[0] = -19;
    look->head[1] = 1;
    look->head[4] = -1;
    look->head[5] = look->head[6] = 1;
    // One draw in ten picks variant 0, the others variant 1. The draw comes from SIMRAND_get, not
    // rnd(), so each assistant set up here advances that sequence by one. Only the chosen flag is
    // written, which relies on the other already being 0.
    if (SIMRAND_get() % 10 == 0) look->assistantVariant[0] = 1;
    else look->assistantVariant[1] = 1;
  }
  look->starHeadDisabled = 0;
  look->superstar = 0;
  look->plainVariant = 1;
  look->alwaysOne = 1;
  look->outfieldFlag = 1;
  look->backNumber = look->frontNumber = 0;
  look->shortsNumber[0] = look->shortsNumber[1] = 0;
  look->nameShown[0] = look->nameShown[1] = 0;
  MATCHASSETS_setAccessory(look, 7, 2);
  MATCHASSETS_setAccessory(look, 8, 2);
  look->weight = 72;
  // 178 is the reference height of MATCHASSETS_setPlayerScale, so without a scale tunable an
  // official keeps a vertical scale of 1.0.
  look->height = 178;
  MATCHASSETS_setPlayerScale(look);
  look->bodySize = 2;
  look->shoeColour = -1;
  MATCHASSETS_setCollarStyle(look, 1);
  MATCHASSETS_setLegStyle(look, 1);
}

}  // namespace

int32_t MATCHASSETS_nextFaceSlot() {
  const int32_t slot = g_faceSlot;
  // After 27 the counter returns to 0, so the 29th face takes the same slot as the first.
  g_faceSlot = (g_faceSlot + 1) % kFaceSlots;
  return slot;
}

void MATCHASSETS_resetFaceSlots() { g_faceSlot = 0; }

// ---------------------------------------------------------------------------------------------------
// One record

void MATCHASSETS_setupLook(PlayerLook* look, bool changed) {
  // Rebuilds the whole record. The line-up is chosen by side, while the sheet and the kit are
  // chosen by kitSide; the two differ after MATCHASSETS_swapInPlayer. Passing changed as false
  // skips only the texture mark, not the refill.
  if (look == nullptr) return;
  const int32_t record = lookIndex(look);
  look->visible = 1;
  look->drawnVisible = 1;
  if (changed) RM_markPlayerTexturesChanged();
  look->dirtFlags.Reset();

  if (look->side == 2) {
    setupOfficial(look);
  } else {
    const int32_t side = look->side == 1 ? 1 : 0;
    const int32_t kitSide = look->kitSide == 1 ? 1 : 0;
    TeamSheet* sheet = TEAMSHEET_get(kitSide);
    // Leaving here or at the missing entry below keeps the record's earlier player, kit and shadow
    // values, though it has already been made visible.
    if (sheet == nullptr) return;
    TeamSheetPlayer* entry = nullptr;
    const AiPlayer* lineUp = lineUpPlayer(side, look->index);
    // Must be worked out before playerId is overwritten below; afterwards the two ids would match
    // and a new player's face would not be marked for making.
    const bool playerChanged = lineUp != nullptr && lineUp->playerId != look->playerId;
    // In its own team's kit the record follows the line-up. Otherwise the id already in the record
    // is looked up in the other team's sheet, so the caller must set playerId first.
    if (kitSide == side && lineUp != nullptr) {
      entry = lineUp->Entry();
      look->playerId = lineUp->playerId;
    } else {
      entry = sheet->FindPlayerById(look->playerId);
    }
    // A player missing from the sheet takes the sheet's first entry.
    if (entry == nullptr) entry = sheet->GetPlayer(0);
    if (entry == nullptr) return;

    // MATCHASSETS_setAccessory writes only the slot of its own kind, so without this clear the
    // previous player's items would stay on. Face pieces 9 and 10 hold kinds 11 and 12.
    for (int32_t& slot : look->accessories) slot = 0;
    look->facePieces[9] = look->facePieces[10] = 0;
    for (int32_t i = 0; i < 5; ++i) MATCHASSETS_setAccessory(look, entry->accessoryId[i], entry->accessoryColor[i]);
    if (kForceShowAccessories.Get() == 1) {
      for (int32_t& slot : look->accessories) slot = 1;
      look->facePieces[9] = look->facePieces[10] = 1;
    }

    // Slot 0 of the sheet is the goalkeeper. This decides the kit here and the keeper flags
    // further down, and MATCHASSETS_syncLineUps compares the same test with the record to notice a
    // change of keeper.
    const bool keeper = entry->slot == 0;
    look->kitIndex = keeper ? (kitSide == 0 ? KIT_HOME_KEEPER : KIT_AWAY_KEEPER) : (kitSide == 0 ? KIT_HOME : KIT_AWAY);
    const KitRecord& kit = g_matchRenderData.kits[look->kitIndex];
    look->kitType = kit.kitType;
    int32_t collar = kit.collarGeometry;
    int32_t leg = entry->legType;
    // The order sets the priority: the generic switch puts both styles at 1, then a sock or collar
    // override replaces its own value even when generic is on.
    if (kForceGeneric.Get() != 0) collar = leg = 1;
    if (kForceSockType.Exists()) leg = kForceSockType.Get();
    if (kForceCollarType.Exists()) collar = kForceCollarType.Get();
    MATCHASSETS_setLegStyle(look, leg);
    MATCHASSETS_setCollarStyle(look, collar);

    copyName(look->fullName, entry->fullName.c_str());
    copyName(look->surname, entry->surname.c_str());
    look->playerId = entry->playerId;
    look->jerseyNumber = entry->jerseyNumber;
    // Reads kitIndex, so it has to come after the kit choice above.
    MATCHASSETS_setNumberPlacement(look);
    look->shoeColour = entry->shoeColor;
    look->weight = entry->weight;
    look->height = entry->height;
    MATCHASSETS_setPlayerScale(look);
    look->bodySize = entry->bodySize;

    look->head[0] = look->head[2] = look->head[4] = entry->assetId;
    look->head[1] = 0;
    look->head[3] = entry->lowMedHairType;
    look->head[5] = look->head[6] = 0;
    look->headAssetsInUse = 1;
    // Some of these words are stored negated: a faceType of 3 is kept as -3, and hairType appears
    // once as it is and twice negated.
    look->fallbackHead[0] = -entry->faceType;
    look->fallbackHead[1] = entry->hairType;
    look->fallbackHead[2] = -entry->hairType;
    look->fallbackHead[3] = entry->lowMedHairType;
    look->fallbackHead[4] = -entry->hairType;
    look->fallbackHead[5] = entry->hairColor;
    look->fallbackHead[6] = entry->facialHairStyle;
    look->starHeadDisabled = entry->noStarHead;
    look->superstar = entry->superstar;

    if (kForceGeneric.Get() != 0) {
      // Random picks: head[0] is 1..25, head[1] is 1..10, and head[5] and head[6] are 1..5. Words
      // 2 and 4 copy head[1] so that the three agree.
      look->head[0] = 1 + static_cast<int32_t>(rnd() % 25);
      look->head[1] = 1 + static_cast<int32_t>(rnd() % 10);
      look->head[5] = 1 + static_cast<int32_t>(rnd() % 5);
      look->head[2] = look->head[4] = look->head[1];
      look->head[3] = 0;
      look->head[6] = 1 + static_cast<int32_t>(rnd() % 5);
    }
    const bool randomFace = kForceRandomFace.Get() != 0;
    if (randomFace) {
      look->createdFace = 1;
      // The count must be set before MATCHASSETS_randomiseFace, which fills only that many
      // parameters.
      look->faceParamCount = 65;
      MATCHASSETS_randomiseFace(look, kRandomFaceMultiplier.Get());
      if (playerChanged) FACETEX_markNeedsFace(record);
    }
    const char* dna = entry->face.c_str();
    // Runs after the random face, so a player with a face string gets the slot id and head words
    // set here even when random faces are forced.
    if (dna != nullptr && dna[0] != 0) {
      // Gives each slot its own negative id: slot 0 becomes -999999 and slot 27 becomes -999972.
      // Every set-up of such a player takes a new slot, even when the player is unchanged.
      look->head[0] = MATCHASSETS_nextFaceSlot() - 999999;
      look->faceParamCount = 65;
      look->createdFace = 1;
      look->head[1] = 0;
      look->head[5] = look->head[6] = look->head[4] = 1;
      const MatchAssetsLinks& links = MATCHASSETS_links();
      if (links.decodeDna != nullptr) links.decodeDna(dna, look);
      if (playerChanged) FACETEX_markNeedsFace(record);
    } else if (!randomFace) {
      look->createdFace = 0;
      look->faceParamCount = 0;
    }

    // At most one flag is set, and a type outside 0..5 sets none. This also replaces the flag that
    // MATCHASSETS_randomiseFace chose.
    for (int32_t& f : look->lowMedHair) f = 0;
    if (entry->lowMedHairType >= 0 && entry->lowMedHairType < 6) look->lowMedHair[entry->lowMedHairType] = 1;

    look->goalkeeper = keeper ? 1 : 0;
    look->goalkeeperFlag = keeper ? 1 : 0;
    look->outfieldFlag = keeper ? 0 : 1;
    const bool captain = entry->playerId == sheet->captain;
    // Exactly one of the captain and plain variants is on.
    look->captainVariant = captain ? 1 : 0;
    look->plainVariant = captain ? 0 : 1;
    look->alwaysOne = 1;
    look->alwaysZero[0] = look->alwaysZero[1] = look->alwaysZero[2] = 0;
  }
  const int32_t hard = g_matchRenderData.shadowSwitches[0];
  // The switch is a count of lights: 2 gives 1, 1, 0, 0. Officials get these flags too.
  for (int32_t l = 0; l < 4; ++l) look->shadowLight[l] = hard > l ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Style setters

void MATCHASSETS_setCollarStyle(PlayerLook* look, int32_t type) {
  // The flags are cleared first so that only the new type's remain. An unlisted type leaves them
  // all 0 but is still stored in collarType.
  for (int32_t& f : look->collarFlags) f = 0;
  look->collarType = type;
  // Flags at 3724 + 4 k: type 1 -> 3740, 2 -> 3732 and 3736, 3 -> 3724, 4 -> 3744 and 3748, 5 -> 3728.
  switch (type) {
    case 1: look->collarFlags[4] = 1; break;
    case 2: look->collarFlags[2] = look->collarFlags[3] = 1; break;
    case 3: look->collarFlags[0] = 1; break;
    case 4: look->collarFlags[5] = look->collarFlags[6] = 1; break;
    case 5: look->collarFlags[1] = 1; break;
    default: break;
  }
}

void MATCHASSETS_setLegStyle(PlayerLook* look, int32_t type) {
  for (int32_t& f : look->legFlags) f = 0;
  look->legType = type;
  // Types 1 and 4 share flag 2, and types 2, 3, 5 and 6 share flag 0. Any other type sets no flag.
  if (type == 1 || type == 4) look->legFlags[2] = 1;
  else if (type == 2 || type == 3 || type == 5 || type == 6) look->legFlags[0] = 1;
}

void MATCHASSETS_setAccessory(PlayerLook* look, int32_t kind, int32_t value) {
  // The slot of each kind 1..14 among the twelve at 3784 (kinds 13, 14, 9, 10, 3, 1, 5, 6, 2, 7, 8, 4);
  // kinds 11 and 12 share the last two face-piece words.
  static constexpr int32_t kSlot[15] = {-1, 5, 8, 4, 11, 6, 7, 9, 10, 2, 3, -1, -1, 0, 1};
  // Guards the table index; an entry of kind 0 is dropped here. Kinds 11 and 12 must be handled
  // before the table is used, since their entries are -1. As an example, kind 7 writes
  // accessories[9].
  if (kind < 1 || kind > 14) return;
  if (kind == 11) look->facePieces[9] = value;
  else if (kind == 12) look->facePieces[10] = value;
  else look->accessories[kSlot[kind]] = value;
}

void MATCHASSETS_setSleeves(PlayerLook* look, int32_t length) {
  look->captainVariant = look->plainVariant = look->alwaysOne = 0;
  look->alwaysZero[0] = look->alwaysZero[1] = look->alwaysZero[2] = 0;
  if (length == 2 || length == 3) look->captainVariant = 1;
  else if (length == 0 || length == 1) look->plainVariant = 1;
  if (length >= 0 && length <= 3) look->alwaysOne = 1;
}

void MATCHASSETS_setNumberPlacement(PlayerLook* look) {
  // A kit index out of range reads kit 0 instead of memory past the table.
  const int32_t k = look->kitIndex >= 0 && look->kitIndex < KIT_COUNT ? look->kitIndex : 0;
  const KitRecord& kit = g_matchRenderData.kits[k];
  look->backNumber = kit.numberPlacementBack;
  look->frontNumber = kit.numberPlacementFront;
  // Placement 1 sets the first flag, 2 the second, and any other value neither. The name below
  // works the same way, so only the debug switch can turn both on.
  look->shortsNumber[0] = kit.shortsNumberPlacement == 1 ? 1 : 0;
  look->shortsNumber[1] = kit.shortsNumberPlacement == 2 ? 1 : 0;
  look->nameShown[0] = kit.namePlacement == 1 ? 1 : 0;
  look->nameShown[1] = kit.namePlacement == 2 ? 1 : 0;
  if (kFontsDebugPlacement.Get() == 1) {
    look->backNumber = look->frontNumber = 1;
    look->shortsNumber[0] = look->shortsNumber[1] = 1;
    look->nameShown[0] = look->nameShown[1] = 1;
  }
}

void MATCHASSETS_setPlayerScale(PlayerLook* look) {
  int32_t h = look->height;
  // Forces both limits into view: odd indexes use 240 cm, which is capped at +0.1 by default, and
  // even ones 140 cm, where -38 x 0.0064 = -0.2432 is held at -0.15, a scale of 0.85.
  if (kScaleExtremes.Get() == 1) h = (look->index & 1) != 0 ? 240 : 140;
  float d = static_cast<float>(h - 178) * kVScalePerCm.Get();
  const float maxScale = kMaxVScale.Get();
  if (d > maxScale) d = maxScale;
  if (d < -0.15f) d = -0.15f;
  look->verticalScale = 1.0f + d;
  look->horizontalScale[0] = look->horizontalScale[1] = 1.0f;
  // Applied after the limits, so the override itself is not clamped.
  if (kVScaleOverride.Exists()) look->verticalScale = kVScaleOverride.Get();
}

int32_t FACETEX_countPieces(int32_t tone, int32_t piece) {
  DB::Interface* meta = DB::GetMetaDatabase().GetInterface();
  if (meta == nullptr) return 0;
  // The table's skin tones count from 1: tone 1 reads rows of skin tone 2, and every other tone
  // reads skin tone 1.
  const int32_t skinTone = tone == 1 ? 2 : 1;
  DB::ResultSetHandle rows =
      meta->Query("facialpiecescount")
          .Where(DB::AndCondition(DB::EqualsCondition("featureindex", piece), DB::EqualsCondition("skintone", skinTone)))
          .Execute();
  if (rows.GetNumRows() == 0) return 0;
  const int32_t count = rows->GetRow(0).GetInt("count");
  // No meta database, no row and a negative count all come out as 0, so callers must handle 0
  // before taking a remainder.
  return count < 0 ? 0 : count;
}

void MATCHASSETS_randomiseFace(PlayerLook* look, float multiplier) {
  look->faceBase = static_cast<int32_t>(rnd() % 4);
  // Words 4 and 5 are drawn again below; only word 6 keeps this 1.
  look->head[5] = look->head[6] = look->head[4] = 1;
  look->head[0] = -999999;
  look->head[1] = 0;
  // Holds the count to the 65 parameters filled at most. Each parameter is 0 to 0.99 times the
  // multiplier; a draw of 50 with multiplier 1 gives 0.5.
  const int32_t params = look->faceParamCount < 0 ? 0 : look->faceParamCount > 65 ? 65 : look->faceParamCount;
  for (int32_t i = 0; i < params; ++i)
    look->faceParams[i] = static_cast<float>(rnd() % 100) * multiplier * 0.01f;
  for (int32_t i = 0; i < 11; ++i) {
    // Drawn before the count is known, so a piece without variants uses up a random number as
    // well. The loop also writes pieces 9 and 10, replacing what accessory kinds 11 and 12 put
    // there.
    const uint32_t r = rnd();
    // The remainder folds base 3 onto tone 0.
    const int32_t count = FACETEX_countPieces(look->faceBase % 3, i);
    // A piece with no variants is piece 0 (no remainder by zero).
    look->facePieces[i] = count > 0 ? static_cast<int32_t>(r % static_cast<uint32_t>(count)) : 0;
  }
  look->facialHairColour = static_cast<int32_t>(rnd() % 4);
  look->browsColour = static_cast<int32_t>(rnd() % 4);
  look->head[4] = 1 + static_cast<int32_t>(rnd() % 11);
  look->head[5] = 1 + static_cast<int32_t>(rnd() % 4);
  look->head[3] = 0;
  for (int32_t& f : look->lowMedHair) f = 0;
  look->lowMedHair[0] = 1;
}

// ---------------------------------------------------------------------------------------------------
// Keeping the records in step

void MATCHASSETS_syncLineUps() {
  MatchRenderData& d = g_matchRenderData;
  // First pass: each record keeps its player and follows him when he moves in the line-up. If the
  // players at 4 and 7 trade places, their records trade index and neither needs a new set-up.
  for (int32_t i = 0; i < 22; ++i) {
    PlayerLook& look = d.looks[i];
    if (look.side != 0 && look.side != 1) continue;
    const AiPlayer* at = lineUpPlayer(look.side, look.index);
    if (at == nullptr || at->playerId == look.playerId) continue;
    int32_t found = -1;
    for (int32_t k = 0; k < 11; ++k) {
      const AiPlayer* p = lineUpPlayer(look.side, k);
      if (p != nullptr && p->playerId == look.playerId) {
        found = k;
        break;
      }
    }
    if (found >= 0) {
      look.index = found;
      continue;
    }
    // A player in none of the entries: the side's records are numbered again in record order.
    int32_t n = 0;
    for (int32_t j = 0; j < 22; ++j)
      if (d.looks[j].side == look.side) d.looks[j].index = n++;
    // Ends the pass for both sides; records after this one are checked at the next call. The
    // second pass then sets up the renumbered records whose player no longer matches.
    break;
  }
  // While a saved highlight plays, the on-pitch counts stay as the block holds them, and no record
  // is refilled from the line-up.
  const bool highlights = kPlayingSavedHighlights.Get() != 0;
  if (!highlights)
    for (int32_t s = 0; s < 2; ++s) {
      const AiTeam* team = TEAM_get(s);
      // A missing team counts 0 players, which hides all its records below.
      d.onPitch[s] = team != nullptr ? TEAM_countedPlayers(team) : 0;
    }

  const MatchAssetsLinks& links = MATCHASSETS_links();
  const bool cut = links.cutScenePlaying != nullptr && links.cutScenePlaying();
  for (int32_t i = 0; i < MATCHRENDER_ACTIVE; ++i) {
    PlayerLook& look = d.looks[i];
    look.visible = 1;
    if (look.side == 2) {
      if (look.position[0] > 2.0f * g_fieldGeometry.length) look.visible = 0;
      if (look.index == 0) {
        const bool restored = links.cutSceneRestored != nullptr && links.cutSceneRestored();
        // The referee is drawn when the engine shows him, or during a cut scene that has not been
        // restored.
        if (g_aiEngine.refereeShown == 0 && !(cut && !restored)) look.visible = 0;
      } else if (d.shared.assistantsShown == 0) {
        look.visible = 0;
      }
      continue;
    }
    if (look.side != 0 && look.side != 1) continue;
    // With 10 players counted, the record with index 10 is hidden. This depends on the indexes
    // settled by the first pass.
    if (look.index >= d.onPitch[look.side]) {
      look.leftPitch = -1;
      RM_markPlayerTexturesChanged();
      look.visible = 0;
      continue;
    }
    if (highlights) continue;
    const AiPlayer* p = lineUpPlayer(look.side, look.index);
    // A record wearing the other side's kit was filled by MATCHASSETS_swapInPlayer, and the
    // line-up must not overwrite it.
    if (p == nullptr || look.kitSide != look.side) continue;
    const TeamSheetPlayer* entry = p->Entry();
    const int32_t keeper = entry != nullptr && entry->slot == 0 ? 1 : 0;
    // The same player is still set up again when his keeper status changes, for example an
    // outfield player going in goal, because his kit changes with it.
    if (p->playerId == look.playerId && keeper == look.goalkeeper) continue;
    // During cut-scene situation 7 the record is refilled without marking the player textures as
    // changed.
    const bool changed = !(cut && links.cutSceneSituation != nullptr && links.cutSceneSituation() == 7);
    MATCHASSETS_setupLook(&look, changed);
    // These follow the set-up because it has just rewritten the name and number and reset the dirt
    // flags.
    PlayerNames_render(i, -1);
    PlayerDirt_apply(i);
    NAMEBAR_setName(i, look.surname);
  }
}

void MATCHASSETS_refreshTeams() {
  for (int32_t i = 0; i < 22; ++i) {
    PlayerLook& look = g_matchRenderData.looks[i];
    // Restores the fixed layout, dropping any index given by MATCHASSETS_syncLineUps: record 15
    // becomes side 1, index 4. All 22 are put back, but only those with a request are refilled.
    look.side = i < 11 ? 0 : 1;
    look.index = i % 11;
    if (look.refreshRequest == 1) {
      MATCHASSETS_setupLook(&look, true);
      look.refreshRequest = 0;
    }
  }
}

void MATCHASSETS_swapInPlayer(int32_t record) {
  if (record < 0 || record >= 22) return;
  MatchRenderData& d = g_matchRenderData;
  // The team opposite the record's own half: records 0..10 take a player from sheet 1, records
  // 11..21 from sheet 0.
  const int32_t t = record < 11 ? 1 : 0;
  TeamSheet* sheet = TEAMSHEET_get(t);
  if (sheet == nullptr) return;
  TeamSheetPlayer* entry = nullptr;
  for (int32_t i = 0; i < sheet->Count(); ++i)
    if (sheet->players[i].slot > 32) {
      entry = &sheet->players[i];
      break;
    }
  // With no player in a slot above 32, the sheet entry at the record's own number is used.
  if (entry == nullptr) entry = sheet->GetPlayer(record);
  if (entry == nullptr) return;
  // Gives the player a playing slot again: a saved slot of 7 is taken back, while 0 or 32 and
  // above falls back to the preferred position. It must precede the set-up, which reads the slot
  // to tell a keeper.
  entry->slot = entry->savedSlot == 0 || entry->savedSlot >= 32 ? entry->preferredPosition : entry->savedSlot;
  PlayerLook& look = d.looks[record];
  look.playerId = entry->playerId;
  // Both fields are needed before the set-up, which finds the player by this id in the sheet of
  // kitSide.
  look.kitSide = t;
  MATCHASSETS_setupLook(&look, false);
  const int32_t s = look.side == 1 ? 1 : 0;
  // Each side owns two neighbouring kits here. For a record of side 0, kits 0 and 1 take the team
  // ids of kits 2 and 3.
  d.kits[2 * s].teamId = d.kits[2 * t].teamId;
  d.kits[2 * s + 1].teamId = d.kits[2 * t + 1].teamId;
  PlayerNames_render(record, -1);
  PlayerDirt_apply(record);
  RMPlayer_clearRefresh(record);
  MATCHASSETS_requestReload();
}

// ---------------------------------------------------------------------------------------------------
// Posing and look-ups

void MATCHASSETS_poseLook(int32_t i, void* pose, int32_t full) {
  PlayerLook* look = MATCHASSETS_look(i);
  if (look == nullptr) return;
  const MatchAssetsLinks& links = MATCHASSETS_links();
  // A hook replaces the replay pose entirely; with neither, the pose buffer is left untouched.
  if (MATCHASSETS_POSE_HOOK hook = MATCHASSETS_poseHook()) {
    hook(i, pose, full);
  } else if (links.poseFromReplay != nullptr) {
    // The recording is addressed by line-up place, not by record: a side 0 record 3 whose index
    // has become 7 reads slot 7. Records from 22 on use their own number.
    const int32_t slot = i < 22 ? 11 * look->side + look->index : i;
    links.poseFromReplay(slot, pose, i, full != 0);
  }
  // The frame flags last for one pose, except during a cut scene, when they are kept.
  if (links.cutScenePlaying == nullptr || !links.cutScenePlaying())
    for (int32_t& f : look->frameFlags) f = 0;
}

int32_t MATCHASSETS_findLook(int32_t side, int32_t playerId) {
  if (side != 0 && side != 1) return -1;
  // Searches the side's fixed range of records and returns the first match; for side 1 that is
  // 11..21.
  for (int32_t i = 11 * side; i < 11 * side + 11; ++i)
    if (g_matchRenderData.looks[i].playerId == playerId) return i;
  return -1;
}

void MATCHASSETS_setLookMode(PlayerLook* look, int32_t value) {
  // An unchanged mode returns early, so repeated calls do not ask for another asset refresh.
  if (look == nullptr || look->lookMode == value) return;
  look->lookMode = value;
  RM_requestAssetRefresh();
}
