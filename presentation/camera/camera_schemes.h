// The shots of the nine user camera schemes, and the names every built-in set-up uses: data the camera's
// set-ups run on and the camera data must hold.
#pragma once

#include <cstdint>

// A scheme's in-play shot and look-ahead, and its shots of the other situations it replaces.
struct CameraSchemeShots {
  int32_t scale, limit, boxArgument;
  int32_t shot;
  const char* first;
  const char* second;
  const char* indirectName;  // the indirect free kick's shot (kind 4, or as in play where noted)
  int32_t indirectKind;
  const char* replayName;    // null: as in play
  const char* walkWaypoint;
  const char* walkName;
  int32_t walkKind;
  int32_t cornerKind;
  const char* cornerFirst;
  const char* cornerSecond;
  bool indirectAsInPlay;
};

extern const CameraSchemeShots kCameraSchemes[9];

// The record names the built-in set-ups use, each once; answers the count (the first `capacity` are
// written).
int32_t CAMERA_listSetupNames(const char** out, int32_t capacity);
