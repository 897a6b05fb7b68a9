// The audio interface registry: module images publish named functions, events and variables; clients
// resolve a static descriptor once into a handle and then call, post and set through it, and the sound
// and speech libraries subscribe to the items and do the work in their callbacks. A handle carries the
// item's stamp, so a handle whose module went away is caught by one comparison.
//
// One recursive mutex guards the registry; the sound library takes the same one as its lock, so the
// game's audio calls and the mixer thread exclude each other. The *_unlocked forms are for code that
// already holds it.
#pragma once

#include <cstdint>

enum : int {
  VOKS_OK = 0,
  VOKS_ERR_ALLOC = -1,
  VOKS_ERR_BADIMAGE = -2,  // a module image whose tables or names do not fit inside it
  VOKS_ERR_STALE = -3,
  VOKS_ERR_NOSUBSCRIBER = -4,
  VOKS_ERR_NOTFOUND = -5,
  VOKS_ERR_NULL = -6,
  VOKS_ERR_INITIALISED = -7,
  VOKS_ERR_KIND = -8,    // the handle names an item of another kind; the handle stays as it was
  VOKS_ERR_LINKED = -9,  // subscribing a node already on the list, or unsubscribing one that is not
};

// What a resolved handle names: set by the find that resolved it. A function's callbacks take two
// arguments and an event's three, so a handle is only ever used as the kind it was found as.
enum : uint8_t {
  VOKS_KIND_NONE = 0,
  VOKS_KIND_FUNCTION = 1,
  VOKS_KIND_EVENT = 2,
  VOKS_KIND_VARIABLE = 3,
};

struct AllocHint {
  int kind;  // 1: value is a name text; 4: value is heap flags
  uintptr_t value;
  AllocHint* next;
};

// The host's allocator; the slot order of its operations is fixed.
class AllocatorInterface {
 public:
  virtual void* Alloc(uint32_t size, const AllocHint* hints) = 0;
  virtual void Free(void* pointer, int flags) = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual ~AllocatorInterface() = default;
};

struct VOKS_INSTANCE;

typedef void (*VOKS_FUNCTIONCB)(void* args, uintptr_t user);
typedef void (*VOKS_EVENTCB)(VOKS_INSTANCE* instance, void* args, uintptr_t user);
typedef void (*VOKS_VARIABLECB)(int32_t* value, uintptr_t user);
typedef void (*VOKS_UPDATECB)(void* params, uintptr_t user);
typedef void (*VOKS_RELEASECB)(VOKS_INSTANCE* instance, uintptr_t user);

// A subscriber node, owned by the subscriber; the registry only links it.
struct VOKS_SUBSCRIBER {
  VOKS_SUBSCRIBER* next;
  VOKS_SUBSCRIBER* prev;
  union {
    VOKS_FUNCTIONCB function;
    VOKS_EVENTCB event;
    VOKS_VARIABLECB variable;
    VOKS_UPDATECB update;
    VOKS_RELEASECB release;
  };
  uintptr_t user;
};

struct VOKS_INSTANCE {
  const uint8_t* event;  // the event's record
  int32_t refcount;
  VOKS_SUBSCRIBER* updates;
  VOKS_SUBSCRIBER* releases;
};

struct VOKS_DESC {
  const char* name;
  uint16_t module;
  uint16_t item;
};

struct VOKS_HANDLE {
  uint8_t* record = nullptr;     // the item's record in its module image
  int32_t word = -3;             // the stamp at resolution, or a negative code
  uint8_t kind = VOKS_KIND_NONE;  // VOKS_KIND_*, set with the record
};

// Life cycle and modules (no lock: the caller runs them while nothing else uses the registry).
int VOKS_sethost(AllocatorInterface* host);
int VOKS_init();
int VOKS_shutdown();
// Registers a module image in place; it must stay allocated and unmoved until unregistered. The
// registry checks the image's tables and names against `bytes` before it writes anything.
int VOKS_registermodule(void* image, uint32_t bytes);
int VOKS_unregistermodule(void* image);
int VOKS_lock();
int VOKS_unlock();

int VOKS_findfunction(VOKS_HANDLE* handle, const VOKS_DESC* desc);
int VOKS_findevent(VOKS_HANDLE* handle, const VOKS_DESC* desc);
int VOKS_findvariable(VOKS_HANDLE* handle, const VOKS_DESC* desc);
int VOKS_callfunction(VOKS_HANDLE* handle, void* args);
int VOKS_postevent(VOKS_HANDLE* handle, void* args, VOKS_INSTANCE** out);
int VOKS_setvariable(VOKS_HANDLE* handle, const int32_t* value);
// Takes a function or an event handle; the node's callback must be of the handle's kind (`kind`).
int VOKS_subscribe(VOKS_HANDLE* handle, VOKS_SUBSCRIBER* node);
int VOKS_subscribevariable(VOKS_HANDLE* handle, VOKS_SUBSCRIBER* node);
int VOKS_unsubscribevariable(VOKS_HANDLE* handle, VOKS_SUBSCRIBER* node);
int VOKS_releaseinstance(VOKS_INSTANCE* instance);
void* VOKS_alloc(uint32_t size);
void VOKS_free(void* pointer);

int VOKS_findfunction_unlocked(VOKS_HANDLE* handle, const VOKS_DESC* desc);
int VOKS_findevent_unlocked(VOKS_HANDLE* handle, const VOKS_DESC* desc);
int VOKS_findvariable_unlocked(VOKS_HANDLE* handle, const VOKS_DESC* desc);
int VOKS_callfunction_unlocked(VOKS_HANDLE* handle, void* args);
int VOKS_postevent_unlocked(VOKS_HANDLE* handle, void* args, VOKS_INSTANCE** out);
int VOKS_subscribe_unlocked(VOKS_HANDLE* handle, VOKS_SUBSCRIBER* node);
int VOKS_setvariable_unlocked(VOKS_HANDLE* handle, const int32_t* value);
int VOKS_subscribevariable_unlocked(VOKS_HANDLE* handle, VOKS_SUBSCRIBER* node);
int VOKS_unsubscribevariable_unlocked(VOKS_HANDLE* handle, VOKS_SUBSCRIBER* node);
int VOKS_releaseinstance_unlocked(VOKS_INSTANCE* instance);
// A stale answer (VOKS_ERR_STALE) means the item's module was unregistered: its subscriber lists went
// with it, so the node is no longer reachable from the registry and may be freed.
int VOKS_unsubscribe(VOKS_HANDLE* handle, VOKS_SUBSCRIBER* node);
int VOKS_updateinstance(VOKS_INSTANCE* instance, void* params);
int VOKS_instancerefcount(VOKS_INSTANCE* instance, int* out);
int VOKS_addupdatelistener(VOKS_INSTANCE* instance, VOKS_SUBSCRIBER* node);
int VOKS_removeupdatelistener(VOKS_INSTANCE* instance, VOKS_SUBSCRIBER* node);
int VOKS_addreleaselistener(VOKS_INSTANCE* instance, VOKS_SUBSCRIBER* node);
int VOKS_removereleaselistener(VOKS_INSTANCE* instance, VOKS_SUBSCRIBER* node);
