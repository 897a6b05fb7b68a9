// Module images keep their layout: counts and ids are read from them, sequence numbers are written into
// them, and names stay offsets from the image's start. The run-time parts that would need a pointer
// (subscriber lists, the module list) live in the registry, and a record's first word holds the index of
// its subscriber list.
#include "audio/lib/voks.h"

#include <cstring>
#include <mutex>
#include <new>

#include "audio/lib/le.h"

using snd::rd16;
using snd::rd32;

namespace {

// Writes byte by byte, lowest byte first, so a field in an image gets the same byte order on any
// host and need not be aligned.
void wr16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr uint32_t kHeader = 0x28;
// Table numbers in the order the tables lie in an image. publicKind and tableOf convert by adding
// or subtracting VOKS_KIND_FUNCTION, so the three public kinds must stay consecutive and in this
// order.
constexpr int kFunction = 0, kEvent = 1, kVariable = 2;
// The public kind of a table, and the masks of kinds an operation takes.
uint8_t publicKind(int kind) { return uint8_t(VOKS_KIND_FUNCTION + kind); }
constexpr unsigned kTakesFunction = 1u << VOKS_KIND_FUNCTION, kTakesEvent = 1u << VOKS_KIND_EVENT,
                   kTakesVariable = 1u << VOKS_KIND_VARIABLE;

// Bookkeeping for one registered image. The record is allocated through the adapter, while the
// image stays the caller's memory and is never freed here. Slots firstSlot to firstSlot + items -
// 1 belong to this module.
struct Module {
  uint8_t* image;
  uint32_t bytes;
  uint32_t firstSlot;  // subscriber-list slots of its items, in table order
  uint32_t items;
  Module* next;
  Module* prev;
};

// Forwards to the host with a zeroed hint in place of the caller's, which is why the rest of the
// code can pass a null hint. Release only counts and never destroys: the object lives in host
// memory from VOKS_init until VOKS_shutdown.
class Adapter : public AllocatorInterface {
 public:
  explicit Adapter(AllocatorInterface* host) : host_(host) {}
  void* Alloc(uint32_t size, const AllocHint*) override {
    AllocHint hint{0, 0, nullptr};
    return host_->Alloc(size, &hint);
  }
  void Free(void* p, int) override { host_->Free(p, 0); }
  int AddRef() override { return ++refs_; }
  int Release() override { return --refs_; }

