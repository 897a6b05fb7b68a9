// Test helpers: movie memory hooks over malloc and a codec driver fed from a list of chunks.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "video/avmem.h"
#include "video/codec.h"
#include "video/jvx.h"

namespace videotest {

inline void* testAlloc(const char*, size_t size, size_t alignment, uint32_t) {
  if (alignment < 16) alignment = 16;
  return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
inline void testFree(void* p) { free(p); }

struct HookScope {
  HookScope() { AV_setallochooks(testAlloc, testFree, 0); }
  ~HookScope() { AV_setallochooks(nullptr, nullptr, 0); }
};

// Chunks handed out one by one, each in its own heap block of exactly its size (so a read past a chunk
// is caught), through two alternating slots as the movie does. The first chunk creates the codec made
// by `make`.
class Feed {
 public:
  typedef CODEC* (*MakeCodec)();
  explicit Feed(std::vector<std::vector<uint8_t>> chunks, int framesInFlight = 1, MakeCodec make = makeJvx)
      : chunks_(std::move(chunks)), make_(make), driver_(this, next, release, framesInFlight) {}
  ~Feed() {
    for (void* p : live_) free(p);
  }
  static CODEC* makeJvx() { return AV_new<JVX_CODEC_INTERNAL>(""); }

  CODEC_DRIVER& driver() { return driver_; }
  int released() const { return released_; }
  int outstanding() const { return int(live_.size()); }
  size_t taken() const { return next_; }

 private:
  static bool next(void* user, CHUNK_SLOT** out) {
    Feed* f = static_cast<Feed*>(user);
    if (f->next_ >= f->chunks_.size()) return false;
    const std::vector<uint8_t>& c = f->chunks_[f->next_++];
    void* block = malloc(c.size() ? c.size() : 1);
    if (!c.empty()) memcpy(block, c.data(), c.size());
    f->live_.push_back(block);
    CHUNK_SLOT* s = &f->slots_[f->slot_ ^= 1];
    *s = {block, static_cast<const uint8_t*>(block), uint32_t(c.size())};
    if (!f->driver_.Codec() && f->make_) f->driver_.Attach(f->make_(), s);
    *out = s;
    return true;
  }
  static void release(void* user, CHUNK_SLOT* slot) {
    Feed* f = static_cast<Feed*>(user);
    for (size_t i = 0; i < f->live_.size(); ++i)
      if (f->live_[i] == slot->chunk) {
        free(f->live_[i]);
        f->live_.erase(f->live_.begin() + long(i));
        ++f->released_;
        return;
      }
  }

  std::vector<std::vector<uint8_t>> chunks_;
  MakeCodec make_;
  size_t next_ = 0;
  CHUNK_SLOT slots_[2] = {};
  int slot_ = 0;
  std::vector<void*> live_;
  int released_ = 0;
  CODEC_DRIVER driver_;
};

}  // namespace videotest
