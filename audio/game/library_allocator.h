// The allocator the audio interface registry and the speech library allocate through: every block from
// the platform heaps, tagged "Audio::audio-<name> <count>" after the hints the caller gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/lib/voks.h"

namespace Audio {

class LibraryAllocator : public AllocatorInterface {
 public:
  static LibraryAllocator& Get();
  void* Alloc(uint32_t size, const AllocHint* hints) override;
  void Free(void* pointer, int flags) override;
  int AddRef() override { return ++references_; }
  // Never destroys the object: it lives as long as the program.
  int Release() override { return --references_; }
  int References() const { return references_; }

  // The tag a hint list gives (at most 63 characters) and its heap flags.
  void Tag(const AllocHint* hints, char* out, size_t size, uint32_t* flags) const;

 private:
  int references_ = 0;
};

}  // namespace Audio
