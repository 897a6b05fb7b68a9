#include "match/determinism/command_stream.h"

#include <cstring>

#include "ai/kicks/interface.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/ball.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"
#include "platform/math/vmath.h"

namespace {

// The frame lives in static storage: it is used from program start to exit, and a stream that is
// opened before allocBuffer still has somewhere safe to write.
uint8_t g_frame[AICMD_FRAMESIZE];

struct Stream {
  bool open = false;
  bool executing = false;
  bool reopenAfterFrame = false;  // command 52 ran inside a frame: reopen once the frame is done
  int32_t mode = CMD_MODE_PASSTHROUGH;
  int32_t replayLock = 0;
  int32_t used = 0;  // write position - frame base
  AicmdStats stats{};
  AICMD_RECORDER recorder = nullptr;
  AICMD_PLAYER player = nullptr;
  bool playbackEnded = false;
} g_stream;


constexpr int32_t kPayloadSizes[53] = {
    96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96,  // 0..24
    16, 8, 0, 0, 4, 0, 12, 16384, 4, 16384, 12, 4, 4, 4, 4, 4, 0, 64,                                  // 25..42
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};                                                                     // 43..52

int32_t readInt32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

void refuse(uint8_t id, int32_t size, const char* why) {
  ++g_stream.stats.refused;
  PRINT_printf(PRINT_CH_ALERT, "AICMD: command %u (%d bytes) refused: %s\n", id, size, why);
}

void drop(uint8_t id, int32_t* counter, const char* why) {
  ++*counter;
  PRINT_printf(PRINT_CH_ALERT, "AICMD: command %u dropped: %s\n", id, why);
}

bool validTeam(int32_t team) { return team == 0 || team == 1; }

}  // namespace

void AICMD_allocBuffer() { std::memset(g_frame, 0, sizeof(g_frame)); }
void AICMD_freeBuffer() {}

void AICMD_open() {
  if (g_stream.open) return;
  g_stream.replayLock = 0;
  g_stream.used = 0;
  g_stream.stats = AicmdStats{};
  // No start-up scenario is ever filled in, so the stream opens live (pass-through); recording and
  // playback are asked for once it is open.
  g_stream.mode = CMD_MODE_PASSTHROUGH;
  g_stream.recorder = nullptr;
  g_stream.player = nullptr;
  g_stream.playbackEnded = false;
  g_stream.open = true;
  std::memset(g_frame, 0, sizeof(g_frame));
}

void AICMD_close() { g_stream.open = false; }
bool AICMD_isOpen() { return g_stream.open; }

bool AICMD_startRecording(AICMD_RECORDER recorder) {
  if (!g_stream.open || recorder == nullptr) return false;
  AICMD_stopRecordingOrPlayback();
  g_stream.mode = CMD_MODE_RECORD;
  g_stream.recorder = recorder;
  return true;
}

bool AICMD_startPlayback(AICMD_PLAYER player) {
  if (!g_stream.open || player == nullptr) return false;
  AICMD_stopRecordingOrPlayback();
  g_stream.mode = CMD_MODE_PLAYBACK;
  g_stream.player = player;
  g_stream.replayLock = 1;
  g_stream.playbackEnded = false;
  return true;
}

void AICMD_stopRecordingOrPlayback() {
  g_stream.mode = CMD_MODE_PASSTHROUGH;
  g_stream.recorder = nullptr;
  g_stream.player = nullptr;
  g_stream.replayLock = 0;
}

int32_t AICMD_getPayloadSize(int32_t id) { return id >= 0 && id <= 52 ? kPayloadSizes[id] : 0; }

int32_t AICMD_commandSize(const uint8_t* command, int32_t room) {
  if (command == nullptr || room < 1) return 0;
  if (AICMD_getPayloadSize(command[0]) == 0) return 1;
  if (room < 3) return 0;
  const int32_t length = command[1] | command[2] << 8;
  return length > room - 3 ? 0 : length + 3;
}

