// What the replay recorder reads of the match and asks of its neighbours, installed by the boot. Each
// call has a neutral default, so tests derive a double that answers only what they drive.
#pragma once

#include <cstdint>

class MatchEventLog;

class ReplayHost {
 public:
  virtual ~ReplayHost() = default;

  // ---- The state captured each tick
  virtual int32_t MatchTick() { return 0; }
  // Position and rotation quaternion (x, y, z, w) of the ball.
  virtual void Ball(float position[3], float rotation[4]) {
    for (int k = 0; k < 3; ++k) position[k] = 0.0f;
    rotation[0] = rotation[1] = rotation[2] = 0.0f;
    rotation[3] = 1.0f;
  }
  // The ball's two state values (4 bits each are kept).
  virtual void BallStates(int32_t* a, int32_t* b) { *a = *b = 0; }
  // Players of a side on the pitch (at most 11).
  virtual int32_t SideCount(int32_t) { return 0; }
  // The player holding the ball: his index value and side; false when nobody holds it.
  virtual bool Holder(int32_t*, int32_t*) { return false; }
  // Slot 0-10 side 0, 11-21 side 1, 22 the referee; false when the slot has nobody.
  virtual bool ActorPosition(int32_t, float[3]) { return false; }
  // Writes the actor's animation frame record into out (room bytes); answers its length, or a length
  // above room when it did not fit (then out holds nothing useful); 0 for no record.
  virtual int32_t ActorState(int32_t, uint8_t*, int32_t) { return 0; }
  virtual void NetState(uint8_t out[32]) {
    for (int k = 0; k < 32; ++k) out[k] = 0;
  }
  virtual void CameraView(float out[12]) {
    for (int k = 0; k < 12; ++k) out[k] = 0.0f;
  }
  // The frame stepper's sub-tick fraction (0 to 1) for live blending.
  virtual float SubTickFraction() { return 0.0f; }

  // ---- Neighbours
  // Announce that a playback started and stopped (the match's replay events).
  virtual void PlaybackStarted() {}
  virtual void PlaybackStopped() {}
  // Registers the highlight store's handlers of the match's substitution and removal events.
  virtual void RegisterHandlers() {}
  // The size of the largest free block of the main heap.
  virtual int64_t LargestFreeBlock() { return 4 * 1024 * 1024; }

  // ---- Highlights
  // What a highlight keeps of the incident just seen (filter 1: the event log since the restart).
  // False when the incident side's log has no entries (nothing is stored then).
  virtual bool DescribeHighlight(int32_t, struct HighlightRecord*) { return false; }
  virtual bool PracticeDrill() { return false; }
  // The ids of a side's players on the pitch in slot order (-1 for an empty slot).
  virtual void CurrentPlayerIds(int32_t, int32_t ids[11]) {
    for (int k = 0; k < 11; ++k) ids[k] = -1;
  }
  // Shows a clip's kit dirt on the live players, and puts theirs back when the clip stops.
  virtual void ShowClipDrawFlags(const uint8_t*) {}
  virtual void RestoreDrawFlags() {}
  // Online: sends this machine's highlight store size and receives the peer's 4-byte 'hilt' packet into
  // peer (its length in peerBytes). False when not online; a broken exchange is reported with peerBytes
  // other than 4.
  virtual bool ExchangeHighlightSize(int32_t, uint8_t peer[4], int32_t* peerBytes) {
    (void)peer;
    *peerBytes = 0;
    return false;
  }

  // ---- The choreography of a replay
  // The incident just seen: its side, the pitch end it lies at (flag) and its kind.
  virtual void DescribeIncident(int32_t* side, int32_t* flag, int32_t* kind) { *side = *flag = *kind = 0; }
  // The incident side's entries of the match event log since the restart.
  virtual void CollectIncident(int32_t, MatchEventLog*) {}
  // Bit k set when the match event log holds an entry of kind k.
  virtual uint32_t LoggedKinds() { return 0; }
  // The recorded slot (0-10 side 0, 11-21 side 1) of a side's player with an id; -1 when he has none.
  virtual int32_t PlayerSlot(int32_t, int32_t) { return -1; }
  // A side's direction of attack (1 towards -z).
  virtual int32_t SideDirection(int32_t side) { return side; }
  virtual void PitchHalfExtents(float* halfWidth, float* halfLength) {
    *halfWidth = 1680.0f;
    *halfLength = 2640.0f;
  }
  // Where the ball last left the pitch.
  virtual void OutOfPlayPoint(float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
  // Cuts the camera to a named set-up (blended over speed / 6 frames when speed is 2 or more).
  virtual void CameraCut(const char*, int32_t) {}
  // A built-in camera situation (0: the default, with the default set-up); 26 keeps the custom one.
  virtual void CameraSituation(int32_t) {}
  virtual void StartTransition(int32_t, int32_t) {}
  // Fires a match event with up to two words of payload.
  virtual void FireEvent(int32_t, int32_t, int32_t) {}

  // ---- The crowd
  virtual int32_t ClockMinutes() { return 0; }
  virtual int32_t Goals(int32_t) { return 0; }
  virtual int32_t CrowdSizeClass() { return 0; }
};

void REPLAY_setHost(ReplayHost* host);
ReplayHost& REPLAY_host();
