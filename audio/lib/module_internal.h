// The run-time records of loaded modules and live patch instances. Not for callers outside audio/lib.
#pragma once

#include <cstdint>

#include "audio/lib/patch.h"
#include "audio/lib/snd.h"
#include "audio/lib/voks.h"

namespace snd {

struct PatchDef {
  Module* module;
  uint32_t number;
  uint32_t offset;           // of the definition in the module
  VOKS_HANDLE* trigger;      // null when its binding did not resolve to an event
  VOKS_SUBSCRIBER subscriber;
  VOKS_HANDLE subscribedVia;  // the handle the subscriber is linked under (see subscription_add)
  uint16_t live;
  Instance* instances;
};

struct Module {
  int32_t key;
  uint8_t* base;
  uint32_t resident;
  int32_t slots[2];
  char* name;
  uint32_t tag;
  VOKS_HANDLE* handles;
  uint32_t handleCount;
  PatchDef* defs;
  uint32_t defCount;
  Module* next;
};

// One live instance: its links, its subscriptions and its working area (after the record).
struct Instance {
  Instance* next;
  Instance* prev;
  Instance* tickNext;
  Instance* tickPrev;
  PatchDef* def;
  VOKS_INSTANCE* trigger;
  uint8_t* area;
  uint32_t size;
  uint32_t born;  // the patch tick it was created in
  bool ended;
  bool running;
  VOKS_SUBSCRIBER releaseWatch;
  VOKS_SUBSCRIBER params;
  VOKS_SUBSCRIBER* variables;  // one per variable binding
  VOKS_SUBSCRIBER* events;     // one per event binding
  VOKS_HANDLE* variableVia;    // the handles they are linked under, one per binding
  VOKS_HANDLE* eventVia;
  uint32_t paramsAt;
  VOKS_INSTANCE** held;        // one per posted-event slot
  // Where the trigger's parameters and each bound event's arguments are copied: the record in the
  // working area and the words it had when the instance was made. A program may rewrite the count
  // in its area; the copy never goes past what was checked.
  struct CopyTarget {
    uint8_t* record;
    uint32_t words;
  };
  CopyTarget paramsTarget;
  CopyTarget* eventTargets;    // one per event binding
};

// Registry subscriptions of a module's nodes. The module's handles are shared by every place that
// names them, and any use can change one (a stale answer resets it), so a node is linked under a
// private copy of the handle, `via`, and unlinked through that copy: it always leaves the list it is
// on. Subscribes only when the handle is of `kind` (the kind the node's callback is written for);
// false, with `via` left unresolved, otherwise.
bool subscription_add(const VOKS_HANDLE* shared, uint8_t kind, VOKS_HANDLE& via, VOKS_SUBSCRIBER& node);
void subscription_end(VOKS_HANDLE& via, VOKS_SUBSCRIBER& node);

Module* module_first();
// Whether the subscription records at the start of a working area (release watch, variables,
// parameter block, events, each event's and the block's copy count read from the area) fit inside it.
bool module_bindingsfit(const uint8_t* def, const uint8_t* area, uint32_t areaSize);
// The resolved handle a place in a module (or a working area) names; null when none.
VOKS_HANDLE* module_handle(Module* m, const uint8_t* place, const uint8_t* limit);
bool module_tickinstalled();
void module_forget();

void patch_create(VOKS_INSTANCE* trigger, void* args, uintptr_t user);
// Ends an instance: unlinks and unsubscribes it, stops its players, releases held events; frees it now
// unless its program is running (then at the end of the run).
void patch_end(Instance& inst);
void patch_stopall();


}  // namespace snd