void AICMD_add(uint8_t id, const void* payload, uint16_t size) {
  const int32_t s = AICMD_getPayloadSize(id);
  if (g_stream.mode == CMD_MODE_PASSTHROUGH &&
      (id == CMD_OPTIONS_ALLOPTIONS || id == CMD_ANNOTATION_ADD || id == CMD_DEBUG_BALLPOS ||
       id == CMD_DEBUG_FRAMENUM || id == CMD_DEBUG_FRAMETIME)) {
    ++g_stream.stats.discarded;
    return;
  }
  if (!g_stream.open) return drop(id, &g_stream.stats.droppedOther, "the stream is closed");
  // A handler run by a command must not rebuild the frame that is being executed.
  if (g_stream.executing) return drop(id, &g_stream.stats.droppedOther, "added while a frame executes");
  const bool endsFrame = id == CMD_END_FRAME || id == CMD_END_FILE;
  if (g_stream.replayLock && !endsFrame) {
    ++g_stream.stats.discarded;
    return;
  }
  const int32_t n = s == 0 ? 1 : size + 3;
  if (s != 0 && size > 0 && !payload) {
    drop(id, &g_stream.stats.droppedOther, "a payload length without a payload");
  } else if (g_stream.used + n < AICMD_FRAMESIZE) {
    uint8_t* w = g_frame + g_stream.used;
    w[0] = id;
    if (s != 0) {
      w[1] = static_cast<uint8_t>(size & 0xFF);
      w[2] = static_cast<uint8_t>(size >> 8);
      if (size) std::memcpy(w + 3, payload, size);
    }
    g_stream.used += n;
    ++g_stream.stats.commandsInFrame;
  } else {
    drop(id, &g_stream.stats.droppedFull, "the frame is full");
  }
  if (endsFrame) {
    const int32_t count = g_stream.stats.commandsInFrame;
    const int32_t used = g_stream.used;
    g_stream.stats.commandsInFrame = 0;
    g_stream.used = 0;
    if (g_stream.mode == CMD_MODE_PLAYBACK) {
      const uint8_t* recorded = nullptr;
      int32_t recordedCount = 0, recordedSize = 0;
      if (g_stream.player(&recorded, &recordedCount, &recordedSize)) {
        ++g_stream.stats.playedFrames;
        AICMD_executeFrame(recorded, recordedCount, recordedSize);
        return;
      }
      if (!g_stream.playbackEnded) {
        g_stream.playbackEnded = true;
        PRINT_printf(PRINT_CH_ALERT, "AICMD: the recording ends after %d frames; the match goes on without input\n",
                     g_stream.stats.playedFrames);
      }
    } else if (g_stream.mode == CMD_MODE_RECORD) {
      g_stream.recorder(g_frame, count, used);
    }
    AICMD_executeFrame(g_frame, count, used);
  }
}

int32_t AICMD_executeFrame(const uint8_t* frame, int32_t count, int32_t size) {
  if (!frame || size < 0) return 0;
  const bool wasExecuting = g_stream.executing;
  g_stream.executing = true;
  int32_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (at >= size) {
      refuse(0, 0, "the frame ends before its command count");
      break;
    }
    const uint8_t id = frame[at];
    const int32_t bytes = AICMD_commandSize(frame + at, size - at);
    if (bytes == 0) {
      refuse(id, size - at, "the command runs past the frame");
      break;
    }
    if (AICMD_getPayloadSize(id) != 0)
      AICMD_execute(id, frame + at + 3, bytes - 3);
    else
      AICMD_execute(id, nullptr, 0);
    at += bytes;
  }
  g_stream.executing = wasExecuting;
  // The stream is reopened only when the whole frame has run: reopening zeroes the frame buffer, and
  // the commands after a 52 in the same frame still belong to it.
  if (!wasExecuting && g_stream.reopenAfterFrame) {
    g_stream.reopenAfterFrame = false;
    AICMD_close();
    AICMD_open();
  }
  return at;
}