 private:
  AllocatorInterface* host_;
  int refs_ = 0;
};

// Recursive because the locking entry points hold it while subscribers run, and a subscriber may
// call back into them on the same thread.
std::recursive_mutex g_mutex;
AllocatorInterface* g_host = nullptr;
Adapter* g_adapter = nullptr;
bool g_initialised = false;
// Neither init nor shutdown resets this, so modules registered after a restart carry on with new
// numbers instead of repeating the earlier ones at once.
uint16_t g_sequence = 0;
Module* g_modules = nullptr;
// Subscriber-list heads; slot 0 is never used.
VOKS_SUBSCRIBER** g_heads = nullptr;
// Entries in g_heads, counting the unused slot 0; it is 0 until the first module is registered.
uint32_t g_headCount = 0;

uint16_t nextSequence() {
  ++g_sequence;
  // Keeps the number in 1 to 0x7FFF: after 0x7FFF the increment gives 0x8000, negative as int16_t,
  // and it restarts at 1. The number is the upper half of a stamp, so a live stamp is never
  // negative as int32_t and cannot be confused with the negative words validate returns as errors.
  if (int16_t(g_sequence) < 0) g_sequence = 1;
  return g_sequence;
}

// Functions and events are laid out as slot, name offset, stamp. A variable has its 4-byte value
// at offset 4, which moves the name and the stamp four bytes further on.
uint32_t recordSize(int kind) { return kind == kVariable ? 16 : 12; }
uint32_t stampOffset(int kind) { return kind == kVariable ? 0x0C : 0x08; }
uint32_t nameOffset(int kind) { return kind == kVariable ? 0x08 : 0x04; }

// The item id is the low half and the sequence number the high half: id 5 registered with sequence
// 3 reads as 0x00030005.
uint32_t stamp(const uint8_t* record, int kind) { return rd32(record + stampOffset(kind)); }

// Returns a reference so that push and unlink can change the head in place. It points into
// g_heads, which takeSlots replaces, so it must not be kept across a registration. A slot outside
// the table yields an empty list, cleared again on each such call.
VOKS_SUBSCRIBER*& head(const uint8_t* record) {
  static VOKS_SUBSCRIBER* none = nullptr;
  uint32_t slot = rd32(record);
  if (slot == 0 || slot >= g_headCount) {
    none = nullptr;
    return none;
  }
  return g_heads[slot];
}

bool onList(const VOKS_SUBSCRIBER* list, const VOKS_SUBSCRIBER* node) {
  for (; list; list = list->next)
    if (list == node) return true;
  return false;
}

// Lists are short (a few subscribers per item or instance), so each link and unlink checks membership:
// a node pushed twice would point at itself and a node unlinked from a list it is not on would cut
// another list apart, and both would make the next walk run for ever or through freed memory.
int push(VOKS_SUBSCRIBER*& list, VOKS_SUBSCRIBER* node) {
  // Refusing a duplicate before touching any link leaves the list and the node unchanged. New
  // nodes go to the front, so the latest subscriber is called first.
  if (onList(list, node)) return VOKS_ERR_LINKED;
  node->prev = nullptr;
  node->next = list;
  if (list) list->prev = node;
  list = node;
  return 0;
}

// Unlinks a node, leaving its own links as they were.
int unlink(VOKS_SUBSCRIBER*& list, VOKS_SUBSCRIBER* node) {
  if (!onList(list, node)) return VOKS_ERR_LINKED;
  // The first node has no prev, so removing it moves the head instead.
  if (node->prev) node->prev->next = node->next;
  else list = node->next;
  if (node->next) node->next->prev = node->prev;
  return 0;
}

int tableOf(uint8_t publicKind) { return publicKind - VOKS_KIND_FUNCTION; }

// A handle of another kind than the operation takes is refused and left as it is: it is still a good
// handle of its own kind. Only a stamp that changed makes it stale.
int validate(VOKS_HANDLE* h, unsigned takes) {
  if (!h) return VOKS_ERR_NULL;
  // A negative word is returned before the record is looked at, so an error stored in a handle
  // keeps being reported even though its record was cleared.
  if (h->word < 0) return h->word;
  if (!h->record) return VOKS_ERR_NULL;
  // The range test comes before the shift, so a garbage kind is rejected without shifting by an
  // arbitrary amount.
  if (h->kind < VOKS_KIND_FUNCTION || h->kind > VOKS_KIND_VARIABLE || !(takes & (1u << h->kind)))
    return VOKS_ERR_KIND;
  // Reads the stamp from the image itself, so the image memory must stay readable for as long as
  // handles into it are used, even after it is unregistered.
  if (uint32_t(h->word) != stamp(h->record, tableOf(h->kind))) {
    h->record = nullptr;
    h->word = VOKS_ERR_STALE;
    return VOKS_ERR_STALE;
  }
  return 0;
}

// The tables follow the header back to back: functions, events, variables. With 2 functions and 1
// event, functions start at 0x28, events at 0x28 + 24 = 0x40 and variables at 0x40 + 12 = 0x4C.
uint8_t* table(const Module* m, int kind, uint16_t* count) {
  uint16_t nf = rd16(m->image + 0x0A), ne = rd16(m->image + 0x0C), nv = rd16(m->image + 0x0E);
  uint8_t* t = m->image + kHeader;
  if (kind == kFunction) {
    *count = nf;
    return t;
  }
  t += 12u * nf;
  if (kind == kEvent) {
    *count = ne;
    return t;
  }
  *count = nv;
  return t + 12u * ne;
}

int find(VOKS_HANDLE* h, const VOKS_DESC* d, int kind) {
  if (!h || !d || !d->name) return VOKS_ERR_NOTFOUND;
  // The first pass looks only in modules whose id matches the description; the second accepts any
  // module, so an item that has moved to another module is still found. Within a pass the most
  // recently registered module wins. Both the item id and the name must match, and a failed search
  // leaves the handle untouched.
  for (int pass = 0; pass < 2; ++pass) {
    for (Module* m = g_modules; m; m = m->next) {
      if (pass == 0 && rd16(m->image + 0x10) != d->module) continue;
      uint16_t count;
      uint8_t* t = table(m, kind, &count);
      for (uint16_t i = 0; i < count; ++i) {
        uint8_t* r = t + i * recordSize(kind);
        if (rd16(r + stampOffset(kind)) != d->item) continue;
        const char* name = reinterpret_cast<const char*>(m->image + rd32(r + nameOffset(kind)));
        if (std::strcmp(name, d->name) != 0) continue;
        h->record = r;
        // Remembers the stamp as it is now; validate compares it with the record on each later
        // use.
        h->word = int32_t(stamp(r, kind));
        h->kind = publicKind(kind);
        return 0;
      }
    }
  }
  return VOKS_ERR_NOTFOUND;
}

// The instance may be freed here, so callers must not touch it afterwards.
void dropReference(VOKS_INSTANCE* instance) {
  if (--instance->refcount == 0 && g_adapter) g_adapter->Free(instance, 0);
}

// Slots for a module's items, growing the table through the adapter.
bool takeSlots(uint32_t count, uint32_t* first) {
  // The extra entry on first use is the reserved slot 0. A first module with 5 items makes 6
  // entries and gets slots 1 to 5; a second with 3 items makes 9 and gets 6 to 8.
  uint32_t need = g_headCount == 0 ? 1 + count : g_headCount + count;
  // Reuse a run of free slots at the end is not attempted: modules are few and registered once.
  VOKS_SUBSCRIBER** grown = static_cast<VOKS_SUBSCRIBER**>(g_adapter->Alloc(need * sizeof(VOKS_SUBSCRIBER*), nullptr));
  if (!grown) return false;
  // Heads can be moved by a plain copy because nodes never point back at them: the first node's
  // prev is null. The old table is freed only after the copy, and a failed allocation leaves it in
  // use.
  if (g_heads) std::memcpy(grown, g_heads, g_headCount * sizeof(VOKS_SUBSCRIBER*));
  for (uint32_t i = g_headCount; i < need; ++i) grown[i] = nullptr;
  if (g_heads) g_adapter->Free(g_heads, 0);
  *first = g_headCount == 0 ? 1 : g_headCount;
  g_heads = grown;
  g_headCount = need;
  return true;
}

struct Locked {
  Locked() { g_mutex.lock(); }
  ~Locked() { g_mutex.unlock(); }
};

}  // namespace

