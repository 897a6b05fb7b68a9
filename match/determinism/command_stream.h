// The match command stream: the one channel through which anything from outside reaches the match
// simulation (controller input, side assignment, the match's random seed, substitutions, flow requests).
// Commands are packed into a 16384-byte frame during the tick and executed together, in the order they
// were added, when the end-of-frame command (51) arrives; the engine adds it at the start of every
// update. Recording the frames is enough to replay a match. Game thread only.
//
// Frame layout: byte 0 the command id; when the id has a payload, bytes 1-2 the payload length
// (unsigned 16-bit little-endian) and then that many bytes. No padding.
#pragma once

#include <cstdint>

enum : uint8_t {
  CMD_CONTROL_INPUT0 = 0,  // 0..24: controller n's 96-byte input for this tick
  CMD_CONTROLLER_SELECT = 25,
  CMD_CONTROLLER_SKIP = 26,
  CMD_CONTROLLER_CHANGED = 27,
  CMD_RESUME_PLAY = 28,
  CMD_OPTIONS_RANDOMSEED = 29,
  CMD_OPTIONS_ALLOPTIONS = 30,
  CMD_TEAM_MANAGEMENT_SUBSTITUTION = 31,
  CMD_TEAM_MANAGEMENT_FORMATION = 32,
  CMD_TEAM_RESOLVE_FORMATION = 33,
  CMD_ANNOTATION_ADD = 34,
  CMD_DEBUG_BALLPOS = 35,
  CMD_DEBUG_FRAMENUM = 36,
  CMD_DEBUG_FRAMETIME = 37,
  CMD_DEBUG_STUPIDTEAM = 38,
  CMD_DEBUG_STUPIDGOALIE = 39,
  CMD_DEBUG_SITUATIONCAPTURE = 40,
  CMD_DEBUG_ENDHALF = 41,
  CMD_DEBUG_SETPIECE = 42,
  CMD_TESTBED_CONFIG = 43,  // 43..50: test-bed commands without effect
  CMD_END_FRAME = 51,
  CMD_END_FILE = 52,
};

enum : int32_t { CMD_MODE_PASSTHROUGH = 0, CMD_MODE_RECORD = 1, CMD_MODE_PLAYBACK = 2 };

constexpr int AICMD_FRAMESIZE = 16384;
constexpr int AICMD_CONTROLLERS = 25;
constexpr int AICMD_INPUTSIZE = 96;

// Once per program run.
void AICMD_allocBuffer();
void AICMD_freeBuffer();
// Opening an open stream does nothing; opening zeroes the frame and the counters.
void AICMD_open();
void AICMD_close();
bool AICMD_isOpen();

// Appends a command to the frame; 51 and 52 then execute the frame. A command that does not fit
// ((used + its bytes) must stay below 16384), one added while the stream is closed or while a frame
// executes, or one with a payload length but no payload is dropped, counted and printed. In pass-through
// mode ids 30, 34, 35, 36 and 37 are not kept.
void AICMD_add(uint8_t id, const void* payload, uint16_t size);
// Payload bytes of an id (0: the command has no length field).
int32_t AICMD_getPayloadSize(int32_t id);
// Bytes of the command packed at the start of room bytes (its id, length field and payload); 0 when
// its length field or payload would run past them.
int32_t AICMD_commandSize(const uint8_t* command, int32_t room);
// Executes at most count commands packed in frame's first size bytes and answers the bytes consumed.
// A command whose header or payload would run past size ends the frame there (counted as refused), so a
// frame received from a peer is never read beyond its bytes. A command 52 in the frame reopens the
// stream once the whole frame has run.
int32_t AICMD_executeFrame(const uint8_t* frame, int32_t count, int32_t size);
// The effect of one command. A payload shorter than the command reads is refused, not over-read; team
// numbers of commands 31 and 33 must be 0 or 1 and controller numbers below 25.
void AICMD_execute(uint8_t id, const uint8_t* payload, int32_t size);

// Assigns controller n to side 0 or 1 (any other side: none). Nothing happens for n >= 25 or before
// the engine's players exist.
void CONTROL_assignToSide(uint32_t controller, int32_t side);

struct AicmdStats {
  int32_t mode;
  int32_t commandsInFrame;
  int32_t frameBytes;      // bytes used by the frame being built
  int32_t executedFrames;  // counted by command 51
  int32_t droppedFull;     // did not fit in the frame
  int32_t droppedOther;    // stream closed, frame executing, or a length without a payload
  int32_t refused;         // malformed or out of range when executed
  int32_t discarded;       // not kept in pass-through mode, or locked out during replay
  int32_t playedFrames;    // recorded frames executed in playback
};
AicmdStats AICMD_getStats();

// Recording and playback of a match's command frames. While recording, every frame that executes is
// handed to the recorder first, whole: its commands and bytes, ending with the command 51 or 52 that
// ran it. In playback the live commands are locked out (every add but 51 and 52 is discarded) and each
// 51 or 52 executes the player's next frame in place of the live one; once the player has no frame
// left, the live frame (the end command alone) runs and the end of the recording is printed once.
// Both need an open stream (false otherwise); opening the stream, and so command 52, which reopens it,
// ends either and goes back to pass-through. A recorded frame executes straight from the player's
// bytes, which must stay valid until the next call.
typedef void (*AICMD_RECORDER)(const uint8_t* frame, int32_t count, int32_t size);
typedef bool (*AICMD_PLAYER)(const uint8_t** frame, int32_t* count, int32_t* size);
bool AICMD_startRecording(AICMD_RECORDER recorder);
bool AICMD_startPlayback(AICMD_PLAYER player);
void AICMD_stopRecordingOrPlayback();

