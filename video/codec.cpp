/*
 * Moves frames between a free and a used ring, and drives one codec from the owner's chunk
 * callbacks. The first GetFrame asks for a chunk, during which the owner may call Attach; that
 * parks the chunk in pending_ and opens the codec on it. The codec then pulls its data through
 * NextChunk, the parked chunk first.
 */
#include "video/codec.h"

#include "video/avmem.h"

namespace {

void unlink(FRAME* f) {
  f->prev->next = f->next;
  f->next->prev = f->prev;
  f->next = f->prev = f;
}

// Inserting before the head appends to the ring. An empty ring needs no special case: its
// head->prev is the head itself.
void linkBefore(FRAME* head, FRAME* f) {
  f->prev = head->prev;
  f->next = head;
  head->prev->next = f;
  head->prev = f;
}

}  // namespace

FRAME_POOL::FRAME_POOL() : free_{}, used_{} {
  free_.next = free_.prev = &free_;
  used_.next = used_.prev = &used_;
}

void FRAME_POOL::Add(FRAME* frame) {
  frame->refCount = 0;
  frame->next = frame->prev = frame;
  linkBefore(&free_, frame);
}

FRAME* FRAME_POOL::Take(int refCount) {
  if (free_.next == &free_) return nullptr;
  FRAME* f = free_.next;
  unlink(f);
  linkBefore(&used_, f);
  f->refCount = refCount;
  return f;
}

bool FRAME_POOL::Release(FRAME* frame) {
  if (!frame || frame->refCount <= 0) return false;
  if (--frame->refCount != 0) return false;
  unlink(frame);
  linkBefore(&free_, frame);
  return true;
}

bool FRAME_POOL::Empty() const { return free_.next == &free_ && used_.next == &used_; }

int FRAME_POOL::FreeCount() const {
  int n = 0;
  for (const FRAME* f = free_.next; f != &free_; f = f->next) ++n;
  return n;
}

void FRAME_POOL::Clear(void (*fn)(FRAME* frame, void* user), void* user) {
  for (FRAME* head : {&free_, &used_}) {
    // The frame is unlinked before the call and the head's next is read afresh each pass, so fn
    // may free the frame.
    while (head->next != head) {
      FRAME* f = head->next;
      unlink(f);
      fn(f, user);
    }
  }
}

void CODEC_destroy(CODEC* codec) { AV_delete(codec); }

CODEC_DRIVER::CODEC_DRIVER(void* user, CODEC_NEXTCHUNK next, CODEC_RELEASECHUNK release, int framesInFlight)
    : user_(user), next_(next), release_(release), framesInFlight_(framesInFlight < 1 ? 1 : framesInFlight) {}

CODEC_DRIVER::~CODEC_DRIVER() { CODEC_destroy(codec_); }

FRAME* CODEC_DRIVER::GetFrame(int n) {
  if (!codec_ && !pending_ && !tried_) {
    // The first chunk decides the codec: the owner's callback attaches it.
    tried_ = true;
    CHUNK_SLOT* slot = nullptr;
    // With a codec attached the chunk is left to it through pending_; otherwise it goes straight
    // back to the owner.
    if (next_ && next_(user_, &slot) && !codec_ && slot) ReleaseChunk(slot);
  }
  if (!codec_) return nullptr;
  return codec_->GetFrame(n);
}

int CODEC_DRIVER::FramesRead() { return codec_ ? codec_->FramesRead() : 0; }
float CODEC_DRIVER::FrameRate() { return codec_ ? codec_->FrameRate() : 0.0f; }
void CODEC_DRIVER::ReleaseFrame(FRAME* frame) {
  if (codec_ && frame) codec_->ReleaseFrame(frame);
}

CHUNK_SLOT* CODEC_DRIVER::NextChunk() {
  if (pending_) {
    CHUNK_SLOT* s = pending_;
    pending_ = nullptr;
    return s;
  }
  CHUNK_SLOT* slot = nullptr;
  if (!next_ || !next_(user_, &slot)) return nullptr;
  return slot;
}

void CODEC_DRIVER::ReleaseChunk(CHUNK_SLOT* slot) {
  if (slot && release_) release_(user_, slot);
}

bool CODEC_DRIVER::Attach(CODEC* codec, CHUNK_SLOT* slot) {
  if (!codec) return false;
  // Set before Open so that the codec can already call NextChunk there; cleared on refusal so that
  // the slot is not handed out later.
  pending_ = slot;
  if (codec->Open(this, slot) != CODEC_ACCEPTED) {
    pending_ = nullptr;
    CODEC_destroy(codec);
    return false;
  }
  codec_ = codec;
  return true;
}
