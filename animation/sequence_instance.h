// Sequence instances: one playing of something (a canned clip, a move group, a contact move, a
// channel blending two instances, the player actions' own instances). Instances live in fixed-size
// blocks of one shared pool and are shared by reference count through InstanceRef; the last reference
// destroys the instance and pushes its block back on the pool's free list. Creating or dropping an
// instance never touches the general heap.
//
// Every class answers the same virtual operations, in this order; classes derived from the ones here
// keep it. Each class has a type id, the DJB2 hash of its class name (with its terminating NUL),
// computed on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "animation/pose_handle.h"

namespace Animation {

class CannedSequence;
class MoveGroupSequence;
class Sequence;
class SequenceBank;
class SequenceInstance;

// One instance's sample put off: the values its Sample depends on (MoveGroupSequence::SampleAt's
// arguments, or CannedSequence::Sample's), taken when the pose is asked for, so that the pose is built
// only if it is read, and then as Sample would have built it when this was taken. The sequences are
// their bank's, there while the bank is in.
struct SamplePart {
  enum Kind : uint8_t { kNothing, kMoveGroup, kCanned };
  Kind kind = kNothing;
  bool mirror = false;
  MoveGroupSequence* moveGroup = nullptr;
  const CannedSequence* clip = nullptr;
  float heading = 0.0f;
  float speed = 0.0f;
  float phase = 0.0f;
  float angle = 0.0f;
  float time = 0.0f;
  void Play(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) const;
};

// DJB2 over the name's bytes and its terminating NUL.
uint32_t SEQ_typeHash(const char* name);
// The same, for a class's own name known when compiling: the type tests of a tick's every body then
// compare with a constant.
constexpr uint32_t SEQ_typeHashOf(const char* name) {
  uint32_t h = 5381;
  do {
    h = h * 33 + static_cast<unsigned char>(*name);
  } while (*name++ != 0);
  return h;
}

// Every instance class raises the pool's block size to its own size before the pool is created
// (from a static initialiser of its source file), so one block fits any instance.
size_t SEQ_registerInstanceSize(size_t size);
size_t SEQ_instanceBlockSize();

class InstanceRef {
 public:
  InstanceRef() = default;
  explicit InstanceRef(SequenceInstance* p) { Reset(p); }
  InstanceRef(const InstanceRef& o) { Reset(o.m_p); }
  InstanceRef(InstanceRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  InstanceRef& operator=(const InstanceRef& o) {
    Reset(o.m_p);
    return *this;
  }
  InstanceRef& operator=(InstanceRef&& o) noexcept {
    if (this != &o) {
      Reset();
      m_p = o.m_p;
      o.m_p = nullptr;
    }
    return *this;
  }
  ~InstanceRef() { Reset(); }
  // Holds p (adding a reference) after dropping what was held.
  void Reset(SequenceInstance* p = nullptr);
  SequenceInstance* Get() const { return m_p; }
  SequenceInstance* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  SequenceInstance* m_p = nullptr;
};

class SequenceInstance {
 public:
  SequenceInstance() = default;
  SequenceInstance(const SequenceInstance&) = delete;
  SequenceInstance& operator=(const SequenceInstance&) = delete;
  virtual ~SequenceInstance() = default;

  virtual void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags);
  virtual void Advance(float dt) = 0;
  virtual void Start(const float rootState[3], float heading) = 0;
  virtual void Successor(InstanceRef* out);
  virtual float BlendOut() const { return 0.0f; }
  virtual float EndHeading() const { return 0.0f; }
  virtual int32_t BlendCurve() const { return 0; }
  virtual float Rate() const { return 1.0f; }
  virtual Sequence* GetSequence() const = 0;
  virtual float Speed() const = 0;
  virtual float MoveDirection() const = 0;
  virtual float Phase() const { return 0.0f; }
  virtual float GetHeading() const { return m_heading; }
  virtual float GetTime() const { return 0.0f; }
  virtual bool GetHandles(uint32_t* primary, uint32_t* secondary) const = 0;
  virtual float TimeLeft() const { return 3.4028235e38f; }
  virtual int32_t Kind() const = 0;
  virtual uint32_t TypeId() const = 0;
  virtual float* GetRootState() { return m_rootState; }
  virtual void SetRootState(const float rootState[3]);
  virtual void SetHeading(float heading) { m_heading = heading; }
  virtual void SetRate(float) {}
  // Appends this instance's state record at *cursor (advancing it) and adds its size to *byteCount.
  virtual void WriteState(uint8_t** cursor, int32_t* byteCount) = 0;
  virtual bool UsesBank(const SequenceBank* bank) const = 0;
  // What Sample depends on now, kept so that the pose can be built later, when it is read
  // (SamplePart::Play then builds what Sample builds now, whatever the instance has done since); false
  // for a kind whose sample cannot be put off.
  virtual bool DeferSample(SamplePart* out) const {
    (void)out;
    return false;
  }

  int32_t RefCount() const { return m_refCount; }

 protected:
  // Sample of a kind that can put its sample off: what DeferSample keeps, played at once.
  void SampleNow(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) const;

  float m_rootState[3] = {0.0f, 0.0f, 0.0f};
  float m_heading = 0.0f;

 private:
  friend class InstanceRef;
  int32_t m_refCount = 0;
};

// The shared pool of instance blocks.
class SequenceInstanceMemPool {
 public:
  // Creates the pool of blockCount blocks of SEQ_instanceBlockSize() bytes; g_sequenceInstancePool
  // stays null when memory is short.
  static void Create(uint32_t blockCount);
  static void Destroy();
  // A free block, or null when every block is in use (the pool stays intact).
  void* Alloc();
  void Free(void* block);
  uint32_t BlockCount() const { return m_blockCount; }
  uint32_t BlockSize() const { return m_blockSize; }
  uint32_t FreeCount() const;

 private:
  void* m_freeHead = nullptr;
  uint8_t* m_storage = nullptr;
  uint32_t m_blockCount = 0;
  uint32_t m_blockSize = 0;
};

extern SequenceInstanceMemPool* g_sequenceInstancePool;

// Alloc, construct in the block, hold it in *out. With no block nothing is built, *out is null and
// false comes back.
template <class T, class... Args>
bool SEQ_makeInstance(InstanceRef* out, Args&&... args) {
  static_assert(sizeof(T) >= sizeof(void*), "a block's first word links the free list");
  out->Reset();
  void* block = g_sequenceInstancePool != nullptr ? g_sequenceInstancePool->Alloc() : nullptr;
  if (block == nullptr) return false;
  out->Reset(new (block) T(std::forward<Args>(args)...));
  return true;
}

}  // namespace Animation
