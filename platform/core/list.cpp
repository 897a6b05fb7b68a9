/*
 * Implements intrusive singly linked lists whose changes of membership run under a mutex, either
 * the list's own or one shared with another list. Insertions and removals keep head, tail and
 * count consistent and set a changed flag, which the callback walk polls between nodes because it
 * runs without the lock. Keyed searches stop at the first key that is not smaller, so they need a
 * list kept ascending, as sorted insertion leaves it. Removal hands the node back to the caller
 * and frees nothing.
 */
#include "platform/core/list.h"

namespace {

LIST_KEY address_key(void* node, void*) { return reinterpret_cast<LIST_KEY>(node); }

LIST_NODE* as_node(void* p) { return static_cast<LIST_NODE*>(p); }

LIST_KEY key_of(const LIST* list, LIST_NODE* node) { return list->keyFn(node, list->keyArg); }

// The changed flag is read by walks that do not hold the lock.
void mark_changed(LIST* list) { __atomic_fetch_or(&list->flags, LIST_CHANGED, __ATOMIC_RELAXED); }
bool is_changed(LIST* list) { return (__atomic_load_n(&list->flags, __ATOMIC_RELAXED) & LIST_CHANGED) != 0; }

// count is changed under the lock but read by LIST_count without it, hence the atomic updates.
void setup(LIST* list, LIST_KEYFN keyFn, void* keyArg) {
  list->count = 0;
  list->head = list->tail = nullptr;
  list->keyFn = keyFn ? keyFn : address_key;
  list->keyArg = keyArg;
}

// Unlinks node with the lock held; false when it is not in the list.
bool unlink(LIST* list, LIST_NODE* node) {
  // A null node is accepted, so callers pass the result of a failed search straight in.
  if (!node || !list->head) return false;
  if (list->head == node) {
    list->head = node->next;
    if (list->tail == node) list->tail = nullptr;
  } else {
    LIST_NODE* prev = list->head;
    while (prev->next && prev->next != node) prev = prev->next;
    // The walk ended at the tail without meeting node, so nothing is modified. This membership
    // test is what LIST_remove reports.
    if (prev->next != node) return false;
    prev->next = node->next;
    // With single links the new tail is known only from this walk, which is why even removing the
    // last node takes linear time.
    if (list->tail == node) list->tail = prev;
  }
  node->next = nullptr;
  __atomic_fetch_sub(&list->count, 1u, __ATOMIC_RELAXED);
  mark_changed(list);
  return true;
}

LIST_NODE* nth(LIST* list, uint32_t n) {
  LIST_NODE* p = list->head;
  while (p && n--) p = p->next;
  return p;
}

void append(LIST* list, LIST_NODE* node) {
  node->next = nullptr;
  // A null tail means an empty list; head and tail are null together.
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  __atomic_fetch_add(&list->count, 1u, __ATOMIC_RELAXED);
  mark_changed(list);
}

}  // namespace

void LIST_init(LIST* list, LIST_KEYFN keyFn, void* keyArg) {
  setup(list, keyFn, keyArg);
  MUTEX_init(&list->ownLock);
  // The pointer refers into the list itself, so an initialised list must not be copied or moved in
  // memory.
  list->lock = &list->ownLock;
  list->flags = LIST_OWNSLOCK;
}

void LIST_initshared(LIST* list, LIST_KEYFN keyFn, void* keyArg, LIST* other) {
  setup(list, keyFn, keyArg);
  // Copies the pointer, not the mutex, so whichever list owns the lock must outlive this one.
  // Without LIST_OWNSLOCK, LIST_destroy leaves the mutex alone.
  list->lock = other->lock;
  list->flags = 0;
}

void LIST_destroy(LIST* list) {
  if (list->flags & LIST_OWNSLOCK) MUTEX_destroy(&list->ownLock);
  list->flags &= ~LIST_OWNSLOCK;
}

void LIST_lock(LIST* list) { MUTEX_lock(list->lock); }
void LIST_unlock(LIST* list) { MUTEX_unlock(list->lock); }

void LIST_pushfront(LIST* list, void* p) {
  if (!p) return;
  MutexLock lock(list->lock);
  LIST_NODE* node = as_node(p);
  // Overwrites the link, so the node must not be in a list already: the old chain would be cut or
  // looped.
  node->next = list->head;
  list->head = node;
  if (!list->tail) list->tail = node;
  __atomic_fetch_add(&list->count, 1u, __ATOMIC_RELAXED);
  mark_changed(list);
}

void LIST_pushback(LIST* list, void* p) {
  if (!p) return;
  MutexLock lock(list->lock);
  append(list, as_node(p));
}

void LIST_insertsorted(LIST* list, void* p) {
  if (!p) return;
  MutexLock lock(list->lock);
  LIST_NODE* node = as_node(p);
  LIST_KEY key = key_of(list, node);
  LIST_NODE* prev = nullptr;
  LIST_NODE* at = list->head;
  while (at && key_of(list, at) < key) {
    prev = at;
    at = at->next;
  }
  node->next = at;
  if (prev)
    prev->next = node;
  else
    list->head = node;
  // Nothing follows the node, either because every key was smaller or because the list was empty.
  if (!at) list->tail = node;
  __atomic_fetch_add(&list->count, 1u, __ATOMIC_RELAXED);
  mark_changed(list);
}

