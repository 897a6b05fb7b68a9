/*
 * Keeps clips in an array in storage order, with their replay bytes in chunks of a MemoryManager.
 * Store copies the newest bytes of the replay ring behind a short header, after weaker clips have
 * made room; Play reads such a chunk back whole and hands it to the ReplayManager with a slot map.
 * Each record owns one chunk, which Remove gives back. Without block memory Store and Play refuse,
 * so the other methods see an empty list.
 */
#include "presentation/replay/highlight_store.h"

#include <cstring>
#include <vector>

#include "platform/core/sys.h"
#include "presentation/replay/replay_host.h"
#include "presentation/replay/replay_manager.h"

namespace {

constexpr int32_t kBlockSize = 4096;
// One more than HIGHLIGHT_MAX_CLIPS, so a chunk is still free when ten clips are stored.
constexpr int32_t kChunks = 11;
constexpr int32_t kHeaderBytes = 12 + static_cast<int32_t>(sizeof(ReplayFrame));
constexpr int32_t kMaxSize = HIGHLIGHT_MAX_STORE;

// Within the last 180 ticks, on 16-bit ticks that wrap.
bool recent(int32_t matchTick, uint16_t clipTick) {
  // The outer cast brings the difference back to 16 bits, which handles the wrap: match tick 65636
  // has low bits 100, and against a clip at 65500 the result is 136, so the clip is recent.
  return static_cast<uint16_t>(static_cast<uint16_t>(matchTick) - clipTick) < 180;
}

}  // namespace

int32_t HighlightStore::ChooseSize() {
  ReplayHost& h = REPLAY_host();
  // Signed 64-bit arithmetic lets a small heap go below zero and be clamped: 2000000 free bytes
  // leave 689280, 1000000 leave 0.
  int64_t size = h.LargestFreeBlock() - 1310720;
  if (size > kMaxSize) size = kMaxSize;
  if (size < 0) size = 0;
  int32_t mine = static_cast<int32_t>(size);
  uint8_t packet[4] = {};
  int32_t bytes = 0;
  if (h.ExchangeHighlightSize(mine, packet, &bytes)) {
    int32_t peer = 0;
    const char* error = nullptr;
    if (!HIGHLIGHT_parsePeerSize(packet, bytes, &peer, &error))
      PRINT_alert("Highlights: %s; storing no highlights.\n", error);
    if (peer < mine) mine = peer;
  }
  PRINT_progress("** Hightlight Buffer Size: %i\n\n", mine);
  return mine;
}

HighlightStore::HighlightStore(ReplayManager* replay, int32_t size) : replay_(replay) {
  if (size < 1) return;
  buffer_.reset(new uint8_t[static_cast<size_t>(size)]());
  memory_.reset(new MemoryManager(buffer_.get(), size, kChunks, kBlockSize));
}

const HighlightRecord* HighlightStore::Get(int32_t index) const {
  if (index == -1) index = current_;
  if (index < 0 || index >= count_) return nullptr;
  return &clips_[index];
}

// Closes the gap by shifting later clips down, which keeps the oldest first. Indexes above the
// removed one change, so loops that remove while walking must run backwards.
void HighlightStore::Remove(int32_t index) {
  if (index < 0 || index >= count_) return;
  if (memory_) memory_->FreeChunk(clips_[index].chunk);
  for (int32_t k = index; k + 1 < count_; ++k) clips_[k] = clips_[k + 1];
  --count_;
  if (current_ >= count_) current_ = 0;
}

void HighlightStore::Clear() {
  while (count_ > 0) Remove(0);
}

// The strict comparison lets the older clip lose a tie. Answers -1 for an empty store.
int32_t HighlightStore::LeastImportant() const {
  int32_t best = -1;
  for (int32_t k = 0; k < count_; ++k)
    if (best < 0 || clips_[k].importance < clips_[best].importance) best = k;
  return best;
}

