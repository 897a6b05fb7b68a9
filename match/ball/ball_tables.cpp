// The ball at match start and the kick solver's flight tables: carry factors, curl deflections and
// lofted launches, rebuilt by flying reference balls through the ball's own integrator or loaded as one
// 13,920-byte image ("balltab.bin" dry, "balltabr.bin" rain).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/system/asynchloader.h"
#include "foundation/system/fileio.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"

BallFlightTables g_ballTables = {{}, {}, {}, -1};

namespace {

// The debug switch that rebuilds the flight tables from the physics instead of loading them.
Tunable<int32_t> kRebuildBallTables{"REBUILD_BALL_TABLES"};

constexpr size_t kCurlOffset = 960;
constexpr size_t kLoftOffset = 1920;
constexpr size_t kLoftBytes = 20;
static_assert(kLoftOffset + BALL_LOFT_RECORDS * kLoftBytes == BALL_TABLE_IMAGE_BYTES);

void putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void putF32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(p, v);
}
float getF32(const uint8_t* p) {
  const uint32_t v = getU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Flies a lofted test launch of 12 units per tick along x and predicts the whole ring.
void testFlight(float launchVy, float spinSide) {
  BallSim& b = g_ballSim;
  const Vec3 origin = {0.0f, 0.0f, 0.0f};
  BALL_placeAt(&origin, false);
  b.velocity = {12.0f, launchVy, 0.0f};
  BALL_startFlight(&b.ring, 12.0f, launchVy, 0.0f, spinSide, 0.0f, BALL_RING_SIZE, BALL_NO_HEADING);
}

// The first flight tick at which the ball's remaining vertical energy is spent; else the eighth
// bounce, -1 when there is none.
int32_t settleTick() {
  const BallSim& b = g_ballSim;
  const BallPredictRing& r = b.ring;
  for (int32_t t = 1; t < r.aheadCount && t < BALL_RING_SIZE; ++t) {
    const float y = r.entries[t].y;
    // A step that bounced reflects the ball inside the step: its displacement is no speed. The next
    // step's is, unless that one bounces too.
    const bool bounced = (r.entries[t].flags & BALL_EF_BOUNCE) != 0 && t + 1 < r.aheadCount;
    const float vy = bounced ? r.entries[t + 1].y - y : y - r.entries[t - 1].y;
    if (vy * vy - 2.0f * b.gravity * y < 0.5f) return t;
  }
  // The eighth bounce exists only when eight are listed.
  return r.bounceListCount >= 8 ? r.bounceTicks[7] : -1;
}

float xAt(int32_t t) { return g_ballSim.ring.entries[t].x; }

// The carry and curl tables' entries 0 .. count - 1 from a horizontal drag (all of them by default).
void buildCarryAndCurl(float airResXZ, int32_t count = BALL_CARRY_ENTRIES) {
  BallFlightTables& tab = g_ballTables;
  tab.carry[0] = 0xFFFF;
  float x = 0.0f, vx = 100.0f;
  for (int i = 1; i < BALL_CARRY_ENTRIES && i < count; ++i) {
    x += vx;
    vx -= vx * airResXZ;
    const float f = 100.0f / x;
    tab.carry[i] = f <= 1.0f ? static_cast<uint16_t>(std::trunc(f * 65535.0f)) : 0xFFFF;
  }
  tab.curl[0] = 0;
  Vec3 p = {0.0f, 0.0f, 0.0f}, v = {0.0f, 0.0f, 4.0f};
  float spin = -0.0152587890625f;
  for (int i = 1; i < BALL_CURL_ENTRIES && i < count; ++i) {
    p.x += v.x;
    p.z += v.z;
    v.x -= v.x * airResXZ;
    v.z -= v.z * airResXZ;
    if (spin != 0.0f) {
      v.x = v.x + spin * v.z * 0.152587890625f;
      v.z = v.z - spin * v.x * 0.152587890625f;
      spin *= 0.976f;
    }
    const float a = MATH_atan2(p.x, p.z);
    const float dev = -65.536f * a;
    // A full-scale deflection would not fit in 16 bits: it saturates like the larger ones.
    const float scaled = std::trunc(dev * 65536.0f);
    tab.curl[i] = dev <= 1.0f ? static_cast<uint16_t>(std::clamp(scaled, 0.0f, 65535.0f)) : 0xFFFF;
  }
}

}  // namespace