int VOKS_sethost(AllocatorInterface* host) {
  // Memory already taken from the current host has to go back to that same host, so it cannot be
  // swapped while the registry is running.
  if (g_initialised) return VOKS_ERR_INITIALISED;
  g_host = host;
  return 0;
}

int VOKS_init() {
  if (!g_host) return VOKS_ERR_ALLOC;
  // The adapter does not exist yet, so its own memory comes straight from the host with an
  // explicit hint.
  AllocHint hint{0, 0, nullptr};
  void* p = g_host->Alloc(sizeof(Adapter), &hint);
  if (!p) return VOKS_ERR_ALLOC;
  g_adapter = new (p) Adapter(g_host);
  g_modules = nullptr;
  g_initialised = true;
  return 0;
}

int VOKS_shutdown() {
  if (g_adapter) {
    // The slot table goes back through the adapter, so it must be freed before the adapter is
    // destroyed. The adapter was built by placement new, hence the explicit destructor call and
    // the separate free. g_host is kept, so VOKS_init can follow without another VOKS_sethost.
    if (g_heads) g_adapter->Free(g_heads, 0);
    g_adapter->~Adapter();
    g_host->Free(g_adapter, 0);
  }
  g_heads = nullptr;
  g_headCount = 0;
  g_adapter = nullptr;
  g_modules = nullptr;
  g_initialised = false;
  return 0;
}

