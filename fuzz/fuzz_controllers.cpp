// Arbitrary bytes as the controller input of a peer: the first byte picks the slot's button preset, the
// rest arrives in 96-byte commands (both frames, any device kind, any camera yaw) for a slot that
// controls a player. Each tick decodes the slot, and every query over every input (and some outside)
// must stay inside the frames, the maps and the type tables.
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/tunables/mirelin.h"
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 96 * 64) return 0;
  setUp();
  Mirelin::Instance().SetInt("OPTIONS/BUTTON_CONFIG3", static_cast<int8_t>(data[0]));
  CONTROL_initAll();
  HumanController* slot = CONTROLLER_get(3);
  AiPlayer* player = TEAM_getPlayer(0, 5);
  slot->player = player;
  player->actionState.state = data[0] & 31;
  for (size_t at = 1; at + 96 <= size; at += 96) {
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
  slot->player = nullptr;
  return 0;
}
