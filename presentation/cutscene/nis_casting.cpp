// Casting and placement: which match participant plays each animated actor of a shot, and where on the
// pitch the shot is placed. Named actors first, then the
// roles (the players a moment is about, officials, squad picks), then random places for the rest. Every
// random pick draws from the simulation's generator, so both machines of an online match and a replay
// cast alike.
#include <cstdlib>
#include <cstring>

#include "animation/sequence_bank.h"
#include "platform/math/vmath.h"

#include "presentation/cutscene/nis.h"
#include "presentation/cutscene/script_trees.h"

namespace {

constexpr int32_t kSlots = 11;

uint32_t draw() { return static_cast<uint32_t>(NIS_host().Random()); }

bool validSide(int32_t s) { return s == 0 || s == 1; }

// The number after "KEYSLOT", or -1 when the name is not one.
int32_t keySlot(const char* name) {
  if (std::strncmp(name, "KEYSLOT", 7) != 0) return -1;
  char* end = nullptr;
  const long v = std::strtol(name + 7, &end, 10);
  if (end == name + 7 || *end != '\0' || v < 0 || v > 1000) return -1;
  return static_cast<int32_t>(v);
}

// A random present squad member of the side whose shirt lies in [lo, hi]: its squad position + 1.
int32_t squadPick(int32_t side, int32_t lo, int32_t hi) {
  CutsceneHost& h = NIS_host();
  const int32_t start = static_cast<int32_t>(draw() % 10u);
  for (int32_t t = 0; t < 10; ++t) {
    const int32_t pos = (start + t) % 10;
    int32_t shirt = 0;
    if (h.SquadMember(side, pos, &shirt) && shirt >= lo && shirt <= hi) return pos + 1;
  }
  return -1;
}

}  // namespace

void NIS_castActors(NisActor* actors, int32_t count) {
  CutsceneHost& h = NIS_host();
  bool taken[2][kSlots] = {};
  auto mark = [&](const NisActor& a) {
    if (validSide(a.side) && a.index >= 0 && a.index < kSlots) taken[a.side][a.index] = true;
  };
  // 1. Named actors: "KEYSLOT<n>" with n from 0 to 10 takes that place on its side; another name the
  // player an earlier shot of the cut-scene gave it.
  for (int32_t i = 0; i < count; ++i) {
    NisActor& a = actors[i];
    const int32_t slot = keySlot(a.name);
    if (slot >= 0 && slot < kSlots) {
      a.index = slot;
      mark(a);
      continue;
    }
    // Another name: the player an earlier shot of the cut-scene gave that name.
    if (a.name[0] == '\0' || std::strncmp(a.name, "KEYSLOT", 7) == 0) continue;
    for (int32_t k = 0; k < 2 * kSlots; ++k)
      if (std::strncmp(NIS_getPlayerName(k), a.name, sizeof a.name) == 0) {
        a.side = k / kSlots;
        a.index = k % kSlots;
        mark(a);
        break;
      }
  }
  // 2. Roles.
  for (int32_t i = 0; i < count; ++i) {
    NisActor& a = actors[i];
    if (a.index != -1) continue;
    AiPlayer* p = nullptr;
    int32_t index = -1;
    bool byId = false, modId = false;
    switch (a.castKind) {
      case 1: p = h.MomentPlayerOf(MomentPlayer::kState13); modId = true; break;
      case 2: index = 0; break;
      case 3: index = -4; break;
      case 4: p = h.MomentPlayerOf(MomentPlayer::kFoulOffender); modId = true; break;
      case 5: p = h.MomentPlayerOf(MomentPlayer::kFoulTaker); modId = true; break;
      case 6:
        p = validSide(a.side) ? h.SheetPlayer(a.side) : nullptr;
        modId = true;
        break;
      case 7:
        p = h.MomentPlayerOf(MomentPlayer::kState14);
        if (p == nullptr) p = h.MomentPlayerOf(MomentPlayer::kRestart);
        if (p == nullptr && h.RestartKind() == 6) p = h.MomentPlayerOf(MomentPlayer::kState6);
        if (p == nullptr) p = h.FormationPair(0);
        modId = true;
        break;
      case 8: index = -3; break;
      case 9: index = -2; break;
      case 10:
        p = h.MomentPlayerOf(MomentPlayer::kRestartReceiver);
        if (p == nullptr) p = h.FormationPair(1);
        modId = true;
        break;
      case 11: p = h.MomentPlayerOf(MomentPlayer::kIncident); byId = true; break;
      case 12: p = h.MomentPlayerOf(MomentPlayer::kIncident); byId = true; break;
      case 14: p = NIS_selectedSubstitute(); byId = true; break;
      case 15: index = validSide(a.side) ? squadPick(a.side, 26, 31) : -1; break;
      case 16: index = validSide(a.side) ? squadPick(a.side, 14, 31) : -1; break;
      case 17: index = validSide(a.side) ? squadPick(a.side, 2, 13) : -1; break;
      case 18: index = validSide(a.side) ? squadPick(a.side, 2, 31) : -1; break;
      default: continue;
    }
    if (a.castKind == 12) p = NIS_mainPlayer();
    if (p != nullptr) {
      const int32_t id = h.PlayerId(p);
      index = modId ? id % kSlots : byId ? id : -1;
      const int32_t side = h.PlayerSide(p);
      if (validSide(side)) a.side = side;
    }
    if (index == -1 || index < -4 || index >= kSlots) {
      a.castKind = 0;
      continue;
    }
    bool clash = false;
    for (int32_t j = 0; j < count && index >= 0; ++j)
      if (j != i && actors[j].side == a.side && actors[j].index == index) clash = true;
    if (clash) {
      a.index = -1;
      a.castKind = 0;
      continue;
    }
    a.index = index;
    mark(a);
  }
  // 3. Random places for the actors left without a role.
  for (int32_t i = 0; i < count; ++i) {
    NisActor& a = actors[i];
    if (a.index != -1 || a.castKind != 0 || !validSide(a.side)) continue;
    const int32_t players = h.PlayerCount(a.side);
    const int32_t limit = players - 1 < kSlots - 1 ? players - 1 : kSlots - 1;
    if (limit < 1) continue;
    int32_t index = 1 + static_cast<int32_t>(draw() % static_cast<uint32_t>(limit));
    for (int32_t t = 0; t < limit && taken[a.side][index]; ++t) index = index >= limit ? 1 : index + 1;
    if (taken[a.side][index]) continue;
    a.index = index;
    mark(a);
  }
  // 4. Anyone still not cast: any free place, on the other side when the own one is full.
  for (int32_t i = 0; i < count; ++i) {
    NisActor& a = actors[i];
    if (a.index != -1) continue;
    if (!validSide(a.side)) a.side = 0;
    int32_t index = static_cast<int32_t>(draw() % 10u) + 1;
    for (int32_t t = 0; t < 20; ++t) {
      if (!taken[a.side][index]) {
        a.index = index;
        mark(a);
        break;
      }
      index = index % 10 + 1;
      if (t == 9) a.side = 1 - a.side;
    }
  }
}

