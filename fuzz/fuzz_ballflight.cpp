// Arbitrary kicks from arbitrary spots: whatever the launch, the prediction ring keeps its counts, its
// event lists stay within their room and every predicted position is a finite number.
// fuzz-deps: zevo_sim
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/determinism/random.h"

namespace {

// Sets the tunables before the field and the tables are prepared. The tables are calculated only
// if the field set-up succeeds, and a failure of either makes the caller abort.
bool setUp() {
  Mirelin& db = Mirelin::Instance();
  // Static, because the database works in this block for the rest of the process.
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  const std::pair<const char*, float> floats[] = {
      {"BALL_GRAVITY", -0.2f},          {"BALL_AIR_RESISTANCE_XZ", 0.005f}, {"BALL_AIR_RESISTANCE_Y", 0.004f},
      {"BUMPY_GROUND_MAX_VEL_UP", 0.5f}, {"BUMPY_GROUND_MIN_XZ_VEL", 2.0f}, {"BALL_BOUNCE_COEFF_XZ", 0.8f},
      {"BALL_ROLLING_COEFF", 0.985f},   {"BALL_BOUNCE_DAMPING", 4.0f},      {"BALL_L_BOUNCE_DAMPING", 0.5f},
      {"BALL_NL_BOUNCE_DAMPING_SPEED", 3.0f},
  };
  for (const auto& kv : floats) db.SetFloat(kv.first, kv.second);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  return FIELD_init(3600.0f, 5600.0f, -1, -1) && BALL_calculateTables();
}

// A bounded float from two bytes: kicks stay inside what players can do, several times over.
float take(const uint8_t*& p, const uint8_t* end, float range) {
  // With fewer than two bytes left v stays 0, so an exhausted input gives -range, not zero.
  uint16_t v = 0;
  if (end - p >= 2) {
    std::memcpy(&v, p, 2);
    p += 2;
  }
  // Maps 0 to -range and 65535 to +range: 65535 / 32767.5 - 1 is 1, so a range of 60 gives 60.
  return (static_cast<float>(v) / 32767.5f - 1.0f) * range;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  if (!ready) std::abort();
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  // Seeded from the input alone, so a failing input replays with the same random sequence.
  SIMRAND_seed(static_cast<int32_t>(size));
  // Braces fix the order of the three calls from left to right, so x, y and z use bytes 0 to 5 in
  // turn. The height is made non-negative.
  const Vec3 spot = {take(p, end, 3000.0f), std::fabs(take(p, end, 400.0f)), take(p, end, 4000.0f)};
  BALL_placeAt(&spot, false);
  const float vx = take(p, end, 60.0f), vy = take(p, end, 30.0f), vz = take(p, end, 60.0f);
  const float side = take(p, end, 0.2f), back = take(p, end, 2.0f);
  BALL_startFlight(&g_ballSim.ring, vx, vy, vz, side, back, BALL_RING_SIZE, BALL_NO_HEADING);
  // The launch uses the first 16 bytes; after that each byte drives one update, its lowest bit
  // choosing 1 or 2.
  for (int tick = 0; tick < 60 && p < end; ++tick) BALL_update(1 + (*p++ & 1));
  const BallPredictRing& r = g_ballSim.ring;
  // The sum alone would accept -1 ahead with one free entry too many, hence the separate sign
  // check.
  if (r.aheadCount + r.freeEntries != BALL_RING_SIZE || r.aheadCount < 0) std::abort();
  if (r.bounceListCount > 20 || r.apexCount > 20 || r.crossingCount > 20) std::abort();
  // Predictions are numbered from 1, and each one up to aheadCount must be available.
  for (int n = 1; n <= r.aheadCount; ++n) {
    Vec3 q;
    if (BALL_getPredictedAhead(n, false, &q, nullptr) != 2) std::abort();
    // The finite checks are needed beside the height check, since NaN < 0 is false.
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || q.y < 0.0f) std::abort();
  }
  return 0;
}
