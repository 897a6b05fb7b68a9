// Processing nodes of a voice channel's chain. Each node pulls its input from the next one; the chain
// runs from the lowest order number (filters) to the source at the end. Nodes live in the library heap.
#pragma once

#include <cstdint>
#include <new>

#include "audio/lib/snd.h"

namespace snd {

enum NodeOrder : uint16_t {
  ORDER_LOWPASS = 40,
  ORDER_HIGHPASS = 80,
  ORDER_RESAMPLER = 160,
  ORDER_TIMESCALE = 200,
  ORDER_SOURCE = 240,
};

class Node {
 public:
  explicit Node(uint16_t order) : order_(order) {}
  virtual ~Node() = default;
  // Fills out with frames samples on the 16-bit scale and returns how many it produced, or a negative
  // value once the sound has ended. A sound that ends inside a request is zero-filled to its end.
  virtual int Process(float* out, int frames) = 0;
  // True once the sound has been handed out to its end.
  virtual bool Done() const { return next_ ? next_->Done() : true; }
  // Source frames played so far.
  virtual uint32_t Position() const { return next_ ? next_->Position() : 0; }

  Node* next_ = nullptr;
  uint16_t order_;
};

// Objects placed in the library heap; null when it is full.
template <typename T, typename... Args>
T* heap_new(Args&&... args) {
  void* p = SND_alloc(sizeof(T));
  if (!p) return nullptr;
  return new (p) T(static_cast<Args&&>(args)...);
}

template <typename T>
void heap_delete(T* object) {
  if (!object) return;
  object->~T();
  SND_free(object);
}

// Frees a whole chain.
void chain_free(Node* head);
// Inserts a node keeping the chain sorted by order; returns the new head.
Node* chain_insert(Node* head, Node* node);
// The first node of an order, or null.
Node* chain_find(Node* head, uint16_t order);

}  // namespace snd