void BALL_saveTableEntries(BallTableEntries* out, int32_t count) {
  if (out == nullptr) return;
  out->count = std::clamp(count, 0, BALL_CARRY_ENTRIES);
  std::copy_n(g_ballTables.carry, out->count, out->carry);
  std::copy_n(g_ballTables.curl, out->count, out->curl);
}

void BALL_restoreTableEntries(const BallTableEntries* in) {
  if (in == nullptr) return;
  std::copy_n(in->carry, in->count, g_ballTables.carry);
  std::copy_n(in->curl, in->count, g_ballTables.curl);
}

void BALL_rebuildTableEntries(int32_t count, float airResXZ) { buildCarryAndCurl(airResXZ, count); }

// The test flights run on the ground alone: lines, goals and boards would bend a reference flight.
void BALL_groundOnlyCollideStep(BallSim* ball, BallPredictRing* ring, BallRingEntry* entry) {
  if (ring->pos.y >= 0.0f) return;
  BALL_reflectBounce(&ring->pos.y, &ring->vel.y);
  const float energy = ring->vel.y * ring->vel.y;
  const bool first = ring->bounces == 0 && ring->vel.y != 0.0f;
  if (energy <= 0.5f && !first) return;
  if (energy > 0.5f) {
    const float k = energy >= 2.88f ? 1.0f : (energy - 0.5f) / (2.88f - 0.5f);
    BALL_applyBounceFriction(&ring->vel.x, &ring->vel.z, &ring->spinBack, k);
  }
  entry->flags |= BALL_EF_BOUNCE;
  ring->bounces += 1;
  if (ring->bounceListCount < 20) ring->bounceTicks[ring->bounceListCount++] = static_cast<int16_t>(ring->predictedTicks);
  (void)ball;
}

bool BALL_rebuildTables() {
  BallFlightTables& tab = g_ballTables;
  BallSim& b = g_ballSim;
  const float inc = kPrettyPassIncYVelocity.Get();
  const float maxVy = kPrettyPassMaxYVelocity.Get();
  if (!(inc > 0.0f) || !std::isfinite(inc) || !std::isfinite(maxVy) || !(b.gravity < 0.0f)) {
    PRINT_printf(PRINT_CH_ALERT, "BALL_rebuildTables: PRETTY_PASS_INC_Y_VELOCITY (%g) must be positive and "
                 "BALL_GRAVITY (%g) negative; the flight tables are not rebuilt\n", static_cast<double>(inc),
                 static_cast<double>(b.gravity));
    return false;
  }
  buildCarryAndCurl(b.airResistanceXZ);

  // The test flights are a function of the physics alone: they run on a fixed random stream, on the
  // ground alone, and leave the match's generator as they found it.
  const SimRandState savedRandom = SIMRAND_getState();
  BALL_setGroundOnlyFlights(true);
  const int32_t savedMatchTick = g_aiEngine.matchTick;

  for (BallLoftRecord& r : tab.loft) r = {-1, 0.0f, 0.0f, 0.0f, 0.0f};
  float best[BALL_RING_SIZE] = {};
  int32_t last = 0;
  constexpr int32_t kMaxLaunches = 100000;
  int32_t launches = 0;
  for (float vy = 1.0f; vy <= maxVy; vy += inc) {
    if (++launches > kMaxLaunches || vy + inc == vy) {
      PRINT_printf(PRINT_CH_ALERT, "BALL_rebuildTables: the loft step %g is too small; the loft table stops at %g\n",
                   static_cast<double>(inc), static_cast<double>(vy));
      break;
    }
    SIMRAND_seed(0);
    testFlight(vy, 0.0f);
    const int32_t t = settleTick();
    if (t > BALL_LOFT_RECORDS) break;
    if (t > last && t >= 0 && xAt(t) >= best[t]) {
      last = t;
      tab.loft[t] = {t, vy, xAt(t), 0.0f, 0.0f};
      for (int32_t k = 0; k < BALL_RING_SIZE; ++k) best[k] = xAt(k);
    }
  }

  // Fill the gaps after each accepted launch with that launch's own flight.
  bool filled[BALL_LOFT_RECORDS];
  for (int k = 0; k < BALL_LOFT_RECORDS; ++k) filled[k] = tab.loft[k].tick >= 0;
  int32_t from = -1;
  for (int32_t m = 0; m < BALL_LOFT_RECORDS; ++m) {
    if (filled[m]) {
      from = m;
      continue;
    }
    if (from < 0) continue;
    if (m == from + 1) {
      SIMRAND_seed(0);
      testFlight(tab.loft[from].launchVy, 0.0f);
    }
    if (m < b.ring.aheadCount) tab.loft[m] = {m, tab.loft[from].launchVy, xAt(m), 0.0f, 0.0f};
  }

  // How far, and how far off the line, each launch goes with sidespin.
  for (int32_t k = 0; k < BALL_LOFT_RECORDS; ++k) {
    BallLoftRecord& r = tab.loft[k];
    if (r.tick < 0) continue;
    SIMRAND_seed(0);
    testFlight(r.launchVy, -0.1373291015625f);
    if (k >= b.ring.aheadCount) continue;
    const BallRingEntry& e = b.ring.entries[k];
    r.spunDistance = MATH_sqrt(e.x * e.x + e.z * e.z);
    r.spunAngle = MATH_atan2(e.z, e.x);
  }

  const Vec3 origin = {0.0f, 0.0f, 0.0f};
  BALL_placeAt(&origin, false);
  BALL_setGroundOnlyFlights(false);
  SIMRAND_setState(savedRandom);
  g_aiEngine.matchTick = savedMatchTick;
  return true;
}