void AICMD_execute(uint8_t id, const uint8_t* payload, int32_t size) {
  if (id < AICMD_CONTROLLERS) {
    if (size < AICMD_INPUTSIZE || !payload) return refuse(id, size, "shorter than a controller input block");
    // The frame packs commands without alignment: the block is copied out before it is read.
    ControllerCommand command;
    std::memcpy(&command, payload, sizeof command);
    CONTROLLER_receiveInput(id, command);
    return;
  }
  switch (id) {
    case CMD_CONTROLLER_SELECT: {
      if (size < 8 || !payload) return refuse(id, size, "too short");
      CONTROL_assignToSide(static_cast<uint32_t>(readInt32(payload)), readInt32(payload + 4));
      return;
    }
    case CMD_CONTROLLER_CHANGED: MATCHEVENT_fire(MEV_PAUSE_REQUEST, nullptr); return;
    case CMD_RESUME_PLAY: MATCHEVENT_fire(MEV_RESUME_PLAY, nullptr); return;
    case CMD_OPTIONS_RANDOMSEED: {
      if (size < 4 || !payload) return refuse(id, size, "too short");
      const int32_t seed = readInt32(payload);
      SIMRAND_seed(seed);
      MATH_srand(static_cast<uint32_t>(seed));
      return;
    }
    case CMD_TEAM_MANAGEMENT_SUBSTITUTION: {
      if (size < 12 || !payload) return refuse(id, size, "too short");
      const int32_t team = readInt32(payload);
      if (!validTeam(team)) return refuse(id, size, "no such team");
      SUBS_make(team, readInt32(payload + 8), readInt32(payload + 4));
      return;
    }
    case CMD_TEAM_RESOLVE_FORMATION: {
      if (size < 4 || !payload) return refuse(id, size, "too short");
      const int32_t team = readInt32(payload);
      if (!validTeam(team)) return refuse(id, size, "no such team");
      LINEUP_rebuildForMatch(team);
      return;
    }
    case CMD_END_FRAME: ++g_stream.stats.executedFrames; return;
    case CMD_END_FILE:
      if (g_stream.executing) {
        g_stream.reopenAfterFrame = true;
      } else {
        AICMD_close();
        AICMD_open();
      }
      return;
    default: return;  // no effect
  }
}

void CONTROL_assignToSide(uint32_t controller, int32_t side) {
  if (controller >= AICMD_CONTROLLERS) return;
  // The command waits until team 0's first player is linked to his team.
  const AiPlayer* first = TEAM_getPlayer(0, 0);
  if (!first || !first->team) return;
  if (g_aiEngine.lastActingController == static_cast<int32_t>(controller)) g_aiEngine.lastActingController = -1;
  HumanController* slot = CONTROLLER_get(static_cast<int>(controller));
  // The controller leaves the player it steered.
  if (AiPlayer* q = CONTROLLER_getPlayer(slot)) {
    if (q->team && q->team->humanCount > 0) --q->team->humanCount;
    if (q->controller == slot) q->controller = nullptr;
    CONTROLLER_setPlayer(slot, nullptr);
  }
  if (side == 0 || side == 1) {
    // Before a restart a free taker of the side is the one to steer; otherwise the side's free player
    // nearest the ball. A player another controller already steers is never taken from it.
    AiPlayer* taker = g_aiEngine.restartTaker;
    AiPlayer* r = nullptr;
    if (g_aiEngine.gameState != AI_GS_IN_PLAY && taker && taker->team && taker->team->index == side &&
        taker->controller == nullptr)
      r = taker;
    else
      r = TEAM_findNearestFree(&g_ballSim.livePos, side, SKIP_NOBODY);
    if (r && r->team) {
      ++r->team->humanCount;
      r->controller = slot;
      CONTROLLER_setPlayer(slot, r);
    }
  }
  g_aiEngine.engineFlags |= AI_EF_CONTROLLERS_CHANGED;
  // A controller given to a side starts afresh: no set-piece value, its preset read again.
  if (slot) {
    slot->setPieceValue = 0;
    CONTROLLER_loadPreset(slot);
  }
  KICKBTN_initController(static_cast<int32_t>(controller));
  CONTROLLER_clearFrames(static_cast<int>(controller));
}

AicmdStats AICMD_getStats() {
  AicmdStats s = g_stream.stats;
  s.mode = g_stream.mode;
  s.frameBytes = g_stream.used;
  return s;
}

