/*
 * Releases balloons from tagged areas of the stands for two teams, lets them rise and draws them
 * as sprites. Init looks up the areas and the atlas, Update fills free slots through Spawn and
 * moves the living balloons, and Render draws them; without Init, Spawn finds no areas and Render
 * no atlas. Both kinds of balloon share one array of slots per team, in which a negative age marks
 * a free slot.
 */
#include "scene/effects/balloons.h"

#include <cstdio>

#include "scene/core/overlay.h"
#include "scene/core/sgr.h"

namespace Effects::RM {

namespace {

constexpr uint32_t kSpawnKind = EFFECTS_code("spwn");
// Indexed by kind, in the same order as kKindPrefixes, kCrowd and kPitch.
constexpr uint32_t kKindCodes[Balloons::kKinds] = {EFFECTS_code("crwd"), EFFECTS_code("ptch")};
// The tag names' prefixes of the two kinds: "<prefix>Balloons<Lit|Shad><stand><corner>".
constexpr const char* kKindPrefixes[Balloons::kKinds] = {"", "Pitch"};
constexpr int32_t kCrowd = 0, kPitch = 1;

constexpr int32_t kBalloonGroup = 0;
constexpr uint32_t kBalloonAtlas = EFFECTS_code("blns"), kBalloonImage = EFFECTS_code("blns");
constexpr float kHalfWidth = 20.0f, kHalfHeight = 25.0f;
constexpr float kStartSpeedRange = 1.0f;
// Lift starts at 0.2 and falls by 0.017 per unit of dt, so it is used up after about 11.8 units;
// from then on the balloon climbs at a steady speed of roughly 1.2.
constexpr float kLift = 0.2f, kLiftChange = -0.017f;
constexpr float kWobbleRange = 0.01f;
constexpr float kTopHeight = 2000.0f;
// One chance in this many per free slot and updated frame to release a balloon.
constexpr uint32_t kReleaseChance = 50;

// A uniform number 0..1 in steps of 0.001.
float uniform() { return static_cast<float>(EFFECTS_random() % 1000) * 0.001f; }
bool randomBit() { return (EFFECTS_random() & 1u) != 0; }

bool validTeam(int32_t team) { return team == 0 || team == 1; }

}  // namespace

// Zeroed slots would have age 0 and count as living, so each one is marked free here.
Balloons::Balloons() : kinds{}, teams{} {
  for (Team& t : teams)
    for (Balloon& b : t.balloons) b.age = -1.0f;
}

void Balloons::FreeTeam(int32_t team) {
  for (Balloon& b : teams[team].balloons) b.age = -1.0f;
}

// Kind 0 stands for both kinds. The spawn code only stops or resumes new releases, and balloons
// already in the air fly on.
void Balloons::SetTeamEnabled(uint32_t kind, int32_t team, bool on) {
  // The cut-scene commands pass the incident team and the other one; with no incident player those lie
  // outside the two teams, and nothing is switched.
  if (!validTeam(team)) return;
  if (kind == kSpawnKind) {
    teams[team].spawning = on;
    return;
  }
  for (int32_t k = 0; k < kKinds; ++k) {
    if (kind != 0 && kind != kKindCodes[k]) continue;
    kinds[k].teamKindEnabled[team] = on;
    // A slot does not record its balloon's kind, so switching off one kind clears the team's
    // balloons of both.
    if (!on) FreeTeam(team);
  }
}

void Balloons::SetKindEnabled(uint32_t kind, bool on) {
  SetTeamEnabled(kind, 0, on);
  SetTeamEnabled(kind, 1, on);
}

void Balloons::SetEnabled(bool on) { SetKindEnabled(0, on); }

// Looks only at the kind switches: a team whose spawning is off still counts as enabled, so its
// remaining balloons keep moving and being drawn.
bool Balloons::IsTeamEnabled(int32_t team) {
  if (!validTeam(team)) return false;
  return kinds[kCrowd].teamKindEnabled[team] || kinds[kPitch].teamKindEnabled[team];
}

bool Balloons::IsKindEnabled(uint32_t kind) {
  for (int32_t k = 0; k < kKinds; ++k)
    if ((kind == 0 || kind == kKindCodes[k]) && (kinds[k].teamKindEnabled[0] || kinds[k].teamKindEnabled[1]))
      return true;
  return false;
}

void Balloons::Init() {
  static const char kStands[4] = {'A', 'B', 'C', 'D'};
  static const char* const kShades[2] = {"Lit", "Shad"};
  static const char* const kCorners[4] = {"TL", "TR", "BL", "BR"};
  for (int32_t k = 0; k < kKinds; ++k) {
    for (int32_t g = 0; g < kGroups; ++g) {
      Kind& kind = kinds[k];
      int32_t smallest = 0;
      for (int32_t c = 0; c < 4; ++c) {
        char name[40];
        // Even groups are lit and odd ones shaded, with two groups per stand. Kind 1, group 3,
        // corner 2 gives "PitchBalloonsShadBBL".
        std::snprintf(name, sizeof name, "%sBalloons%s%c%s", kKindPrefixes[k], kShades[g % 2], kStands[g / 2],
                      kCorners[c]);
        kind.areaTags[g][c] = EFFECTS_findTagPoints(name);
        const int32_t count = kind.areaTags[g][c].count;
        // An area needs all four corners, so the shortest list sets the number of areas: counts of
        // 6, 6, 5 and 6 give 5. The first corner provides the starting value.
        smallest = c == 0 || count < smallest ? count : smallest;
      }
      kind.areaCount[g] = smallest;
    }
  }
  atlas = EFFECTS_findAtlas(kBalloonGroup, kBalloonAtlas);
  for (int32_t t = 0; t < 2; ++t) {
    // An unlisted choice leaves the team's limit as it was.
    switch (EFFECTS_getChoice("balloons", t)) {
      case 0: teams[t].maxBalloons = 0; break;
      case 1: teams[t].maxBalloons = 500; break;
      case 2: teams[t].maxBalloons = kPerTeam; break;
      default: break;
    }
    teams[t].spawning = true;
  }
}

// With the atlas gone Render draws nothing, and with area counts of 0 Spawn releases nothing until
// Init runs again. The switches and living balloons are not touched.
void Balloons::Reset() {
  atlas = nullptr;
  // The tags' points are freed when the match is left: nothing may keep pointing at them.
  for (Kind& k : kinds) {
    for (auto& group : k.areaTags)
      for (TagPoints& t : group) t = TagPoints{};
    for (int32_t& c : k.areaCount) c = 0;
  }
}

void Balloons::Spawn(int32_t team, int32_t kind, Balloon& b) {
  // Pitch balloons of the home side rise in front of stand A, the away side's in front of stand B.
  const int32_t stand = kind == kPitch ? team : EFFECTS_randomStand(team);
  const bool shaded = randomBit();
  // Must match the group order used in Init: stand 2 shaded is group 5, whose tags carry "Shad"
  // and "C".
  const int32_t group = stand * 2 + (shaded ? 1 : 0);
  const int32_t areas = kinds[kind].areaCount[group];
  // Leaves the slot free, and also keeps the modulo below from dividing by zero.
  if (areas <= 0) return;
  const TagPoints* corners = kinds[kind].areaTags[group];
  const int32_t k = static_cast<int32_t>(EFFECTS_random() % static_cast<uint32_t>(areas));
  float p[3];
  EFFECTS_randomPointInQuad(p, corners[0].position(k), corners[1].position(k), corners[2].position(k),
                            corners[3].position(k));
  EFFECTS_teamColour(b.colour, team, randomBit());
  // Balloons from shaded areas get half the brightness, 200 becoming 100, while the fourth
  // component keeps its value.
  if (shaded)
    for (int32_t i = 0; i < 3; ++i) b.colour[i] = static_cast<uint8_t>(b.colour[i] >> 1);
  b.x = p[0], b.y = p[1], b.z = p[2];
  b.vx = kStartSpeedRange * (uniform() - 0.5f);
  b.vz = kStartSpeedRange * (uniform() - 0.5f);
  b.vy = 0.0f;
  b.ax = b.az = 0.0f;
  b.ay = kLift;
  // This is what turns the slot into a living balloon.
  b.age = 0.0f;
}

bool Balloons::Update(float dt) {
  if (!IsKindEnabled(0)) return false;
  for (int32_t t = 0; t < 2; ++t) {
    if (!IsTeamEnabled(t)) continue;
    Team& team = teams[t];
    // Runs over all slots rather than up to maxBalloons, so balloons above a lowered limit still
    // finish their flight.
    for (int32_t i = 0; i < kPerTeam; ++i) {
      Balloon& b = team.balloons[i];
      // The kind is drawn before its switch is tested, so with only one kind enabled a free slot's
      // chance drops from 1 in 50 to 1 in 100 per update. The chance does not depend on dt.
      const int32_t kind = randomBit() ? 1 : 0;
      if (kinds[kind].teamKindEnabled[t] && b.age < 0.0f && team.spawning && i < team.maxBalloons &&
          EFFECTS_random() % kReleaseChance == 0)
        Spawn(t, kind, b);
      // Tested after the release, because Spawn may have left the slot free; a new balloon already
      // moves in this update.
      if (b.age < 0.0f) continue;
      b.ax = kWobbleRange * (uniform() - 0.5f);
      b.az = kWobbleRange * (uniform() - 0.5f);
      b.ay = b.ay + kLiftChange * dt;
      // Stopping at zero keeps the upward speed already gained; a negative lift would slow the
      // balloon and pull it down again.
      if (b.ay < 0.0f) b.ay = 0.0f;
      b.vx += b.ax * dt, b.vy += b.ay * dt, b.vz += b.az * dt;
      b.x += b.vx * dt, b.y += b.vy * dt, b.z += b.vz * dt;
      b.age += dt;
      if (b.y < 0.0f || b.y > kTopHeight) b.age = -1.0f;
    }
  }
  return true;
}

void Balloons::Render() {
  if (!IsKindEnabled(0) || atlas == nullptr) return;
  const RM2D::Region* image = RM2D_findRegion(atlas->sheet, kBalloonImage);
  // Returns before 2-D drawing is switched on, so there is nothing to undo.
  if (image == nullptr) return;
  SGR_set2D(true);
  {
    // Unlike the glows, balloons are solid: alpha-blended and writing depth.
    SpritePass pass(atlas->texture, kBlendAlpha, true);
    for (int32_t t = 0; t < 2; ++t) {
      if (!IsTeamEnabled(t)) continue;
      for (const Balloon& b : teams[t].balloons) {
        if (b.age < 0.0f) continue;
        const float p[3] = {b.x, b.y, b.z};
        pass.Sprite(p, kHalfWidth, kHalfHeight, *image, EFFECTS_argb(b.colour[0], b.colour[1], b.colour[2], b.colour[3]));
      }
    }
  }
  // The inner block ends the sprite pass before 2-D drawing is switched off.
  SGR_set2D(false);
}

int32_t Balloons::Living(int32_t team) const {
  if (!validTeam(team)) return 0;
  int32_t n = 0;
  for (const Balloon& b : teams[team].balloons) n += b.age >= 0.0f ? 1 : 0;
  return n;
}

// The one shared instance, constructed on the first call.
Balloons& BalloonsEffect() {
  static Balloons effect;
  return effect;
}

}  // namespace Effects::RM
