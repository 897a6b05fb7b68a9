// Writer of cut-scene shot archives: a BIG archive "<shot>.viv" whose bank "<shot>.bnk" holds the shot's
// variant group (one clip per actor, starting at its root and walking its displacement, with its role as
// an event of type 34: name, side rule, cast kind, flag) and the camera's key tracks "<SHOT>_CAMERA" (a
// table of 24-byte keys).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct ShotActor {
  int32_t sideRule = 0;  // 0 random, 1 side 0, 2 side 1, 3 the focus side, 4 the other side
  int32_t castKind = 0;  // 0 to 18
  std::string name;      // a player name, "KEYSLOT<n>", or empty
  int32_t flag = 1;
  float x = 0.0f, z = 0.0f, heading = 0.0f;
  // How far the actor walks over the shot, evenly, in the frame he faces at its start.
  float dx = 0.0f, dz = 0.0f;
};

// A camera key: its time (frames), channel (0-2 eye, 3-5 target, 6 lens, 7 roll), value and slopes.
struct ShotKey {
  uint16_t time = 0, channel = 0, cue = 0;
  float value = 0.0f;
  float inSlope = 0.0f, outSlope = 0.0f;
};

struct ShotDef {
  std::string name;     // the script's shot name; the sequences are named upper-cased
  int16_t frames = 100;
  std::vector<ShotActor> actors;
  std::vector<ShotKey> camera;
};

// The bank image alone, and the whole archive.
std::vector<uint8_t> writeShotBank(const ShotDef& shot);
std::vector<uint8_t> writeShotArchive(const ShotDef& shot);

}  // namespace testkit
