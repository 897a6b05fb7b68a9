// Kit dirt: the dirt roll on the match events where a player goes to ground or dives, and the eight
// dirt textures of each person's kit.
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "match/core/event_bus.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/interface.h"
#include "scene/match/render_data.h"
#include "scene/players/kit_decals.h"

namespace {

Tunable<int32_t> kPlayersOff{"USER_DEFINED_PLAYERS_OFF", 0, "1: no kit dirt (and no random draws for it)"};

constexpr char kSlotTags[PlayerDrawFlags::kSlots][5] = {"dlbs", "dlfj", "dlfk", "drbk", "drbs", "drfj", "drfk", "drfs"};

// The events that can dirty a kit, with the size each is registered with.
struct DirtEvent {
  MatchEventId id;
  int32_t size;
};
constexpr DirtEvent kDirtEvents[] = {
    {MEV_LOW_BALL_TOUCH, MATCHEVENT_RECORD_SIZE}, {MEV_CONTACT_FALL, static_cast<int32_t>(sizeof(FoulRecord))},
    {MEV_KEEPER_DIVING_SAVE, MATCHEVENT_RECORD_SIZE}, {MEV_KEEPER_TOUCH, MATCHEVENT_RECORD_SIZE},
    {MEV_TACKLE_KIND, static_cast<int32_t>(sizeof(FoulRecord))}, {MEV_RESERVED_124, MATCHEVENT_RECORD_SIZE},
};

// The texture a dirt state shows, from the instance's pages; null when they lack it.
SHAPE* dirtTexture(SGSM::ModelInstance* instance, int32_t variant, int32_t level) {
  SGSM::TexturePage* page = SGSM_findPageWithTexture(instance, PlayerDirt_textureCode(variant, level));
  return page != nullptr ? page->image : nullptr;
}

}  // namespace

uint32_t PlayerDirt_slotTag(int32_t slot) {
  return slot >= 0 && slot < PlayerDrawFlags::kSlots ? SGSM::FourCC(kSlotTags[slot]) : 0;
}

uint32_t PlayerDirt_textureCode(int32_t variant, int32_t level) {
  if (level <= 0) return SGSM::FourCC("blnk");
  const char code[5] = {'D', 'T', static_cast<char>('1' + variant), static_cast<char>('0' + level), 0};
  return SGSM::FourCC(code);
}

void PlayerDirt_apply(int32_t record) {
  PlayerLook* look = MATCHASSETS_look(record);
  SGSM::ModelInstance* instance = record < MATCHRENDER_ACTIVE ? RMPlayer_getInstance(record) : nullptr;
  if (look == nullptr || instance == nullptr) return;
  const PlayerDrawFlags& flags = look->dirtFlags;
  for (int32_t s = 0; s < PlayerDrawFlags::kSlots; ++s)
    if (SHAPE* texture = dirtTexture(instance, flags.Variant(s), flags.Level(s)))
      SGSM_setPartTexture(instance, PlayerDirt_slotTag(s), texture);
}

void PlayerDirt_resetAll() {
  for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r) {
    g_matchRenderData.looks[r].dirtFlags.Reset();
    PlayerDirt_apply(r);
  }
}

void PlayerDirt_registerEvents() {
  if (kPlayersOff.Get() == 1) return;
  for (const DirtEvent& e : kDirtEvents) MATCHEVENT_register(e.id, e.size, PlayerDirt_onEvent);
}

void PlayerDirt_onEvent(int32_t id, void* payload) {
  float factor = 0.0f;
  switch (id) {
    case MEV_CONTACT_FALL:
    case MEV_RESERVED_124: factor = 0.8f; break;
    case MEV_KEEPER_TOUCH:
    case MEV_LOW_BALL_TOUCH: factor = 0.5f; break;
    case MEV_TACKLE_KIND:
      // A tackle that is only a kind of foul (the word at 32 set) leaves the kit clean.
      factor = payload != nullptr && static_cast<const FoulRecord*>(payload)->foulType == 0 ? 1.0f : 0.0f;
      break;
    case MEV_KEEPER_DIVING_SAVE: factor = 1.0f; break;
    default: break;
  }
  const AiPlayer* player = factor > 0.0f && payload != nullptr ? *static_cast<AiPlayer* const*>(payload) : nullptr;
  if (kWeatherOption.Get() == 1) factor *= 2.0f;
  const int32_t roll = SIMRAND_get() % 100;
  if (player != nullptr && 50.0f * factor > static_cast<float>(roll)) {
    const int32_t team = player->team != nullptr ? player->team->index : 0;
    const int32_t record = player->index + 11 * team;
    if (PlayerLook* look = record >= 0 && record < 22 ? MATCHASSETS_look(record) : nullptr) {
      look->dirtFlags.AddDirt();
      PlayerDirt_apply(record);
    }
  }
  // The design's handler ends with one more draw, whose value it returns.
  (void)SIMRAND_get();
}

// The scene's step of the match start: clean kits, and the dirt rolls joined to the match's events.
void SCENE_startMatch() {
  PlayerDirt_resetAll();
  PlayerDirt_registerEvents();
}
