// What the match assets ask of the layers above the scene (the camera, replays and cut-scenes of the
// presentation, the screens' kit clash and face codec, the pads and the network session, the
// celebration effects), installed by the boot. Until something is installed every answer is neutral:
// no camera or replay, no cut-scene, the home side in its home kit and the away side in its away kit,
// every player on pad 1, no created face, the first effect choice.
#pragma once

#include <cstdint>

struct PlayerLook;

// What the frame update takes of the replay sample.
struct MatchAssetsSample {
  float homePositions[11][3];
  float awayPositions[11][3];
  float refereePosition[3];
  float ballPosition[3];
  float ballRotation[4];  // x, y, z, w
  // Eye x, y, z, target x, y, z, lens, roll, near, far, heading, pitch (the camera's own order).
  float cameraView[12];
};

struct MatchAssetsLinks {
  // The kit clash of two teams: writes 0 or 1 into each kit type.
  void (*resolveKitClash)(int32_t homeTeam, int32_t awayTeam, int32_t* homeType, int32_t* awayType) = nullptr;
  // The pad slot that controls a player (0..), and whether that pad is on this machine; false when no pad
  // controls him.
  bool (*playerPad)(int32_t player, int32_t* slot, bool* local) = nullptr;
  // Decodes a created face's text into the record's face fields.
  void (*decodeDna)(const char* dna, PlayerLook* look) = nullptr;
  // A side's (0 home, 1 away) choice of a celebration effect ("confetti", "streamers"), as the effects
  // loaded it from the team choice tables.
  int32_t (*effectChoice)(int32_t side, const char* effect) = nullptr;

  // The camera's output view (the camera's order), its situation, and the debug camera's override view.
  bool (*cameraView)(float view[12]) = nullptr;
  int32_t (*cameraSituation)() = nullptr;
  bool (*debugCameraView)(float view[12], bool rebuild) = nullptr;
  // The back-end presentation mode word (3: a choreographed replay runs).
  int32_t (*presentationMode)() = nullptr;
  // Replays: a playback runs; the sample at the replay position (false while replays are off).
  bool (*replayPlaying)() = nullptr;
  bool (*replaySample)(MatchAssetsSample* out) = nullptr;
  // Poses the actor of record `record` from the recording's slot (false: replays are off, nothing posed).
  bool (*poseFromReplay)(int32_t slot, void* pose, int32_t record, bool full) = nullptr;
  // Cut-scenes: playing, its situation, whether it holds the saved match state, its time scale, stop.
  bool (*cutScenePlaying)() = nullptr;
  int32_t (*cutSceneSituation)() = nullptr;
  bool (*cutSceneRestored)() = nullptr;
  float (*cutSceneScale)() = nullptr;
  void (*stopCutScene)() = nullptr;
  // The back-end flow lets notifications show.
  bool (*notificationsAllowed)() = nullptr;
  // The presentation clock's step count of this frame.
  int32_t (*frameSteps)() = nullptr;
};

// Copies the links; null returns to the neutral answers.
void MATCHASSETS_setLinks(const MatchAssetsLinks* links);
const MatchAssetsLinks& MATCHASSETS_links();
