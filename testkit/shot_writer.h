// Writer of cut-scene shot archives: a BIG archive "<shot>.viv" whose bank "<shot>.bnk" holds the shot's
// variant group (one clip per actor, starting at its root and walking its displacement, with its role as
// an event of type 34: name, side rule, cast kind, flag), the camera's key tracks "<SHOT>_CAMERA" (a
// table of 24-byte keys) and, for a shot with kicks, the ball's scripted track "<SHOT>_BALL".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// A timed item of a channel: its type (36 an actor highlight {0, kind, end frame}, 37 a script event
// {0, kind, a, b, c}), its frame and its values in the image's order.
struct ShotItem {
  uint16_t type = 0, tick = 0;
  std::vector<uint32_t> values = {};
};

struct ShotActor {
  int32_t sideRule = 0;  // 0 random, 1 side 0, 2 side 1, 3 the focus side, 4 the other side
  int32_t castKind = 0;  // 0 to 18
  std::string name;      // a player name, "KEYSLOT<n>", or empty
  int32_t flag = 1;
  float x = 0.0f, z = 0.0f, heading = 0.0f;
  // How far the actor walks over the shot, evenly, in the frame he faces at its start.
  float dx = 0.0f, dz = 0.0f;
  // The joint curve the clip plays (an animation the player has linked by name; empty: the bind pose).
  std::string curve = "";
  bool turned = false;  // a type-35 item marking the shot as turned
  std::vector<ShotItem> items = {};
};

// A camera key: its time (frames), channel (0-2 eye, 3-5 target, 6 lens, 7 roll), value and slopes.
struct ShotKey {
  uint16_t time = 0, channel = 0, cue = 0;
  float value = 0.0f;
  float inSlope = 0.0f, outSlope = 0.0f;
};

// A kick of the ball track: from startTick to endTick the ball flies to the point distance away from the
// track's root at heading (turns, from the root's heading) and height above it.
struct ShotKick {
  uint16_t startTick = 0, endTick = 0;
  float distance = 0.0f, heading = 0.0f, height = 0.0f, spin = 0.0f;
  bool ground = true;
};

struct ShotDef {
  std::string name;     // the script's shot name; the sequences are named upper-cased
  int16_t frames = 100;
  std::vector<ShotActor> actors;
  std::vector<ShotKey> camera;
  // "<SHOT>_BALL", written when it has kicks or events: its root, and the actor (index) whose channel
  // owns it (-1 none).
  std::vector<ShotKick> ball;
  float ballX = 0.0f, ballZ = 0.0f, ballHeading = 0.0f;
  int32_t ballOwner = -1;
  // The ball track's own events (54 a hold, 55/56 a bounce or landing, 57/58 the ball in one hand or the
  // other: {end tick, offset x, y, z in 1/1024}); a track is written when it has kicks or events.
  std::vector<ShotItem> ballItems = {};
  std::vector<ShotItem> cameraItems = {};
  // The rate (animation ticks a frame, x 256) at which a clip plays its actor's joint curve over the shot.
  int16_t curveRate = 256;
};

// The bank image alone, and the whole archive.
std::vector<uint8_t> writeShotBank(const ShotDef& shot);
std::vector<uint8_t> writeShotArchive(const ShotDef& shot);

}  // namespace testkit
