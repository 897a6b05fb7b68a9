// The highlight store: up to ten clips of the current match, each the newest stretch of the replay
// ring with the incident's description, kept in block memory and competing by importance.
#pragma once

#include <cstdint>
#include <memory>

#include "presentation/replay/highlight_packet.h"
#include "presentation/replay/memory_manager.h"

class ReplayManager;

constexpr int32_t HIGHLIGHT_MAX_CLIPS = 10;
constexpr int32_t HIGHLIGHT_EVENT_BYTES = 1212;  // the incident side's event log list
constexpr int32_t HIGHLIGHT_DRAW_FLAG_BYTES = 23 * 8;

struct HighlightRecord {
  uint16_t tick;      // low 16 bits of the match tick at storage
  int32_t reference;  // the engine's reference value of the incident
  uint8_t kind, score0, score1, flag;
  int32_t focusPlayer;
  uint8_t side;
  uint8_t nearFlags[22];  // the slot's player stood near the ball point or the focus player
  int32_t playerIds[22];
  uint8_t events[HIGHLIGHT_EVENT_BYTES];
  uint8_t importance, viewed;
  int32_t chunk;
  uint8_t drawFlags[HIGHLIGHT_DRAW_FLAG_BYTES];
};

class HighlightStore {
 public:
  // The store takes size bytes of block memory (none below 1).
  HighlightStore(ReplayManager* replay, int32_t size);
  // The size a store may take: the largest free heap block less 1.25 MiB, within 0 to 1 MiB; online
  // the smaller of both machines' sizes (a bad or missing answer from the peer counts as 0, so neither
  // machine stores a clip the other cannot).
  static int32_t ChooseSize();

  bool Store(int32_t matchTick, int32_t frames, int32_t importance, int32_t filter);
  void Clear();
  int32_t Count() const { return count_; }
  // Clip index, or -1 for the current clip; null when there is none.
  const HighlightRecord* Get(int32_t index) const;
  void Next() {
    if (count_ > 0) current_ = (current_ + 1) % count_;
  }
  void Rewind() { current_ = 0; }
  // Plays the current clip; answers its frame count (0 without a clip or store).
  int32_t Play(int32_t id);
  // Removes the clips in which the player of a side stood near the incident.
  void RemovePlayer(int32_t side, int32_t player);
  bool HasMemory() const { return memory_ != nullptr; }
  const MemoryManager* Memory() const { return memory_.get(); }

 private:
  void Remove(int32_t index);
  int32_t LeastImportant() const;

  ReplayManager* replay_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<MemoryManager> memory_;
  HighlightRecord clips_[HIGHLIGHT_MAX_CLIPS] = {};
  int32_t count_ = 0;
  int32_t current_ = 0;
};
