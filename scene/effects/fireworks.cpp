/*
 * Runs the night fireworks: flares at tagged points, roof volleys and launches inside a tagged
 * box. Init copies tag positions, fills the sine and cosine tables and creates the Instance
 * records. Update hands the frame time to Step, which ages the records, rewinds their seeds and
 * launches sky fireworks; Render then has MakeParticles compute each active instance's particles
 * into a stack buffer and passes them to a SpritePass. The member seed drives launch choices and
 * an instance's own seed its particles. MakeParticles advances the latter, so a Step has to come
 * between two Renders for a shower to keep its pattern.
 */
#include "scene/effects/fireworks.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/memory/mem.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/effects/sprites.h"
#include "scene/effects/tags.h"
#include "scene/match/match_assets.h"

namespace Effects::RM {

namespace {

constexpr int32_t kClearNight = 3;
constexpr float kHighSparkRise = 50.0f;
constexpr int32_t kSalvoRun = 7;  // salvos that fire together share a place
// Lower bound for the divisor of the stretch formula, in frames of the particle clock, not
// seconds.
constexpr float kSmallestStretchAge = 1e-3f;
// Size of DrawInstance's stack buffer, equal to the largest count in kParticleTypes (type 1). A
// type with more particles would be cut off here unless this is raised too.
constexpr int32_t kMostParticles = 150;

// Wait limits of the sky between 0.9 and 2.7 seconds.
float waitLimit(int32_t& state) { return 0.9f + 1.8f * (1.0f - Fireworks::Uniform(state)); }

// A value between -v and v: v - 2 v u.
float spread(float v, int32_t& state) { return v - 2.0f * v * Fireworks::Uniform(state); }

// Drops the fraction: 127.5 gives 127, -4 gives 0 and 300 gives 255. The range tests come before
// the cast because converting a float that doesn't fit the integer type is undefined.
uint8_t channel(float c) {
  if (!(c > 0.0f)) return 0;  // NaN too
  return c >= 255.0f ? 255 : static_cast<uint8_t>(c);
}

// Gives zero-filled storage without running constructors, so all zero bits must be a valid T. A
// count of zero or less gives null, which Init's checks treat just like a failed allocation.
template <typename T>
T* allocate(const char* tag, int32_t count) {
  if (count <= 0) return nullptr;
  void* memory = MEM_alloc(tag, static_cast<int32_t>(sizeof(T)) * count, 0);
  if (memory != nullptr) std::memset(memory, 0, sizeof(T) * static_cast<size_t>(count));
  return static_cast<T*>(memory);
}

// Clears the caller's pointer as well, so Init and Reset can follow each other in any order
// without freeing a block twice.
template <typename T>
void release(T*& pointer) {
  if (pointer != nullptr) MEM_free(pointer);
  pointer = nullptr;
}

// The positions of a tag's points, copied (the tags may go before the scene does); 0 without positions.
int32_t copyPoints(const char* name, const char* tag, float (*&out)[3]) {
  const TagPoints points = EFFECTS_findTagPoints(name);
  // out keeps its old value when there are no points, so it must be null beforehand; Init sees to
  // that through FreeInstances.
  if (points.count <= 0) return 0;
  out = static_cast<float(*)[3]>(MEM_alloc(tag, 12 * points.count, 0));
  if (out == nullptr) return 0;
  for (int32_t j = 0; j < points.count; ++j) std::memcpy(out[j], points.position(j), 12);
  return points.count;
}

// Age, wait, waitLimit and angles start at zero. Assigning the result over an old record restarts
// its wait count too, so a wait limit or angles must be set after the assignment, as Step does.
Fireworks::Instance started(int32_t type, int32_t from, int32_t to, int32_t seedIndex) {
  Fireworks::Instance i{};
  i.type = type;
  i.active = 1;
  i.seedIndex = seedIndex;
  i.seed = seedIndex;
  i.colourFrom = from;
  i.colourTo = to;
  return i;
}

// One step of a running instance: its draws start again from its seed, and past its life it stops.
void age(Fireworks::Instance& i, float seconds) {
  // MakeParticles leaves the seed advanced by its draws; going back to seedIndex makes the next
  // frame draw the same numbers.
  i.seed = i.seedIndex;
  i.age += seconds;
  if (i.age > Fireworks::kParticleTypes[i.type].life) {
    i.active = 0;
    // With the age cleared here, Step can rearm a roof instance by setting active alone.
    i.age = 0.0f;
  }
}

}  // namespace

// Particle types: angle ranges; position, velocity, base velocity and acceleration triples; size from and
// to; life in seconds; count; mode; random orientation; stretched by speed.
const Fireworks::ParticleType Fireworks::kParticleTypes[kTypes] = {
    {0, 0, {0, 300, 0}, {1.1f, 0, 1.1f}, {3, 0.05f, 1}, {0, 0.003f, 0}, 180, 180, 10, 80, 1, false, false},
    {0, 0, {10, 0, 10}, {0, 0, 0}, {0, 20, 0}, {0, 0, 0}, 40, 20, 0.6f, 150, 2, false, true},
    {0, 0, {10, 40, 10}, {2, 0, 2}, {0, 30, 0}, {0, -0.5f, 0}, 50, 10, 1.5f, 40, 2, false, true},
    {10, 10, {0, 0, 0}, {0, 0, 0}, {0, 70, 0}, {0, -0.7f, 0}, 350, 300, 1, 1, 2, true, false},
    {10, 10, {40, 40, 40}, {0, 1, 0}, {70, 70, 70}, {-0.8f, -0.8f, -0.8f}, 100, 100, 0.9f, 30, 3, true, false},
    {0, 0, {0, 0, 0}, {0, -0.5f, 0}, {45, 45, 45}, {-0.75f, -0.75f, -0.75f}, 90, 90, 0.8f, 15, 5, false, false},
    {0, 0, {0, 0, 0}, {0, -0.5f, 0}, {80, 80, 80}, {-1.4f, -1.4f, -1.4f}, 120, 80, 1, 40, 5, false, false},
    {45, 45, {0, 0, 0}, {0, 0.05f, 0}, {35, 35, 35}, {-0.7f, -0.7f, -0.7f}, 75, 75, 1, 20, 4, true, false},
    {0, 0, {25, 50, 25}, {0, -1, 0}, {40, 40, 40}, {-0.5f, -0.5f, -0.5f}, 75, 50, 1.2f, 15, 3, true, false},
    {0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 10, 2000, 0.2f, 1, 2, false, false},
};

// Rows hold red, green, blue and alpha on a 0 to 255 scale. MakeParticles reads the fourth value
// only for type 0, as its starting alpha.
const float Fireworks::kColourTable[kColours][4] = {
    {150, 150, 50, 0}, {20, 0, 0, 0},     {255, 150, 0, 0}, {50, 50, 0, 0}, {20, 20, 20, 150},
    {255, 255, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},   {0, 0, 255, 0}, {0, 0, 0, 0},
};

Fireworks& FireworksEffect() {
  static Fireworks effect;
  return effect;
}

// Takes bits 16 to 30 of the new state, so both 0 and 1 can come out. From state 1 the next state
// is 2745024, whose upper bits are 41, giving 41 / 32767 or about 0.00125. The unsigned arithmetic
// lets the product wrap without signed overflow.
float Fireworks::Uniform(int32_t& state) {
  const uint32_t next = static_cast<uint32_t>(state) * 214013u + 2531011u;
  state = static_cast<int32_t>(next);
  return static_cast<float>((next >> 16) & 0x7FFFu) * (1.0f / 32767.0f);
}

// --- Switches ---------------------------------------------------------------------------------------------

void Fireworks::SetTeamEnabled(uint32_t kind, int32_t, bool on) { SetKindEnabled(kind, on); }

// A kind that matches none of the three codes switches all of them; SetEnabled passes 0 for this.
void Fireworks::SetKindEnabled(uint32_t kind, bool on) {
  if (kind == EFFECTS_code("flrs")) {
    flaresOn = on;
  } else if (kind == EFFECTS_code("roof")) {
    roofOn = on;
  } else if (kind == EFFECTS_code("skys")) {
    skyOn = on;
  } else {
    flaresOn = roofOn = skyOn = on;
  }
}

void Fireworks::SetEnabled(bool on) { SetKindEnabled(0, on); }

bool Fireworks::IsKindEnabled(uint32_t kind) {
  if (kind == EFFECTS_code("flrs")) return flaresOn;
  if (kind == EFFECTS_code("roof")) return roofOn;
  if (kind == EFFECTS_code("skys")) return skyOn;
  return flaresOn || roofOn || skyOn;
}

// --- Scene load and unload --------------------------------------------------------------------------------

void Fireworks::RandomAngles(Instance& i) {
  // Draws from the shared seed, so the angles are fixed at launch and don't use up the instance's
  // own sequence. With a range of 10 and u = 0.25 the angle is 10 - 20 x 0.25 = 5 degrees.
  const ParticleType& t = kParticleTypes[i.type];
  i.angleX = spread(t.angleRangeX, seed);
  i.angleZ = spread(t.angleRangeZ, seed);
}

// The counts go to 0 together with the arrays, so the loops in Step and Render have nothing left
// to visit.
void Fireworks::FreeInstances() {
  release(flares.points);
  release(flares.sparks);
  release(flares.highSparks);
  release(flares.smoke);
  flares.count = 0;
  release(roofs.points);
  release(roofs.rockets);
  release(roofs.bursts);
  roofs.count = 0;
  sky.slotCount = 0;
}

void Fireworks::Init() {
  FreeInstances();
  release(sinTable);
  release(cosTable);
  sinTable = allocate<float>("Effects::RM::Fireworks::m_pSinTable", kTableSize);
  cosTable = allocate<float>("Effects::RM::Fireworks::m_pCosTable", kTableSize);
  // The index is an angle in radians, not a fraction of a turn. Neighbouring entries lie about 57
  // degrees apart, so seven particles in a row already reach round the whole circle.
  for (int32_t i = 0; sinTable != nullptr && cosTable != nullptr && i < kTableSize; ++i) {
    sinTable[i] = std::sin(static_cast<float>(i));
    cosTable[i] = std::cos(static_cast<float>(i));
  }
  // Launch choices start from the same state at every Init, so their random sequence repeats.
  seed = 1;
  atlas = EFFECTS_findAtlas(4, EFFECTS_code("fwks"));

  // Flares: a shower of sparks, a higher one and smoke at every point, all burning from the start.
  const int32_t flareCount = copyPoints("FireworkFlare", "Effects::RM::Fireworks::Flares::m_pPoints", flares.points);
  flares.sparks = allocate<Instance>("Effects::RM::Fireworks::Flares::m_pInstanceEx", flareCount);
  flares.highSparks = allocate<Instance>("Effects::RM::Fireworks::Flares::m_pInstanceEx2", flareCount);
  flares.smoke = allocate<Instance>("Effects::RM::Fireworks::Flares::m_pInstanceExSmoke", flareCount);
  // The count is set only once all three arrays exist. If one allocation fails it stays 0, nothing
  // is drawn, and the arrays that were made are freed by the next FreeInstances.
  if (flares.sparks != nullptr && flares.highSparks != nullptr && flares.smoke != nullptr) {
    flares.count = flareCount;
    for (int32_t j = 0; j < flareCount; ++j) {
      Instance* made[3] = {&(flares.sparks[j] = started(1, 0, 1, j + 1)),
                           &(flares.highSparks[j] = started(2, 2, 3, j + 1)), &(flares.smoke[j] = started(0, 4, 4, j + 1))};
      // Types 0, 1 and 2 have rot off in the table, so this takes no numbers from seed as long as
      // that holds.
      for (Instance* i : made)
        if (kParticleTypes[i->type].rot) RandomAngles(*i);
    }
  }

  // Roof: a rocket and its burst at every point, turned alike.
  const int32_t roofCount = copyPoints("FireworkRoof", "Effects::RM::Fireworks::Roofs::m_pPoints", roofs.points);
  roofs.rockets = allocate<Instance>("Effects::RM::Fireworks::Roofs::m_pInstanceEx", roofCount);
  roofs.bursts = allocate<Instance>("Effects::RM::Fireworks::Roofs::m_pInstanceEx2", roofCount);
  if (roofs.rockets != nullptr && roofs.bursts != nullptr) {
    roofs.count = roofCount;
    for (int32_t j = 0; j < roofCount; ++j) {
      // Seed index j + 1 differs from point to point, so rockets of one volley don't all draw the
      // same numbers.
      Instance& rocket = roofs.rockets[j] = started(3, 5, 6, j + 1);
      RandomAngles(rocket);
      Instance& burst = roofs.bursts[j] = started(4, 5, 6, j + 1);
      burst.angleX = rocket.angleX;
      burst.angleZ = rocket.angleZ;
    }
  }

  // Sky: 25 rocket slots only when both corners of the box are tagged.
  const TagPoints tl = EFFECTS_findTagPoints("FireworkSkyTL"), br = EFFECTS_findTagPoints("FireworkSkyBR");
  std::memset(sky.slots, 0, sizeof sky.slots);
  sky.slotCount = tl.count > 0 && br.count > 0 ? kSkySlots : 0;
  if (sky.slotCount > 0) {
    std::memcpy(sky.corner[0], tl.position(0), 12);
    std::memcpy(sky.corner[1], br.position(0), 12);
  }
  for (int32_t s = 0; s < sky.slotCount; ++s) {
    SkySlot& slot = sky.slots[s];
    // Salvos get no limit here: theirs stays 0 from the memset, so they go up in the first Step
    // with a time above zero, while each burst first waits its own 0.9 to 2.7 seconds.
    slot.burst.waitLimit = slot.flash.waitLimit = waitLimit(seed);
  }
}

// The null atlas makes Render return early. The on/off switches keep their state.
void Fireworks::Reset() {
  FreeInstances();
  release(sinTable);
  release(cosTable);
  atlas = nullptr;
}

// --- Update -----------------------------------------------------------------------------------------------

bool Fireworks::Update(float) {
  // Fireworks belong to the clear night, with or without rain.
  if (MATCHASSETS_getLightingSet() != kClearNight) SetEnabled(false);
  Step(SGR_getLastFrameTime());
  // Asked after Step, which may just have ended a roof volley and cleared roofOn.
  return IsKindEnabled(0);
}

void Fireworks::Step(float b) {
  if (flaresOn) {
    // Flares never end: their showers loop.
    for (int32_t j = 0; j < flares.count; ++j)
      for (Instance* i : {&flares.sparks[j], &flares.highSparks[j], &flares.smoke[j]}) {
        i->seed = i->seedIndex;
        // This age grows without limit; MakeParticles folds it back into one life.
        i->age += b;
      }
  }
  if (roofOn) {
    bool anyActive = false;
    for (int32_t j = 0; j < roofs.count; ++j)
      for (Instance* i : {&roofs.rockets[j], &roofs.bursts[j]}) {
        if (i->active == 0) continue;
        // Set before ageing, so the update in which the last instance expires still counts as
        // active and rearming follows one update later. Without roof points it stays false and the
        // switch goes off at the first Step.
        anyActive = true;
        age(*i, b);
      }
    // The volley is over: the same instances stand ready for the next command.
    if (!anyActive) {
      for (int32_t j = 0; j < roofs.count; ++j) roofs.rockets[j].active = roofs.bursts[j].active = 1;
      roofOn = false;
    }
  }
  if (!skyOn) return;
  // Each axis is interpolated with its own draw, so the two corners may come in either order on
  // any axis.
  auto inBox = [this](float out[3]) {
    for (int32_t k = 0; k < 3; ++k) out[k] = sky.corner[0][k] + (sky.corner[1][k] - sky.corner[0][k]) * Uniform(seed);
  };
  int32_t salvosFired = 0;
  float runPosition[3] = {}, runWaitLimit = 0.0f;
  for (int32_t s = 0; s < sky.slotCount; ++s) {
    SkySlot& slot = sky.slots[s];
    // The wait runs only while the burst is idle, so the gap is measured from its end, not its
    // launch. The flash lives 0.2 seconds and the shortest burst 0.8, so the flash is over first.
    if (slot.burst.active != 0) {
      if (slot.flash.active != 0) age(slot.flash, b);
      age(slot.burst, b);
    } else if ((slot.burst.wait += b) > slot.burst.waitLimit) {
      inBox(slot.burstPosition);
      // The second draw happens only if the first is 0.2 or more. Type 7 comes up about 20% of the
      // time, type 5 about 0.8 x 0.7 = 56% and type 6 the remaining 24%.
      const int32_t type = Uniform(seed) < 0.2f ? 7 : Uniform(seed) < 0.7f ? 5 : 6;
      // Bursts start white (row 5) and turn blue, green or red by type.
      const int32_t colourTo = type == 7 ? 8 : type == 5 ? 7 : 6;
      const int32_t seedIndex = static_cast<int32_t>(256.0f - 256.0f * Uniform(seed));
      slot.burst = started(type, 5, colourTo, seedIndex);
      // started has cleared the limit; without a new one the next burst would follow as soon as
      // this one ended.
      slot.burst.waitLimit = waitLimit(seed);
      if (kParticleTypes[type].rot) RandomAngles(slot.burst);
      slot.flash = started(9, 5, 5, 1);
      slot.flash.waitLimit = slot.burst.waitLimit;
    }
    if (slot.salvo.active != 0) {
      age(slot.salvo, b);
    } else if ((slot.salvo.wait += b) > slot.salvo.waitLimit) {
      // Seven salvos that fire in one update go up together from one place.
      if (salvosFired % kSalvoRun == 0) {
        // The count begins again in each Step. If all 25 slots fire in one update they use four
        // places, with 7, 7, 7 and 4 salvos.
        inBox(runPosition);
        runWaitLimit = waitLimit(seed);
      }
      ++salvosFired;
      std::memcpy(slot.salvoPosition, runPosition, sizeof runPosition);
      slot.salvo = started(8, 5, 6, static_cast<int32_t>(256.0f - 256.0f * Uniform(seed)));
      // The limit is shared as well as the place: with the same start, life and wait, the members
      // of a run come due in the same update again.
      slot.salvo.waitLimit = runWaitLimit;
      // Type 8 has angle ranges of 0, so RandomAngles would leave it unturned. Separate draws here
      // point the members of a run in different directions.
      slot.salvo.angleX = 359.0f - 359.0f * Uniform(seed);
      slot.salvo.angleZ = 359.0f - 359.0f * Uniform(seed);
    }
  }
}

// --- Particles and drawing --------------------------------------------------------------------------------

int32_t Fireworks::MakeParticles(Instance& inst, const float origin[3], Particle* out, int32_t room) const {
  if (inst.type < 0 || inst.type >= kTypes || inst.colourFrom < 0 || inst.colourFrom >= kColours ||
      inst.colourTo < 0 || inst.colourTo >= kColours)
    return 0;
  const ParticleType& type = kParticleTypes[inst.type];
  const float* from = kColourTable[inst.colourFrom];
  const float* to = kColourTable[inst.colourTo];
  const float life = timeScale * type.life;  // in frames of the particle clock
  // Example for type 1, which lives 0.6 seconds: an age of 0.75 leaves 0.15 seconds, or 4.5 frames
  // at a timeScale of 30.
  const float t = std::fmod(inst.age, type.life) * timeScale;
  const float half = life * 0.5f;
  // A reference, so the draws below advance the instance's seed. Adding, removing or reordering a
  // draw shifts all later ones and changes how existing seeds look.
  int32_t& state = inst.seed;
  int32_t written = 0;
  // The shower's turn, angleX about x then angleZ about z, once for all its particles.
  const float ax = type.rot ? inst.angleX / 360.0f * MATH_TWOPI : 0.0f;
  const float az = type.rot ? inst.angleZ / 360.0f * MATH_TWOPI : 0.0f;
  const float cx = std::cos(ax), sx = std::sin(ax), cz = std::cos(az), sz = std::sin(az);
  for (int32_t j = 0; j < type.count && written < room; ++j) {
    // Modes 1 and 2 replace this with a phase per particle: with life 18, t 9 and u 0.25 it is (18
    // - 4.5 + 9) mod 18 = 4.5. The higher modes keep t, so their particles all leave together.
    float tp = t;
    float local[3];
    if (type.mode <= 2) {
      // Each particle runs on its own phase, so the stream never empties.
      tp = std::fmod(life - life * Uniform(state) + t, life);
      for (int32_t k = 0; k < 3; ++k) {
        if (type.mode == 2 && k == 1) {
          // Height in mode 2 takes one draw and follows base and acceleration; x and z take two
          // draws and move by velocity alone.
          local[k] = spread(type.pos[1], state) + type.acc[1] * tp * tp + type.base[1] * tp;
        } else if (type.mode == 2) {
          const float v = spread(type.vel[k], state);
          local[k] = v * tp + spread(type.pos[k], state);
        } else {
          const float v = spread(type.vel[k], state);
          // Mode 1 starts its particles from the origin up to pos[1], 0 to 300 for type 0, rather
          // than on both sides of it.
          const float p = type.mode == 1 && k == 1 ? type.pos[1] * (1.0f - Uniform(state)) : spread(type.pos[k], state);
          local[k] = v * tp + p + type.acc[k] * tp * tp + type.base[k] * tp;
        }
      }
    } else {
      const int32_t n = j % kTableSize;
      const float sj = sinTable != nullptr ? sinTable[n] : std::sin(static_cast<float>(n));
      const float cj = cosTable != nullptr ? cosTable[n] : std::cos(static_cast<float>(n));
      float dir[3];
      // From mode 3 on, vel limits a direction instead of giving a speed; the distance comes from
      // base and acc below.
      if (type.mode == 3) {
        dir[0] = spread(type.vel[0], state);
        dir[1] = type.vel[1] * (1.0f - Uniform(state));
        dir[2] = spread(type.vel[2], state);
      } else if (type.mode == 4) {
        // Mode 4 is a ring: x and z lie on the unit circle and y strays little from its plane,
        // 0.05 either way for type 7.
        dir[0] = sj;
        dir[1] = spread(type.vel[1], state);
        dir[2] = cj;
      } else {
        // r lies between about -0.84 and 0.84, the sine of 1, so mode 5 fills the inside of the
        // circle that mode 4 only outlines.
        const float r = std::sin(1.0f - 2.0f * Uniform(state));
        dir[0] = r * sj;
        dir[1] = type.vel[1] * (1.0f - Uniform(state));
        dir[2] = r * cj;
      }
      // Negative acceleration slows the spread: after 24 frames type 5 has a factor of 45 x 24 -
      // 0.75 x 576 = 648 instead of 1080.
      for (int32_t k = 0; k < 3; ++k)
        local[k] = spread(type.pos[k], state) + dir[k] * (type.acc[k] * t * t + type.base[k] * t);
    }
    if (type.rot) {
      // The new y still needs the old local[0], so x is kept aside until y is written. The turn
      // comes before origin is added, so a shower turns about its own point.
      const float y = local[1] * cx - local[2] * sx, z = local[1] * sx + local[2] * cx;
      const float x = local[0] * cz - y * sz;
      local[1] = local[0] * sz + y * cz;
      local[0] = x;
      local[2] = z;
    }
    Particle& p = out[written++];
    for (int32_t k = 0; k < 3; ++k) p.position[k] = local[k] + origin[k];
    const float a = tp / life;
    const float size = type.sizeFrom + a * (type.sizeTo - type.sizeFrom);
    float alpha = 255.0f;
    if (inst.type == 0) {
      alpha = (1.0f - a) * from[3];
    } else if (tp > half) {
      // Full alpha for the first half of the life, then a straight fade to 0: with life 24 and tp
      // 18 it is 255 x 0.5 = 127.5.
      alpha = 255.0f * (1.0f - (tp - half) / half);
    }
    p.colour = EFFECTS_argb(channel(from[0] + (to[0] - from[0]) * a), channel(from[1] + (to[1] - from[1]) * a),
                            channel(from[2] + (to[2] - from[2]) * a), channel(alpha));
    float stretch = 1.0f;
    if (type.str) {
      // At age 0 the speed is unbounded: the stretch takes its limit there.
      const float k = 1.5f / (tp > kSmallestStretchAge ? tp : kSmallestStretchAge);
      // For type 1 this is 30 / tp: the limit of 3 holds up to frame 10, and at frame 15 the
      // sprite is twice as high as wide.
      stretch = k * k * type.acc[1] + k * type.base[1];
      stretch = stretch < 1.0f ? 1.0f : stretch > 3.0f ? 3.0f : stretch;
    }
    p.halfWidth = size * 0.5f;
    p.halfHeight = size * stretch * 0.5f;
  }
  return written;
}

void Fireworks::DrawInstance(SpritePass& pass, Instance& inst, const float origin[3],
                             const RM2D::Region& image) {
  Particle particles[kMostParticles];
  const int32_t n = MakeParticles(inst, origin, particles, kMostParticles);
  for (int32_t i = 0; i < n; ++i) {
    const Particle& p = particles[i];
    // Counts only the sprites for which the pass returns true.
    if (pass.Sprite(p.position, p.halfWidth, p.halfHeight, image, p.colour)) ++spritesDrawn;
  }
}

void Fireworks::Render() {
  spritesDrawn = 0;
  if (atlas == nullptr || atlas->sheet == nullptr || !(flaresOn || roofOn || skyOn)) return;
  const RM2D::Region* spark = RM2D_findRegion(atlas->sheet, EFFECTS_code("sprk"));
  const RM2D::Region* smoke = RM2D_findRegion(atlas->sheet, EFFECTS_code("smke"));
  // Last return before 2D mode is switched on, so the mode can't be left on by accident. A missing
  // smoke region drops just the smoke.
  if (spark == nullptr) return;
  SGR_set2D(true);
  SpritePass pass(atlas->texture, kBlendAdditive, false);
  passOpen = true;
  if (roofOn) {
    for (int32_t j = 0; j < roofs.count; ++j)
      for (Instance* i : {&roofs.rockets[j], &roofs.bursts[j]})
        if (i->active != 0) DrawInstance(pass, *i, roofs.points[j], *spark);
  }
  if (skyOn) {
    for (int32_t s = 0; s < sky.slotCount; ++s) {
      SkySlot& slot = sky.slots[s];
      if (slot.burst.active != 0) DrawInstance(pass, slot.burst, slot.burstPosition, *spark);
      if (slot.flash.active != 0) DrawInstance(pass, slot.flash, slot.burstPosition, *spark);
      if (slot.salvo.active != 0) DrawInstance(pass, slot.salvo, slot.salvoPosition, *spark);
    }
  }
  if (flaresOn) {
    for (int32_t j = 0; j < flares.count; ++j) {
      const float* point = flares.points[j];
      const float high[3] = {point[0], point[1] + kHighSparkRise, point[2]};
      if (flares.sparks[j].active != 0) DrawInstance(pass, flares.sparks[j], point, *spark);
      if (flares.highSparks[j].active != 0) DrawInstance(pass, flares.highSparks[j], high, *spark);
      if (smoke != nullptr && flares.smoke[j].active != 0) DrawInstance(pass, flares.smoke[j], point, *smoke);
    }
  }
  pass.Close();
  passOpen = false;
  SGR_set2D(false);
}

}  // namespace Effects::RM
