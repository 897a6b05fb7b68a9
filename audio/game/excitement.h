// The crowd's excitement: one level between 0 and 1 that the crowd manager turns into the crowd beds'
// intensity and that the director reads to tell a quiet match. It is a slowly moving tension, which
// follows where the ball is and how the match stands, plus short envelopes started by match events; the
// envelopes are data ("c_excite.bin"). Game thread only; it writes nothing of the match.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Audio {

// One envelope of "c_excite.bin" and its state.
struct ExcitementSlot {
  float weight;
  int32_t duration;
  int32_t remaining;
  int32_t attack;
  int32_t release;
  int16_t combine;   // 0 multiply, 1 add, 2 subtract, 3 maximum
  int16_t timeUnit;  // 1: times in seconds of 60 updates; 2: the same, and the slot sustains
  uint8_t active;
  int16_t eventId;
  uint8_t sustain;
};

constexpr int32_t kExcitementSlots = 22;
constexpr uint32_t kExcitementRecordBytes = 8;

enum ExcitementCombine : int16_t { EXCITE_MULTIPLY = 0, EXCITE_ADD = 1, EXCITE_SUBTRACT = 2, EXCITE_MAXIMUM = 3 };

// Reads "c_excite.bin" (8-byte records: event id, weight in percent, duration, attack, release, combine
// kind, time unit, spare) into inactive slots. A size that is not a whole number of records, or more
// records than there are slots, is refused: false with the reason in *error and a count of 0.
bool EXCITE_parse(const uint8_t* image, size_t bytes, ExcitementSlot* slots, int32_t* count, const char** error);

class Excitement {
 public:
  static Excitement& Get();

  // Loads "c_excite.bin" from the audio archive; without it (or with a file refused) only the tension
  // counts.
  void Load();
  // The tests' way in, and Load's.
  bool SetTable(const uint8_t* image, size_t bytes);
  // Back to a calm crowd for a new match: the base level, the steps and every slot inactive; the slots'
  // events are heard from here on.
  void Reset();
  void Update();
  // Starts or re-triggers the slot of an event id (-1 the table's first slot, -2 its second).
  void Trigger(int32_t id);
  float ContributorValue(const ExcitementSlot& s) const;
  float SumContributors() const;
  void CountDown();
  void UpdateTension();

  float level = 0.0f;
  float base = 0.0f;
  int32_t words[2] = {-1, 0};
  float tension = 0.0f;
  float riseStep = 0.00333f;
  float fallStep = 0.000555f;
  ExcitementSlot slots[kExcitementSlots] = {};
  int32_t slotCount = 0;
};

}  // namespace Audio