void BALL_writeTableImage(uint8_t out[BALL_TABLE_IMAGE_BYTES]) {
  const BallFlightTables& tab = g_ballTables;
  for (int i = 0; i < BALL_CARRY_ENTRIES; ++i) {
    out[2 * i] = static_cast<uint8_t>(tab.carry[i]);
    out[2 * i + 1] = static_cast<uint8_t>(tab.carry[i] >> 8);
  }
  for (int i = 0; i < BALL_CURL_ENTRIES; ++i) {
    out[kCurlOffset + 2 * i] = static_cast<uint8_t>(tab.curl[i]);
    out[kCurlOffset + 2 * i + 1] = static_cast<uint8_t>(tab.curl[i] >> 8);
  }
  for (int k = 0; k < BALL_LOFT_RECORDS; ++k) {
    uint8_t* p = out + kLoftOffset + kLoftBytes * k;
    const BallLoftRecord& r = tab.loft[k];
    putU32(p, static_cast<uint32_t>(r.tick));
    putF32(p + 4, r.launchVy);
    putF32(p + 8, r.carryX);
    putF32(p + 12, r.spunDistance);
    putF32(p + 16, r.spunAngle);
  }
}

bool BALL_loadTableImage(const void* image, size_t size, int32_t weather) {
  if (!image || size != BALL_TABLE_IMAGE_BYTES) {
    PRINT_printf(PRINT_CH_ALERT, "BALL_initTables: %s holds %zu bytes, not %zu; the flight tables are kept\n",
                 BALL_tableFileName(weather), size, BALL_TABLE_IMAGE_BYTES);
    return false;
  }
  const uint8_t* in = static_cast<const uint8_t*>(image);
  BallFlightTables& tab = g_ballTables;
  for (int i = 0; i < BALL_CARRY_ENTRIES; ++i) tab.carry[i] = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
  for (int i = 0; i < BALL_CURL_ENTRIES; ++i)
    tab.curl[i] = static_cast<uint16_t>(in[kCurlOffset + 2 * i] | in[kCurlOffset + 2 * i + 1] << 8);
  for (int k = 0; k < BALL_LOFT_RECORDS; ++k) {
    const uint8_t* p = in + kLoftOffset + kLoftBytes * k;
    tab.loft[k] = {static_cast<int32_t>(getU32(p)), getF32(p + 4), getF32(p + 8), getF32(p + 12), getF32(p + 16)};
  }
  tab.loadedWeather = weather;
  return true;
}

const char* BALL_tableFileName(int32_t weather) { return weather == 1 ? "balltabr.bin" : "balltab.bin"; }

namespace {

void onTablesLoaded(void* buffer, int32_t size, int32_t, void* userArg) {
  const int32_t weather = static_cast<int32_t>(reinterpret_cast<intptr_t>(userArg));
  if (!buffer || size <= 0) {
    PRINT_printf(PRINT_CH_ALERT, "BALL_initTables: %s could not be read\n", BALL_tableFileName(weather));
  } else {
    BALL_loadTableImage(buffer, static_cast<size_t>(size), weather);
  }
  if (buffer)
    if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

}  // namespace

void BALL_initTables(int32_t weather) {
  BALL_initNetGeometry();
  if (kRebuildBallTables.Get() != 0) {
    if (BALL_rebuildTables()) g_ballTables.loadedWeather = -1;
    return;
  }
  if (weather == g_ballTables.loadedWeather) return;
  const char* name = BALL_tableFileName(weather);
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(weather));
  // A short-lived buffer (copied over the tables and released at once) goes to the top of the heap.
  if (loader && loader->Load("AI", name, 10, MEM_FLAG_TOP, onTablesLoaded, arg, 0) != 0) return;
  // No loader running (tools, tests): read the file now.
  if (!FILESYS_isrunning() || !FILEIO_exists(name)) {
    PRINT_printf(PRINT_CH_ALERT, "BALL_initTables: %s not found; the flight tables are kept\n", name);
    return;
  }
  uint32_t size = 0;
  if (void* image = FILEIO_loadEx("AI::BALL_initTables", name, 0, &size, false, 16, 0)) {
    BALL_loadTableImage(image, size, weather);
    FILEIO_free(image);
  } else {
    PRINT_printf(PRINT_CH_ALERT, "BALL_initTables: %s could not be read\n", name);
  }
}