// Checks and allocations all come before the first write to the image, so a refused registration
// leaves the image as it was.
int VOKS_registermodule(void* image, uint32_t bytes) {
  if (!g_initialised || !image) return VOKS_ERR_NULL;
  uint8_t* base = static_cast<uint8_t*>(image);
  if (bytes < kHeader) return VOKS_ERR_BADIMAGE;
  uint32_t nf = rd16(base + 0x0A), ne = rd16(base + 0x0C), nv = rd16(base + 0x0E);
  uint64_t end = kHeader + 12ull * nf + 12ull * ne + 16ull * nv;
  if (end > bytes) return VOKS_ERR_BADIMAGE;
  // A temporary module without slots, enough for table() to walk the image before anything is
  // allocated.
  Module probe{base, bytes, 0, nf + ne + nv, nullptr, nullptr};
  // Every name must be a NUL-terminated text inside the image.
  for (int kind = kFunction; kind <= kVariable; ++kind) {
    uint16_t count;
    uint8_t* t = table(&probe, kind, &count);
    for (uint16_t i = 0; i < count; ++i) {
      uint32_t off = rd32(t + i * recordSize(kind) + nameOffset(kind));
      // Testing off against bytes first keeps bytes - off from wrapping. find relies on this check
      // when it runs strcmp on names without a length.
      if (off >= bytes || !std::memchr(base + off, 0, bytes - off)) return VOKS_ERR_BADIMAGE;
    }
  }
  // The same address registered twice would give its records new slots and stamps, cutting off the
  // existing subscribers and handles.
  for (Module* m = g_modules; m; m = m->next)
    if (m->image == base) return VOKS_ERR_BADIMAGE;
  Module* m = static_cast<Module*>(g_adapter->Alloc(sizeof(Module), nullptr));
  if (!m) return VOKS_ERR_ALLOC;
  *m = probe;
  if (!takeSlots(m->items, &m->firstSlot)) {
    g_adapter->Free(m, 0);
    return VOKS_ERR_ALLOC;
  }
  // Stores the table positions as offsets from the image's start, the same ones table() computes
  // from the counts.
  wr32(base + 0x14, kHeader);
  wr32(base + 0x18, kHeader + 12 * nf);
  wr32(base + 0x1C, kHeader + 12 * (nf + ne));
  wr32(base + 0x20, 0);
  wr32(base + 0x24, 0);
  uint32_t slot = m->firstSlot;
  for (int kind = kFunction; kind <= kVariable; ++kind) {
    uint16_t count;
    uint8_t* t = table(m, kind, &count);
    for (uint16_t i = 0; i < count; ++i) {
      uint8_t* r = t + i * recordSize(kind);
      // Slots are handed out in table order, functions first, matching the firstSlot range that
      // unregistering clears.
      wr32(r, slot);
      g_heads[slot++] = nullptr;
      // Only the upper half of the stamp is written; the item id in the lower half must survive
      // because find matches on it.
      wr16(r + stampOffset(kind) + 2, nextSequence());
    }
  }
  m->prev = nullptr;
  m->next = g_modules;
  if (g_modules) g_modules->prev = m;
  g_modules = m;
  return 0;
}

// Subscriber nodes are not touched or freed; they belong to whoever subscribed them.
int VOKS_unregistermodule(void* image) {
  Module* m = g_modules;
  while (m && m->image != image) m = m->next;
  if (!m) return VOKS_ERR_NOTFOUND;
  for (int kind = kFunction; kind <= kVariable; ++kind) {
    uint16_t count;
    uint8_t* t = table(m, kind, &count);
    // No handle taken by find holds a negative word, so all ones matches none of them and the next
    // use reports the handle as stale. The item id is overwritten too, so the image needs its
    // original contents back before it can be registered and searched again.
    for (uint16_t i = 0; i < count; ++i) wr32(t + i * recordSize(kind) + stampOffset(kind), 0xFFFFFFFFu);
  }
  // The slots are emptied but not given back, since records of other modules hold fixed indexes
  // into the table.
  for (uint32_t i = 0; i < m->items; ++i) g_heads[m->firstSlot + i] = nullptr;
  if (m->prev) m->prev->next = m->next;
  else g_modules = m->next;
  if (m->next) m->next->prev = m->prev;
  g_adapter->Free(m, 0);
  return 0;
}

// Lets a caller group several calls into one step. The _unlocked functions rely on the caller
// holding this lock; the locking forms may also be called inside it, because the mutex is
// recursive.
int VOKS_lock() {
  g_mutex.lock();
  return 0;
}

int VOKS_unlock() {
  g_mutex.unlock();
  return 0;
}

int VOKS_findfunction_unlocked(VOKS_HANDLE* h, const VOKS_DESC* d) { return find(h, d, kFunction); }
int VOKS_findevent_unlocked(VOKS_HANDLE* h, const VOKS_DESC* d) { return find(h, d, kEvent); }
int VOKS_findvariable_unlocked(VOKS_HANDLE* h, const VOKS_DESC* d) { return find(h, d, kVariable); }

int VOKS_callfunction_unlocked(VOKS_HANDLE* h, void* args) {
  int v = validate(h, kTakesFunction);
  if (v) return v;
  VOKS_SUBSCRIBER* n = head(h->record);
  // A call that nobody receives is an error, unlike an event, which can be posted without
  // subscribers.
  if (!n) return VOKS_ERR_NOSUBSCRIBER;
  while (n) {
    // Read before the callback, so a subscriber may unlink its own node and reuse it.
    VOKS_SUBSCRIBER* next = n->next;
    n->function(args, n->user);
    n = next;
  }
  return 0;
}

