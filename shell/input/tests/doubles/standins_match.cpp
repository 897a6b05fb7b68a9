// Double of the match engine core: the entry points the frame stepper calls, the match state, a small
// match event bus and a record of the commands added. Tests that run the real engine link the other
// doubles without this one (shell_test_doubles_base).
#include <cstring>

#include "shell/input/tests/doubles/standins.h"
#include "foundation/tunables/mirelin.h"


namespace {
constexpr int kEvents = 194;
constexpr int kHandlers = 7;
MATCHEVENT_HANDLER g_handlers[kEvents][kHandlers];
uint8_t g_payload[100];
HumanController g_controllers[AICMD_CONTROLLERS];
int32_t g_payloadSize[kEvents];
}  // namespace

// The controllers' records: plain storage whose frames never flip (no command is executed here), so the
// new input always lands in the second frame of the command.
HumanController* CONTROLLER_get(int number) {
  return number >= 0 && number < AICMD_CONTROLLERS ? &g_controllers[number] : nullptr;
}
void CONTROLLER_buildCommand(int number, const ControllerInput& input, ControllerCommand* out) {
  *out = ControllerCommand{};
  const HumanController* c = CONTROLLER_get(number);
  if (!c) return;
  std::memcpy(out, c->frames, sizeof *out);
  out->frames[1 - (c->currentFrame & 1)] = input;
}

void MATCH_restartTeams() { ++TASKS_standIns().restarts; }
TeamSheet* TEAMSHEET_get(int) { return nullptr; }
void TEAMSHEET_reset(TeamSheet*) { ++TASKS_standIns().teamSheetResets; }

AiMatchState& AI_getMatchState() { return TASKS_standIns().matchState; }

// What the match report reads besides the sheets (which the double does not have): empty records and
// a clock that has not started.
MatchStats g_matchStats;
MatchPeriod g_matchPeriods[MATCH_PERIODS];
int32_t STATS_getPossessionPercent(int32_t) { return 50; }
int32_t MATCH_getClock(int32_t* shown, int32_t* added) {
  if (shown) *shown = 0;
  if (added) *added = 0;
  return 0;
}

int32_t MATCH_getTickRate() {
  const TASKS_StandIns& s = TASKS_standIns();
  if (s.tickRate) return s.tickRate;
  int rate = Mirelin::Instance().GetIntOr("GAME_SPEED", 50);
  switch (Mirelin::Instance().GetIntOr("OPTIONS/GAME_SPEED", 1)) {
    case 0: rate -= 4; break;
    case 2: rate += 4; break;
    case 3: rate += 8; break;
    default: break;
  }
  return rate;
}

void AI_tick(int32_t step, int32_t sixtieths) {
  TASKS_StandIns& s = TASKS_standIns();
  ++s.aiTicks;
  s.lastTickStep = step;
  s.lastTickSixtieths = sixtieths;
  if (s.onAiTick) s.onAiTick();
}
void AI_halfStart() { ++TASKS_standIns().halfStarts; }
void AI_setTacticsEnabled(int32_t on) { TASKS_standIns().tacticsEnabled = on; }
void AI_stepTacticsIdle() { ++TASKS_standIns().tacticsIdleRuns; }

int32_t MATCHEVENT_register(MatchEventId id, int32_t payloadSize, MATCHEVENT_HANDLER handler) {
  if (id < 0 || id >= kEvents || !handler) return 0;
  for (MATCHEVENT_HANDLER& h : g_handlers[id]) {
    if (h == handler || !h) {
      h = handler;
      if (payloadSize > g_payloadSize[id]) g_payloadSize[id] = payloadSize >= 100 ? 100 : payloadSize;
      return 1;
    }
  }
  return 0;
}

void MATCHEVENT_fire(MatchEventId id, void* payload) {
  if (id < 0 || id >= kEvents) return;
  ++TASKS_standIns().eventsFired[id];
  if (payload && g_payloadSize[id] > 0) std::memcpy(g_payload, payload, static_cast<size_t>(g_payloadSize[id]));
  for (MATCHEVENT_HANDLER h : g_handlers[id]) {
    if (!h) break;
    h(id, payload || g_payloadSize[id] == 0 ? payload : g_payload);
  }
}

void MATCHEVENT_clearAll() {
  std::memset(g_handlers, 0, sizeof(g_handlers));
  std::memset(g_payloadSize, 0, sizeof(g_payloadSize));
  ++TASKS_standIns().eventBusClears;
}

namespace {
constexpr int kMaxCommands = 4096;
StandInCommand g_commands[kMaxCommands];
int g_commandCount = 0;
}  // namespace

int StandInCommandCount() { return g_commandCount; }
const StandInCommand* StandInCommandAt(int index) {
  return index >= 0 && index < g_commandCount ? &g_commands[index] : nullptr;
}
void StandInClearCommands() { g_commandCount = 0; }

// The one stand-in of the command stream: the task loop's seed and start commands and the input
// system's controller commands all come here.
void AICMD_add(uint8_t id, const void* payload, uint16_t size) {
  TASKS_StandIns& s = TASKS_standIns();
  ++s.commands;
  if (g_commandCount < kMaxCommands && size <= sizeof(StandInCommand::payload)) {
    StandInCommand& c = g_commands[g_commandCount++];
    c.id = id;
    c.size = size;
    std::memset(c.payload, 0, sizeof(c.payload));
    if (payload && size) std::memcpy(c.payload, payload, size);
  }
  if (id == 29 && payload && size == 4) {
    ++s.seedCommands;
    std::memcpy(&s.lastSeed, payload, 4);
  }
  if (id == 51) ++s.startCommands;
}

bool AI_init(const AiMotionArchive* motionArchives, int32_t count, int32_t, int32_t collisionFileNum, int32_t,
             int32_t, uint8_t online, void*) {
  TASKS_StandIns& s = TASKS_standIns();
  ++s.aiInits;
  s.lastMotionArchive = count == 1 && motionArchives ? *motionArchives : AiMotionArchive{};
  s.lastCollisionFileNum = collisionFileNum;
  s.lastOnline = online;
  return true;
}
bool AI_checkSetUp() { return true; }
void AI_matchStart() { ++TASKS_standIns().matchStarts; }
void AI_reset() { ++TASKS_standIns().resets; }

// The determinism checks do nothing here: the tests of the task loop see no trace files.
bool MATCHTRACE_begin() { return true; }
void MATCHTRACE_tick() {}
void MATCHTRACE_end() {}
void MATCHTRACE_setRunSeed(int32_t) {}
bool MATCHTRACE_checkPlaybackSeed() { return true; }
void MATCH_printSetUp(bool) {}