bool BALL_checkSetUp(int32_t weather) { return BALL_checkPhysicsTunables(weather, kRebuildBallTables.Get() != 0); }

bool BALL_calculateTables() {
  BallSim& b = g_ballSim;
  const int32_t weather = kWeatherOption.Get();
  const bool rebuild = kRebuildBallTables.Get() != 0;
  if (!BALL_checkPhysicsTunables(weather, rebuild)) {
    PRINT_printf(PRINT_CH_ALERT, "BALL_calculateTables: the ball physics tunables are unusable; the ball is not set up\n");
    return false;
  }
  b.animationHook = 0;
  b.carrier = nullptr;
  b.overrideRequested = b.overrideActive = 0;
  b.retarget = BallRetarget{};
  b.flightSerial = 0;
  b.holder = b.prevHolder = b.prevPrevHolder = nullptr;
  b.recordedKick = 0;
  b.ballFlags &= ~BALL_BF_HOLD;
  b.radius = 6.75f;
  b.invRadius = 0.148148149f;
  BALL_loadPhysicsTunables();
  BALL_loadBounceTunables(&b, weather);
  PRINT_printf(PRINT_CH_GENERAL, "Should be 0\n");
  BALL_initTables(weather);
  PRINT_printf(PRINT_CH_GENERAL, "BALL_calculateTables (Should be 0)\n");
  return true;
}

int32_t BALL_timeForDistance(float distance, float speed) {
  const uint16_t* g = g_ballTables.carry;
  // No distance to cover is covered in the first tick (and must not divide by zero).
  if (!(distance > 0.0f)) return 1;
  const float ratio = speed / distance * 65536.0f;
  const int64_t c = ratio >= 9.0e18f ? INT64_MAX : ratio <= -9.0e18f ? INT64_MIN : static_cast<int64_t>(ratio);
  if (g[1] < c) return 1;
  if (c < g[BALL_CARRY_ENTRIES - 1]) return BALL_CARRY_ENTRIES - 1;
  int32_t lo = 1, hi = BALL_CARRY_ENTRIES - 1, best = 1;
  int64_t bestGap = INT64_MAX;
  while (lo <= hi) {
    const int32_t m = (lo + hi) / 2;
    const int64_t gap = static_cast<int64_t>(g[m]) - c;
    const int64_t size = gap < 0 ? -gap : gap;
    if (size < bestGap) {
      bestGap = size;
      best = m;
    }
    if (gap == 0) break;
    // The entries fall as the time grows.
    if (gap > 0)
      lo = m + 1;
    else
      hi = m - 1;
  }
  return best;
}

int32_t BALL_timeForDistanceBetween(const Vec3* from, const Vec3* to, float speed) {
  const float dx = to->x - from->x, dz = to->z - from->z;
  return BALL_timeForDistance(MATH_sqrt(dx * dx + dz * dz), speed);
}

int32_t BALL_loftedRecordForDistance(float distance, float speed) {
  int32_t lo = 1, hi = BALL_CARRY_ENTRIES - 1, best = 1;
  float bestGap = 3.0e38f;
  for (int32_t step = 0; step < 10 && lo <= hi; ++step) {
    const int32_t m = (lo + hi) / 2;
    const float perSpeed = g_ballTables.loft[m - 1].carryX / 12.0f;
    // A record without a probe is taken as reaching nothing: the search moves on to longer flights.
    const float g = perSpeed > 0.0f ? distance / perSpeed - speed : 3.0e38f;
    const float size = g < 0.0f ? -g : g;
    if (size < bestGap) {
      bestGap = size;
      best = m;
    }
    if (size <= 0.5f) break;
    if (g > 0.5f)
      lo = m + 1;
    else
      hi = m - 1;
  }
  return best;
}