// Creates an instance whose first reference belongs to the poster. With out set, the poster gets
// it and gives it back through VOKS_releaseinstance; otherwise it is dropped at the end, and the
// instance lives on only if a listener still holds a reference.
int VOKS_postevent_unlocked(VOKS_HANDLE* h, void* args, VOKS_INSTANCE** out) {
  if (out) *out = nullptr;
  int v = validate(h, kTakesEvent);
  if (v) return v;
  VOKS_INSTANCE* inst = g_adapter ? static_cast<VOKS_INSTANCE*>(g_adapter->Alloc(sizeof(VOKS_INSTANCE), nullptr)) : nullptr;
  if (!inst) return VOKS_ERR_ALLOC;
  inst->event = h->record;
  inst->refcount = 1;
  inst->updates = nullptr;
  inst->releases = nullptr;
  for (VOKS_SUBSCRIBER* n = head(h->record); n;) {
    VOKS_SUBSCRIBER* next = n->next;
    n->event(inst, args, n->user);
    n = next;
  }
  // Event subscribers may have added update listeners to the new instance; these get the posting
  // arguments as their first update. The poster's reference keeps the instance alive during both
  // walks.
  for (VOKS_SUBSCRIBER* n = inst->updates; n;) {
    VOKS_SUBSCRIBER* next = n->next;
    n->update(args, n->user);
    n = next;
  }
  if (out) *out = inst;
  else dropReference(inst);  // nobody to hold the poster's reference
  return 0;
}

int VOKS_setvariable_unlocked(VOKS_HANDLE* h, const int32_t* value) {
  int v = validate(h, kTakesVariable);
  if (v) return v;
  if (!value) return VOKS_ERR_NULL;
  int32_t* stored = reinterpret_cast<int32_t*>(h->record + 4);
  int32_t current;
  std::memcpy(&current, stored, 4);
  // Setting the value a variable already has notifies nobody.
  if (current == *value) return 0;
  // Stored before the walk, so subscribers see the new value. They receive a pointer into the
  // image, so if one of them sets the variable again, those later in this walk read the newer
  // value.
  std::memcpy(stored, value, 4);
  for (VOKS_SUBSCRIBER* n = head(h->record); n;) {
    VOKS_SUBSCRIBER* next = n->next;
    n->variable(stored, n->user);
    n = next;
  }
  return 0;
}

int VOKS_subscribe_unlocked(VOKS_HANDLE* h, VOKS_SUBSCRIBER* node) {
  // Variables are refused here because their subscribers must also be told the current value,
  // which VOKS_subscribevariable_unlocked does.
  int v = validate(h, kTakesFunction | kTakesEvent);
  if (v) return v;
  if (!node) return VOKS_ERR_NULL;
  return push(head(h->record), node);
}

int VOKS_unsubscribe(VOKS_HANDLE* h, VOKS_SUBSCRIBER* node) {
  int v = validate(h, kTakesFunction | kTakesEvent);
  if (v) return v;
  if (!node) return VOKS_ERR_NULL;
  return unlink(head(h->record), node);
}

int VOKS_subscribevariable_unlocked(VOKS_HANDLE* h, VOKS_SUBSCRIBER* node) {
  int v = validate(h, kTakesVariable);
  if (v) return v;
  if (!node) return VOKS_ERR_NULL;
  if (int r = push(head(h->record), node)) return r;
  // Reports the current value at once, so a subscriber need not wait for the next change. A node
  // that is already linked returns above without a callback.
  node->variable(reinterpret_cast<int32_t*>(h->record + 4), node->user);
  return 0;
}

int VOKS_unsubscribevariable_unlocked(VOKS_HANDLE* h, VOKS_SUBSCRIBER* node) {
  int v = validate(h, kTakesVariable);
  if (v) return v;
  if (!node) return VOKS_ERR_NULL;
  return unlink(head(h->record), node);
}

// Tells the release listeners, then drops the poster's reference. With one listener the count is
// 2: if it removes itself in its callback the count falls to 1, and the drop below frees the
// instance. A listener that stays on the list keeps the instance alive.
int VOKS_releaseinstance_unlocked(VOKS_INSTANCE* inst) {
  if (!inst) return VOKS_ERR_NULL;
  for (VOKS_SUBSCRIBER* n = inst->releases; n;) {
    VOKS_SUBSCRIBER* next = n->next;  // a listener may unlink itself
    n->release(inst, n->user);
    n = next;
  }
  dropReference(inst);
  return 0;
}

