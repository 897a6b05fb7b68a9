// Arbitrary bytes as the controller input of a peer: the first byte picks the slot's button preset, the
// rest arrives in 96-byte commands (both frames, any device kind, any camera yaw) for a slot that
// controls a player. Each tick decodes the slot, and every query over every input (and some outside)
// must stay inside the frames, the maps and the type tables.
// The first byte also drives the remapping: bits 0-4 the player's action, bit 5 a throw-in on every
// other command (so the map changes between frames), bit 6 a last touch by the other team, bit 7 the
// bytes after the last whole command written over the button maps (any value, in range or not).
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/tunables/mirelin.h"
#include "fuzz/seed_writer.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/controllers.h"
#include "match/players/players.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  if (!AI_createTeams()) std::abort();
  // Commands with moving sticks and buttons, under each remapping driver and with maps of their own.
  std::string commands;
  for (int k = 0; k < 4; ++k) {
    std::string c(96, '\0');
    for (int i = 0; i < 96; i += 5) c[static_cast<size_t>(i)] = static_cast<char>(k * 37 + i);
    commands += c;
  }
  std::string maps;
  for (int i = 0; i < 3 * CONTROLLER_VALUES; ++i) maps.push_back(static_cast<char>((i * 7) % 30 - 3));
  fuzzseeds::writeIfAsked({
      {"throw_in_changes", "\x23" + commands},
      {"other_team_touch", "\x45" + commands},
      {"both", "\x61" + commands},
      {"own_maps", "\x82" + commands + maps},
      {"own_maps_throw_in", "\xA6" + commands + maps},
      {"everything", "\xE7" + commands + maps.substr(0, 30)},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 1 || size > 96 * 64) return 0;
  Mirelin::Instance().SetInt("OPTIONS/BUTTON_CONFIG3", static_cast<int8_t>(data[0]));
  CONTROL_initAll();
  HumanController* slot = CONTROLLER_get(3);
  AiPlayer* player = TEAM_getPlayer(0, 5);
  slot->player = player;
  player->actionState.state = data[0] & 31;
  const int32_t gameState = g_aiEngine.gameState;
  AiPlayer* const toucher = g_ballSim.lastToucher;
  if (data[0] & 0x40) g_ballSim.lastToucher = TEAM_getPlayer(1, 2);
  const size_t tail = 1 + (size - 1) / 96 * 96;
  if (data[0] & 0x80)
    for (size_t k = tail; k < size && k - tail < 3u * CONTROLLER_VALUES; ++k)
      slot->buttonMaps[(k - tail) / CONTROLLER_VALUES][(k - tail) % CONTROLLER_VALUES] = static_cast<int8_t>(data[k]);
  for (size_t at = 1; at + 96 <= size; at += 96) {
    if (data[0] & 0x20) g_aiEngine.gameState = (at / 96) % 2 ? AI_GS_THROWIN : gameState;
    ControllerCommand command;
    std::memcpy(&command, data + at, sizeof command);
    CONTROLLER_receiveInput(3, command);
    CONTROL_updateSlot(slot);
    for (int32_t input = -2; input < CONTROLLER_VALUES + 2; ++input) {
      (void)PAD_getButtonValue(slot, input);
      (void)PAD_getMappedButtonValue(slot, input);
      (void)PAD_wasButtonPressed(slot, input);
      (void)PAD_wasButtonReleased(slot, input);
      (void)PAD_hasInput(slot, input);
    }
    const int16_t* previous = PAD_getPreviousButtons(slot);
    const int16_t* current = PAD_getCurrentButtons(slot);
    if (!previous || !current) std::abort();
    float heading = 0.0f;
    (void)PAD_getRightStickHeading(slot, &heading);
    if (!(slot->stickMagnitude == 0.0f || (slot->stickMagnitude >= 0.125f && slot->stickMagnitude <= 1.0f)))
      std::abort();
    if (slot->currentMap < 0 || slot->currentMap > 2) std::abort();
  }
  g_aiEngine.gameState = gameState;
  g_ballSim.lastToucher = toucher;
  slot->player = nullptr;
  return 0;
}
