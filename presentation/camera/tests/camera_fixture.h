// A match camera over a scripted host and a small camera data file, for the camera's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/determinism/random.h"
#include "platform/memory/mem.h"
#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_debug.h"
#include "presentation/camera/camera_host.h"
#include "presentation/camera/camera_internal.h"
#include "presentation/camera/match_camera.h"
#include "testkit/camera_data_writer.h"

// Opaque players: the camera only hands them back to the host.
inline AiPlayer* fakePlayer(int n) {
  // The addresses serve as identities: one n gives the same pointer on each call, so it can key
  // the host's maps. The array has eight slots, which limits n to 0..7, and the bytes are no real
  // player, so the pointer must not be dereferenced.
  alignas(8) static char players[8][8];
  return reinterpret_cast<AiPlayer*>(players[n]);
}

// Tests write the public fields and the camera reads them through the overrides, so a changed
// field takes effect at the camera's next query. Requests from the camera are recorded in counters
// and maps instead. Answers that are not overridden, such as the pitch's half width and half
// length, come from CameraHost.
class ScriptedCameraHost : public CameraHost {
 public:
  Vec3 ball = {0, 0, 0}, ballVelocity = {0, 0, 0};
  AiPlayer* holder = nullptr;
  AiPlayer* taker = nullptr;
  std::map<AiPlayer*, Vec3> positions;
  std::map<AiPlayer*, int32_t> directions;
  int32_t gameState = 9;
  bool replaying = false;
  bool active = false;
  uint8_t keys[256] = {};
  // Stays -1 until the camera asks, which keeps "not asked" apart from an unpause (0).
  int32_t paused = -1;  // the last pause asked for
  int32_t refreshes = 0;
  int32_t cuts = 0;
  std::map<std::string, int32_t> setInts;
  std::map<AiPlayer*, int32_t> clipFrames;
  std::map<int32_t, AiPlayer*> subjects;
  int32_t stoppageScenesOver = 0;

  Vec3 BallPosition() override { return ball; }
  Vec3 BallVelocity() override { return ballVelocity; }
  AiPlayer* BallHolder() override { return holder; }
  AiPlayer* RestartTaker() override { return taker; }
  // Looks the player up with count first, because operator[] alone would insert an entry for each
  // unknown player.
  Vec3 PlayerPosition(AiPlayer* p) override { return positions.count(p) ? positions[p] : Vec3{0, 0, 0}; }
  int32_t PlayerTeamDirection(AiPlayer* p) override { return directions.count(p) ? directions[p] : -1; }
  int32_t GameState() override { return gameState; }
  int32_t RestartStateWord() override { return 2; }
  Vec3 RestartPoint() override { return restartPoint; }
  int32_t PlayerClipFrames(AiPlayer* p) override { return clipFrames.count(p) ? clipFrames[p] : 0; }
  AiPlayer* SubjectPlayer(int32_t kind) override { return subjects.count(kind) ? subjects[kind] : nullptr; }
  Vec3 restartPoint = {0, 0, 0};
  bool ReplayPlaying() override { return replaying; }
  void NoteCameraCut() override { ++cuts; }
  void RequestSceneRefresh() override { ++refreshes; }
  void SetMatchPaused(bool on) override { paused = on ? 1 : 0; }
  void SetTunableInt(const char* key, int32_t value) override {
    setInts[key] = value;
    // Writes through to the database as well, so that code reading the tunable sees the value;
    // setInts keeps a copy that tells a test whether the camera wrote the key.
    Mirelin::Instance().SetInt(key, value);
  }
  bool WindowActive() override { return active; }
  void KeyStates(uint8_t state[256]) override { std::memcpy(state, keys, 256); }
};

// The database is a process-wide singleton set up on first use, so values written by one test are
// still there in the next. SetUp removes the keys it lists for that reason.
inline Mirelin& cameraTunables() {
  if (!MEM_getheap(0)) MEM_initdefault();
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  // The block is static because the database is built in place and must keep its memory for as
  // long as the process uses it.
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  return db;
}

// Eye and target are both marked absolute, so the view does not depend on the focus point and a
// test can compare it with the record's own numbers.
inline testkit::CameraRecordDef absoluteCamera(const std::string& name, Vec3 eye, Vec3 target, float lens = 0.5f) {
  testkit::CameraRecordDef d;
  d.name = name;
  d.kind = 0;
  d.offset.eyeAbsolute = d.offset.targetAbsolute = true;
  d.offset.eye[0] = eye.x, d.offset.eye[1] = eye.y, d.offset.eye[2] = eye.z;
  d.offset.target[0] = target.x, d.offset.target[1] = target.y, d.offset.target[2] = target.z;
  d.offset.lens = lens;
  return d;
}