// All refusals that can be foreseen come before the first removal, so a clip that cannot be stored
// costs no existing one. Importance is clamped to 0 to 255 because the record keeps it in one
// byte.
bool HighlightStore::Store(int32_t matchTick, int32_t frames, int32_t importance, int32_t filter) {
  ReplayHost& h = REPLAY_host();
  if (!memory_ || !replay_ || h.PracticeDrill() || frames < 0) return false;
  if (importance < 0) importance = 0;
  if (importance > 255) importance = 255;
  if (count_ == HIGHLIGHT_MAX_CLIPS) {
    bool lower = false;
    for (int32_t k = 0; k < count_; ++k) lower = lower || clips_[k].importance < importance;
    if (!lower) return false;
  }
  // Recent clips compete for one place: with importance 120 stored at tick 1000, a clip of 100 at
  // tick 1100 is refused here, while one of 150 passes and replaces it in the removal loop below.
  for (int32_t k = 0; k < count_; ++k)
    if (clips_[k].importance >= importance && recent(matchTick, clips_[k].tick)) return false;
  int32_t states = 0;
  const int32_t bytes = replay_->NewestBytes(frames, &states);
  const int32_t needed = bytes + kHeaderBytes;
  // Counts the free blocks plus those that weaker clips would give back. Clips of equal or higher
  // importance are not counted, as they may not be sacrificed.
  int64_t available = int64_t{memory_->FreeBlocks()} * kBlockSize;
  for (int32_t k = 0; k < count_; ++k)
    if (clips_[k].importance < importance) available += memory_->AllocatedSize(clips_[k].chunk);
  if (available < needed) return false;

  HighlightRecord record = {};
  if (!h.DescribeHighlight(filter, &record)) return false;
  for (int32_t k = count_ - 1; k >= 0; --k)
    if (recent(matchTick, clips_[k].tick)) Remove(k);
  if (count_ == HIGHLIGHT_MAX_CLIPS) {
    const int32_t least = LeastImportant();
    if (clips_[least].importance >= importance) return false;
    Remove(least);
  }
  // Evicts the weakest first. The check on available bytes above means that enough room appears
  // before a clip of equal or higher importance is reached.
  while ((int64_t{memory_->FreeBlocks()} * kBlockSize < needed || memory_->FreeChunks() < 1) && count_ > 0)
    Remove(LeastImportant());
  if (int64_t{memory_->FreeBlocks()} * kBlockSize < needed || memory_->FreeChunks() < 1) return false;

  record.tick = static_cast<uint16_t>(matchTick);
  record.importance = static_cast<uint8_t>(importance);
  record.viewed = 0;
  record.chunk = memory_->AllocChunk();
  // The chunk holds these 12 bytes, then the live frame, then the ring bytes. Play reads the state
  // count back from offset 8, so the order must stay the same in both places.
  int32_t header[3] = {1, bytes, states};
  std::vector<uint8_t> ring(static_cast<size_t>(bytes));
  replay_->CopyNewest(bytes, ring.data());
  memory_->Append(record.chunk, header, 12);
  memory_->Append(record.chunk, &replay_->LiveNewer(), static_cast<int32_t>(sizeof(ReplayFrame)));
  memory_->Append(record.chunk, ring.data(), bytes);
  clips_[count_++] = record;
  return true;
}

int32_t HighlightStore::Play(int32_t id) {
  const HighlightRecord* clip = Get(-1);
  if (!memory_ || !replay_ || !clip) return 0;
  const int32_t length = memory_->Length(clip->chunk);
  std::vector<uint8_t> block(static_cast<size_t>(length));
  if (length < kHeaderBytes || !memory_->Read(clip->chunk, 0, block.data(), length)) return 0;
  // Output slot j shows the recorded slot of the player who stands in slot j now.
  int32_t map[22];
  for (int32_t k = 0; k < 22; ++k) map[k] = k;
  ReplayHost& h = REPLAY_host();
  // Players may have changed slots since the recording. If a side 0 player was recorded in slot 3
  // and now stands in slot 5, map[5] becomes 3; a player not found in the clip keeps his own slot
  // number.
  for (int32_t side = 0; side < 2; ++side) {
    int32_t ids[11];
    h.CurrentPlayerIds(side, ids);
    for (int32_t j = 0; j < 11; ++j) {
      if (clip->playerIds[11 * side + j] == ids[j]) continue;
      for (int32_t s = 0; s < 11; ++s)
        if (clip->playerIds[11 * side + s] == ids[j] && ids[j] >= 0) map[11 * side + j] = 11 * side + s;
    }
  }
  // The clip's draw flags are set before playback starts, so a refused PlayClip has to put the
  // former ones back.
  h.ShowClipDrawFlags(clip->drawFlags);
  if (!replay_->PlayClip(id, block.data(), length, map)) {
    h.RestoreDrawFlags();
    return 0;
  }
  int32_t count;
  std::memcpy(&count, block.data() + 8, 4);
  return count;
}

void HighlightStore::RemovePlayer(int32_t side, int32_t player) {
  if (side < 0 || side > 1) return;
  for (int32_t k = count_ - 1; k >= 0; --k) {
    bool shows = false;
    for (int32_t s = 0; s < 11; ++s)
      shows = shows || (clips_[k].nearFlags[11 * side + s] && clips_[k].playerIds[11 * side + s] == player);
    if (shows) Remove(k);
  }
}