int VOKS_updateinstance(VOKS_INSTANCE* inst, void* params) {
  if (!inst) return VOKS_ERR_NULL;
  // The instance is read only once, for the head of the list. If the last reference goes when a
  // listener removes itself, the walk goes on from the saved next and not from the freed instance.
  for (VOKS_SUBSCRIBER* n = inst->updates; n;) {
    VOKS_SUBSCRIBER* next = n->next;
    n->update(params, n->user);
    n = next;
  }
  return 0;
}

int VOKS_instancerefcount(VOKS_INSTANCE* inst, int* out) {
  if (!inst || !out) return VOKS_ERR_NULL;
  *out = inst->refcount;
  return 0;
}

// A listener holds one reference while it is on the list, so only a node that was linked drops one.
int VOKS_addupdatelistener(VOKS_INSTANCE* inst, VOKS_SUBSCRIBER* node) {
  if (!inst || !node) return VOKS_ERR_NULL;
  if (int r = push(inst->updates, node)) return r;
  ++inst->refcount;
  return 0;
}

int VOKS_removeupdatelistener(VOKS_INSTANCE* inst, VOKS_SUBSCRIBER* node) {
  if (!inst || !node) return VOKS_ERR_NULL;
  if (int r = unlink(inst->updates, node)) return r;
  // This may have been the last reference, so the caller must not use the instance afterwards
  // unless it holds another one.
  dropReference(inst);
  return 0;
}

int VOKS_addreleaselistener(VOKS_INSTANCE* inst, VOKS_SUBSCRIBER* node) {
  if (!inst || !node) return VOKS_ERR_NULL;
  if (int r = push(inst->releases, node)) return r;
  ++inst->refcount;
  return 0;
}

int VOKS_removereleaselistener(VOKS_INSTANCE* inst, VOKS_SUBSCRIBER* node) {
  if (!inst || !node) return VOKS_ERR_NULL;
  if (int r = unlink(inst->releases, node)) return r;
  dropReference(inst);
  return 0;
}

// The locking forms hold the mutex for the whole call, callbacks included, so other threads wait
// until every subscriber has returned.
int VOKS_findfunction(VOKS_HANDLE* h, const VOKS_DESC* d) { Locked l; return VOKS_findfunction_unlocked(h, d); }
int VOKS_findevent(VOKS_HANDLE* h, const VOKS_DESC* d) { Locked l; return VOKS_findevent_unlocked(h, d); }
int VOKS_findvariable(VOKS_HANDLE* h, const VOKS_DESC* d) { Locked l; return VOKS_findvariable_unlocked(h, d); }
int VOKS_callfunction(VOKS_HANDLE* h, void* a) { Locked l; return VOKS_callfunction_unlocked(h, a); }
int VOKS_postevent(VOKS_HANDLE* h, void* a, VOKS_INSTANCE** o) { Locked l; return VOKS_postevent_unlocked(h, a, o); }
int VOKS_setvariable(VOKS_HANDLE* h, const int32_t* v) { Locked l; return VOKS_setvariable_unlocked(h, v); }
int VOKS_subscribe(VOKS_HANDLE* h, VOKS_SUBSCRIBER* n) { Locked l; return VOKS_subscribe_unlocked(h, n); }
int VOKS_subscribevariable(VOKS_HANDLE* h, VOKS_SUBSCRIBER* n) { Locked l; return VOKS_subscribevariable_unlocked(h, n); }
int VOKS_unsubscribevariable(VOKS_HANDLE* h, VOKS_SUBSCRIBER* n) { Locked l; return VOKS_unsubscribevariable_unlocked(h, n); }
int VOKS_releaseinstance(VOKS_INSTANCE* i) { Locked l; return VOKS_releaseinstance_unlocked(i); }

// Memory comes from the host through the adapter, so this gives null before VOKS_init and after
// VOKS_shutdown.
void* VOKS_alloc(uint32_t size) {
  Locked l;
  return g_adapter ? g_adapter->Alloc(size, nullptr) : nullptr;
}

void VOKS_free(void* p) {
  Locked l;
  if (g_adapter && p) g_adapter->Free(p, 0);
}