class CameraFixture : public ::testing::Test {
 protected:
  ScriptedCameraHost host;

  void SetUp() override {
    Mirelin& db = cameraTunables();
    // A test that sets a further tunable must add its key here, or the value leaks into later
    // tests.
    for (const char* key :
         {"CAMERA_SCHEME", "OPTIONS/CAMERA", "OPTIONS/CAMERA_HEIGHT", "OPTIONS/CAMERA_ZOOM", "CAM_TRANSITION_SPEED",
          "CAMERA_ZOOM_MODIFIER", "CAMERA_HEIGHT_MODIFIER", "CAM_OVERRIDE_BOUNDING_BOX", "ALLOW_DEBUG_FREE_CAM",
          "CAMERA/OVERRIDE", "CAMERA/PITCH", "CAMERA/HEADING", "CAMERA/LENSANGLE", "CAMERA/X", "CAMERA/Y",
          "CAMERA/Z", "PITCH_SHADOW_CAPTURE", "USE_DEBUG_CAMERA", "DEBUG_CAMERA_TRACE"})
      db.Remove(key);
    // Comes before CAMERA_create: tests fire events without registering anything and expect the
    // camera to respond.
    MATCHEVENT_clearAll();
    SIMRAND_seed(7);
    CAMERA_setHost(&host);
    // Static so that the bytes outlive SetUp, since Parse is handed just a pointer and a size.
    static std::vector<uint8_t> file;
    file = testkit::writeCameraFile(records());
    CameraData* data = CAMERADATA_create();
    data->Clear();
    // A fatal failure here leaves SetUp at once; the test body is then skipped, but TearDown still
    // runs.
    ASSERT_TRUE(data->Parse(file.data(), file.size(), "camera.dat")) << data->LastError();
    ASSERT_NE(nullptr, CAMERA_create());
    CAMERA_applyOptions();
  }
  // The host is a member of the fixture and dies with it, so the camera must let go of the pointer
  // first.
  void TearDown() override { CAMERA_setHost(nullptr); }

  // P1 and P2 share eye x and y and differ in eye z, 0 against 1200, so a single number shows
  // which record is in use or how far a blend has come: 600 is halfway.
  static std::vector<testkit::CameraRecordDef> records() {
    std::vector<testkit::CameraRecordDef> r;
    r.push_back(absoluteCamera("P1", {-3000, 1000, 0}, {0, 0, 0}, 0.5f));
    r.push_back(absoluteCamera("P2", {-3000, 1000, 1200}, {0, 0, 600}, 0.7f));
    r.push_back(absoluteCamera("Broadcast Pos", {-3000, 1000, 200}, {0, 0, 0}, 0.6f));
    r.push_back(absoluteCamera("Sideline Pos", {-3000, 1000, 200}, {0, 0, 0}, 0.6f));
    r.push_back(absoluteCamera("Mid Walk Cam Broad", {1234, 500, 0}, {0, 0, 0}, 0.6f));
    r.push_back(absoluteCamera("Walk Cam Broad", {-800, 300, 0}, {0, 0, 0}, 0.6f));
    testkit::CameraRecordDef bad = absoluteCamera("Bad", {0, 100, 100}, {0, 0, 0}, 0.0f);
    bad.offset.nearPlane = 1.0f;
    bad.offset.farPlane = 3.0f;
    r.push_back(bad);
    return r;
  }

  static CameraSettings& settings() { return *CAMERA_getSettings(); }
  // A dt of 0 stands for a paused match.
  static void run(int updates, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < updates; ++i) CAMERA_update(dt);
  }
  // A custom set-up of the four stages, cut in.
  static void custom(int32_t focus, int32_t bound, int32_t boundA, int32_t shot, const char* first,
                     const char* second, int32_t motion, int32_t blend = CAMERA_CUT) {
    // The zeros after the focus kind are its two arguments; a test that needs them, as the
    // look-ahead one does, calls SetCustomSituation directly.
    settings().SetCustomSituation(blend, focus, 0, 0, bound, boundA, 0, shot, first, second, motion, 0, 0);
  }
};
