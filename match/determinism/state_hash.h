// A 64-bit fingerprint of the whole match state, for checking that two runs of one match (or a match
// and its replay) stay identical tick by tick. Every field is fed in explicitly, one by one, so that the
// padding between fields never counts; a pointer to a player, controller or body is fed as which one
// it is (its team and place), never as an address, since addresses differ from run to run. Floats are
// fed by their bits: a run that differs in the last bit is a different run. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;
struct AiEngineState;
struct BallSim;
struct HumanController;
struct MatchStats;
struct PlayerBody;
struct RulesState;
struct TeamSheet;

// FNV-1a over 64 bits, fed little-endian whatever the machine.
class StateHasher {
 public:
  static constexpr uint64_t kOffset = 14695981039346656037ull;
  static constexpr uint64_t kPrime = 1099511628211ull;

  void Byte(uint8_t v) { hash_ = (hash_ ^ v) * kPrime; }
  void Bytes(const void* data, size_t size);
  void I8(int8_t v) { Byte(static_cast<uint8_t>(v)); }
  void U8(uint8_t v) { Byte(v); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void U16(uint16_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U32(uint32_t v);
  void U64(uint64_t v);
  void F32(float v);
  void Vec(const Vec3& v);
  void Rotation(const Quat& q);
  template <typename T, size_t N>
  void I32s(const T (&values)[N]) {
    for (const T& v : values) I32(static_cast<int32_t>(v));
  }
  template <size_t N>
  void F32s(const float (&values)[N]) {
    for (float v : values) F32(v);
  }
  // A player as 1 + team x 11 + place, a team as 1 + its number, a controller as 1 + its number; 0 for
  // null and ~0 for an address that is none of them. Nothing is read through the pointer.
  void Player(const AiPlayer* p);
  void Team(const AiTeam* t);
  void Controller(const HumanController* c);
  // Whether an object the hash cannot follow (a function, an animation body, a strategy) is there.
  void Present(const void* p) { Byte(p != nullptr ? 1 : 0); }

  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = kOffset;
};

// The parts, each fed field by field.
void HASH_engine(StateHasher& h, const AiEngineState& e);
void HASH_body(StateHasher& h, const PlayerBody& b);
void HASH_player(StateHasher& h, const AiPlayer& p);
void HASH_team(StateHasher& h, const AiTeam& t);
void HASH_sheet(StateHasher& h, const TeamSheet& s);
void HASH_controller(StateHasher& h, const HumanController& c);
void HASH_ball(StateHasher& h, const BallSim& b);
void HASH_rules(StateHasher& h, const RulesState& r);
void HASH_stats(StateHasher& h, const MatchStats& s);

// The whole match: the engine's state and clock with the period table, the simulation's random
// generator and its periodic values, both teams with their players, sheets and the 25 controllers, the
// ball with its prediction ring and the play-phase record, the rules, the statistics, the officials,
// momentum, and the command stream's and event bus's counters.
uint64_t MATCH_hashState();