void* LIST_popfront(LIST* list) {
  MutexLock lock(list->lock);
  LIST_NODE* node = list->head;
  unlink(list, node);
  // Set even when the list was empty, so a pop ends a running walk either way.
  mark_changed(list);
  return node;
}

void* LIST_popback(LIST* list) {
  MutexLock lock(list->lock);
  LIST_NODE* node = list->tail;
  unlink(list, node);
  mark_changed(list);
  return node;
}

int LIST_remove(LIST* list, void* node) {
  MutexLock lock(list->lock);
  return unlink(list, as_node(node)) ? 1 : 0;
}

void* LIST_removeif(LIST* list, LIST_PREDICATE predicate, void* arg) {
  MutexLock lock(list->lock);
  LIST_NODE* p = list->head;
  // Without a predicate the head is taken.
  if (predicate)
    while (p && !predicate(p, arg)) p = p->next;
  unlink(list, p);
  return p;
}

void* LIST_removenth(LIST* list, uint32_t n) {
  MutexLock lock(list->lock);
  LIST_NODE* p = nth(list, n);
  unlink(list, p);
  return p;
}

void* LIST_removeafter(LIST* list, void* node, uint32_t n) {
  if (!node) return nullptr;
  MutexLock lock(list->lock);
  LIST_NODE* p = as_node(node)->next;
  while (p && n--) p = p->next;
  // Only a node of this list may be taken out.
  if (!unlink(list, p)) return nullptr;
  return p;
}

void* LIST_removekey(LIST* list, LIST_KEY key) {
  MutexLock lock(list->lock);
  LIST_NODE* p = list->head;
  while (p && key_of(list, p) < key) p = p->next;
  // The scan stops at the first key not below the wanted one: with keys 10, 20, 30, looking for 25
  // stops at 30 and returns null.
  if (!p || key_of(list, p) != key) return nullptr;
  unlink(list, p);
  return p;
}

uint32_t LIST_count(const LIST* list) { return __atomic_load_n(&list->count, __ATOMIC_RELAXED); }

void* LIST_nth(LIST* list, uint32_t n) {
  MutexLock lock(list->lock);
  return nth(list, n);
}

int32_t LIST_indexof(LIST* list, void* node) {
  if (!node) return -1;
  MutexLock lock(list->lock);
  int32_t i = 0;
  for (LIST_NODE* p = list->head; p; p = p->next, ++i)
    if (p == node) return i;
  return -1;
}

LIST_KEY LIST_firstkey(LIST* list) {
  MutexLock lock(list->lock);
  return list->head ? key_of(list, list->head) : LIST_NOKEY;
}

void* LIST_find(LIST* list, LIST_PREDICATE predicate, void* arg) {
  MutexLock lock(list->lock);
  LIST_NODE* p = list->head;
  if (predicate)
    while (p && !predicate(p, arg)) p = p->next;
  return p;
}

void* LIST_findkey(LIST* list, LIST_KEY key) {
  MutexLock lock(list->lock);
  LIST_NODE* p = list->head;
  while (p && key_of(list, p) < key) p = p->next;
  return (p && key_of(list, p) == key) ? p : nullptr;
}

int32_t LIST_foreach(LIST* list, LIST_CALLBACK callback, void* arg) {
  LIST_NODE* p;
  uint32_t remembered;
  {
    MutexLock lock(list->lock);
    // Clears the flag so that only changes from here on stop this walk. The earlier state is put
    // back at the end, so a walk started inside another's callback does not hide a change from the
    // outer one.
    remembered = __atomic_fetch_and(&list->flags, ~LIST_CHANGED, __ATOMIC_RELAXED) & LIST_CHANGED;
    p = list->head;
  }
  int32_t visited = 0;
  while (p && !is_changed(list)) {
    // Read the link first: the callback may take the node out (which also ends the walk).
    LIST_NODE* next = p->next;
    // Stopping reuses the changed flag, and the node is still counted: a 0 from the third node
    // gives 3.
    if (callback(p, arg) == 0) mark_changed(list);
    ++visited;
    p = next;
  }
  MutexLock lock(list->lock);
  int32_t result = is_changed(list) ? visited : -1;
  __atomic_fetch_or(&list->flags, remembered, __ATOMIC_RELAXED);
  return result;
}

int32_t LIST_foreachlocked(LIST* list, LIST_CALLBACK callback, void* arg) {
  MutexLock lock(list->lock);
  // LIST_foreach locks again on the same thread, so this relies on the mutex being recursive.
  return LIST_foreach(list, callback, arg);
}

void LIST_sort(LIST* list, LIST_COMPARE compare) {
  MutexLock lock(list->lock);
  // Selection sort by relinking: each pass moves the smallest of the first n nodes to the tail,
  // behind those already sorted. 3,1,2 becomes 3,2,1, then 3,1,2, then 1,2,3. The count dips by
  // one during each move, which LIST_count can observe.
  for (uint32_t n = list->count; n >= 1; --n) {
    LIST_NODE* smallest = list->head;
    LIST_NODE* p = smallest;
    for (uint32_t i = 1; i < n && p; ++i) {
      p = p->next;
      // The strict comparison keeps the earliest of equal nodes, which makes the sort stable.
      if (p && compare(p, smallest) < 0) smallest = p;
    }
    if (!unlink(list, smallest)) return;
    append(list, smallest);
  }
}
