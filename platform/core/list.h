// Locked lists: intrusive singly linked lists with a lock of their own. A node is any record whose first
// member is the pointer to the next node (null at the tail and while the node is in no list); the list
// never allocates. A list can be kept sorted by a key that a key function derives from each node.
#pragma once

#include <cstdint>

#include "platform/core/sys.h"

// The link every node starts with.
struct LIST_NODE {
  LIST_NODE* next;
};

// Keys are pointer-wide so that the default key, the node's own address, is kept whole.
typedef uintptr_t LIST_KEY;
typedef LIST_KEY (*LIST_KEYFN)(void* node, void* keyArg);
typedef int (*LIST_PREDICATE)(void* node, void* arg);
typedef int (*LIST_CALLBACK)(void* node, void* arg);
typedef int (*LIST_COMPARE)(void* a, void* b);

// LIST_firstkey of an empty list.
constexpr LIST_KEY LIST_NOKEY = 0xFFFFFFFFu;

enum : uint32_t { LIST_CHANGED = 1u, LIST_OWNSLOCK = 2u };

struct LIST {
  uint32_t count;
  uint32_t flags;  // LIST_CHANGED is set by every change of membership
  LIST_NODE* head;
  LIST_NODE* tail;
  LIST_KEYFN keyFn;
  void* keyArg;
  MUTEX* lock;     // the list's own lock, or the one it shares
  MUTEX ownLock;
};

void LIST_init(LIST* list, LIST_KEYFN keyFn, void* keyArg);
// An empty list that serialises with other by using its lock.
void LIST_initshared(LIST* list, LIST_KEYFN keyFn, void* keyArg, LIST* other);
void LIST_destroy(LIST* list);
void LIST_lock(LIST* list);
void LIST_unlock(LIST* list);

void LIST_pushfront(LIST* list, void* node);
void LIST_pushback(LIST* list, void* node);
// Before the first node whose key is not smaller, so that it goes in front of equal keys.
void LIST_insertsorted(LIST* list, void* node);

void* LIST_popfront(LIST* list);
void* LIST_popback(LIST* list);
// 1 when node was in the list and was taken out, else 0.
int LIST_remove(LIST* list, void* node);
void* LIST_removeif(LIST* list, LIST_PREDICATE predicate, void* arg);
void* LIST_removenth(LIST* list, uint32_t n);
// Takes out the node n + 1 places after node.
void* LIST_removeafter(LIST* list, void* node, uint32_t n);
void* LIST_removekey(LIST* list, LIST_KEY key);

uint32_t LIST_count(const LIST* list);  // without the lock
void* LIST_nth(LIST* list, uint32_t n);
int32_t LIST_indexof(LIST* list, void* node);
LIST_KEY LIST_firstkey(LIST* list);
void* LIST_find(LIST* list, LIST_PREDICATE predicate, void* arg);
void* LIST_findkey(LIST* list, LIST_KEY key);

// Calls callback for each node without holding the lock. Returns -1 when every node was visited and the
// list did not change meanwhile; otherwise the number of nodes visited, the last being the one at which
// the walk stopped (a callback result of 0 stops it, as does any change of membership).
int32_t LIST_foreach(LIST* list, LIST_CALLBACK callback, void* arg);
int32_t LIST_foreachlocked(LIST* list, LIST_CALLBACK callback, void* arg);
// Ascending by compare(a, b) < 0; stable.
void LIST_sort(LIST* list, LIST_COMPARE compare);