NisFlip NIS_computeFlip(int32_t situation) {
  CutsceneHost& h = NIS_host();
  NisFlip f{false, 0.0f, {0.0f, 0.0f, 0.0f}};
  float p[3] = {0.0f, 0.0f, 0.0f};
  // The attacking end of a side turns the scene to face it.
  auto towardsSide = [&](const AiPlayer* who) {
    const int32_t side = h.PlayerSide(who);
    if (validSide(side) && h.SidePitchValue(side) > 0) {
      f.flip = !f.flip;
      f.turn = 0.5f;
    }
  };
  switch (situation) {
    case 4:
    case 7: break;
    case 5:
      if (h.Position(h.MomentPlayerOf(MomentPlayer::kState13), p)) {
        f.flip = p[0] < 0.0f;
        if (p[2] < 0.0f) {
          f.flip = !f.flip;
          f.turn = 0.5f;
        }
      }
      break;
    case 6:
    case 11: towardsSide(h.MomentPlayerOf(MomentPlayer::kFoulOffender)); break;
    case 9: {
      towardsSide(h.MomentPlayerOf(MomentPlayer::kRestart));
      h.FoulPoint(p);
      const float w = h.PitchHalfWidth() - 320.0f, l = h.PitchHalfLength() - 320.0f;
      f.offset[0] = p[0] < -w ? -w : p[0] > w ? w : p[0];
      f.offset[2] = p[2] < -l ? -l : p[2] > l ? l : p[2];
      break;
    }
    case 10:
      h.OutOfPlayPoint(p);
      f.flip = p[0] < 0.0f;
      break;
    default:
      if (!h.DrillRestartSpot(p)) h.BallPosition(p);
      f.flip = true;
      if (p[2] < 0.0f) {
        f.flip = false;
        f.turn = 0.5f;
      }
      break;
  }
  return f;
}

void NIS_applyFlip(const NisFlip& f, float point[3], float* heading, bool turned) {
  // A shot's headings come from its archive: any float, which an integer cast could not hold.
  auto wrap = [](float t) { return Animation::SEQ_wrap(t); };
  if (turned) {
    if (f.offset[2] < 0.0f) {
      *heading = wrap(0.5f - *heading);
      point[2] = -point[2];
    }
    return;
  }
  if (f.flip) {
    *heading = -*heading;
    point[0] = -point[0];
  }
  if (f.turn != 0.0f) {
    *heading = wrap(*heading + f.turn);
    const float r = MATH_sqrt(point[0] * point[0] + point[2] * point[2]);
    const float a = MATH_atan2(point[0], point[2]) + f.turn;
    point[0] = r * MATH_sin(a);
    point[2] = r * MATH_cos(a);
  }
  for (int32_t i = 0; i < 3; ++i) point[i] += f.offset[i];
}
