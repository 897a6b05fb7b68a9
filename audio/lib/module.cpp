// Sound modules: loading with placement, fix-ups and registry bindings, the patch definitions'
// subscriptions, and unloading. The whole image is checked before anything is registered or written.
#include <cstring>

#include "audio/lib/le.h"
#include "audio/lib/module_internal.h"
#include "audio/lib/snd_internal.h"

namespace snd {

namespace {


constexpr uint32_t kHeaderBytes = 0x58;

Module* g_modules = nullptr;
int32_t g_nextKey = 0;
bool g_tickInstalled = false;

bool fits(uint64_t off, uint64_t need, uint64_t size) { return off <= size && need <= size - off; }

uint32_t defSize(const uint8_t* d) { return 0x3C + 4u * (uint32_t(d[0x24]) + d[0x27]); }

}  // namespace

bool module_bindingsfit(const uint8_t* d, const uint8_t* tmpl, uint32_t instanceSize) {
  uint64_t at = 0;
  if (d[0x25]) at += 20;
  at += 28ull * rd16(d + 0x20);
  if (d[0x26]) {
    if (!fits(at, 20, instanceSize)) return false;
    at += 20 + 4ull * tmpl[at + 16];
  }
  for (int i = 0; i < rd16(d + 0x22); ++i) {
    if (!fits(at, 28, instanceSize)) return false;
    at += 28 + 4ull * tmpl[at + 24];
  }
  return at <= instanceSize;
}

namespace {

// Checks the whole image: header, banks, tables, descriptors, definitions and their programs.
int checkImage(const uint8_t* img, uint32_t bytes) {
  if (!img || bytes < kHeaderBytes) return SND_ERR_HANDLE;
  uint32_t resident = rd32(img + 0x18);
  if (resident < kHeaderBytes || resident > bytes) return SND_ERR_HANDLE;
  for (int b = 0; b < 2; ++b) {
    uint32_t off = rd32(img + 0x20 + 8 * b), size = rd32(img + 0x24 + 8 * b);
    if (off && (!fits(off, size, bytes) || size < 20)) return SND_ERR_HANDLE;
  }
  // Fix-up and binding tables.
  uint32_t calls = rd32(img + 0x30), addrs = rd32(img + 0x34), binds = rd32(img + 0x38);
  if (calls) {
    if (!fits(calls, 4, bytes) || !fits(calls + 4ull, 4ull * rd32(img + calls), bytes)) return SND_ERR_HANDLE;
    for (uint32_t i = 0; i < rd32(img + calls); ++i) {
      uint32_t place = rd32(img + calls + 4 + 4 * i);
      if (!fits(place, 4, resident) || place < kHeaderBytes || rd32(img + place) >= MODULE_FUNCTIONS) return SND_ERR_HANDLE;
    }
  }
  if (addrs) {
    if (!fits(addrs, 4, bytes) || !fits(addrs + 4ull, 4ull * rd32(img + addrs), bytes)) return SND_ERR_HANDLE;
    for (uint32_t i = 0; i < rd32(img + addrs); ++i) {
      uint32_t place = rd32(img + addrs + 4 + 4 * i);
      if (!fits(place, 4, resident) || place < kHeaderBytes || rd32(img + place) >= resident) return SND_ERR_HANDLE;
    }
  }
  if (binds) {
    if (!fits(binds, 4, bytes) || !fits(binds + 4ull, 12ull * rd32(img + binds), bytes)) return SND_ERR_HANDLE;
    for (uint32_t i = 0; i < rd32(img + binds); ++i) {
      const uint8_t* e = img + binds + 4 + 12 * i;
      uint32_t place = rd32(e), desc = rd32(e + 4);
      if (!fits(place, 8, resident) || place < kHeaderBytes || !fits(desc, 5, bytes)) return SND_ERR_HANDLE;
      if (!std::memchr(img + desc + 4, 0, bytes - desc - 4)) return SND_ERR_HANDLE;
    }
  }
  // Patch definitions, each with its code and template inside the resident part.
  uint32_t at = rd32(img + 0x1C);
  uint16_t defs = rd16(img + 0x0A);
  for (int i = 0; i < defs; ++i) {
    if (!fits(at, 0x3C, resident) || !fits(at, defSize(img + at), resident)) return SND_ERR_HANDLE;
    const uint8_t* d = img + at;
    uint32_t entry = rd32(d + 0x28), tmpl = rd32(d + 0x2C), size = rd32(d + 0x30), header = rd32(d + 0x34);
    if (entry > tmpl || !fits(tmpl, size, resident) || (tmpl - entry) % 16 || entry < kHeaderBytes) return SND_ERR_HANDLE;
    if (!fits(header, 16, size)) return SND_ERR_HANDLE;
    if (!module_bindingsfit(d, img + tmpl, size)) return SND_ERR_HANDLE;
    for (int k = 0; k < d[0x24] + d[0x27]; ++k)
      if (!fits(rd32(d + 0x3C + 4 * k), PLAYER_PARAM0, size)) return SND_ERR_HANDLE;
    for (uint32_t pc = entry; pc < tmpl; pc += 16) {
      const uint8_t* ins = img + pc;
      uint32_t a = rd32(ins + 4), b = rd32(ins + 8), c = rd32(ins + 12);
      switch (ins[0]) {
        case 0: break;
        case 1:
          if (a >= MODULE_FUNCTIONS || b >= size || (c != 0xFFFFFFFFu && !fits(c, 4, size))) return SND_ERR_HANDLE;
          break;
        case 2:
          if (!fits(a, 4, size) || !fits(b, 4, size)) return SND_ERR_HANDLE;
          break;
        case 3:
          if (!fits(a, 4, size)) return SND_ERR_HANDLE;
          break;
        default: return SND_ERR_HANDLE;
      }
    }
    at += defSize(d);
  }
  // The loader writes into the image it checked: the header's key, slot and tag words, every call
  // fix-up, every binding place, and the module's key into each template's player slots. None of
  // that may change the fix-up and binding tables or a binding's name, which are read while those
  // writes go on (a count or an offset changed under the loop would point anywhere)...
  const uint32_t callCount = calls ? rd32(img + calls) : 0, bindCount = binds ? rd32(img + binds) : 0;
  // Every byte of those tables and names inside the resident part, where all the writes land, is
  // marked once (a name walk stops where an earlier name already marked the rest up to the shared
  // terminator); counts of marks per 64-byte block then answer each write place in constant time,
  // whatever the number of bindings.
  constexpr uint32_t kBlock = 64;
  const uint32_t blocks = resident / kBlock + 1;
  auto* marks = static_cast<uint8_t*>(SND_alloc(blocks * kBlock));
  auto* before = static_cast<uint32_t*>(SND_alloc((blocks + 1) * sizeof(uint32_t)));
  if (!marks || !before) {
    if (marks) SND_free(marks);
    if (before) SND_free(before);
    return SND_ERR_MEMORY;
  }
  std::memset(marks, 0, blocks * kBlock);
  constexpr uint8_t kTable = 1, kName = 2;
  auto mark = [&](uint64_t from, uint64_t n) {
    for (uint64_t i = from; i < from + n && i < resident; ++i) marks[i] |= kTable;
  };
  if (calls) mark(calls, 4ull + 4ull * callCount);
  if (binds) mark(binds, 4ull + 12ull * bindCount);
  for (uint32_t i = 0; i < bindCount; ++i) {
    const uint32_t desc = rd32(img + binds + 8 + 12 * i);
    mark(desc, 4);
    for (uint64_t at = desc + 4ull; at < resident && !(marks[at] & kName); ++at) {
      marks[at] |= kName;
      if (img[at] == 0) break;
    }
  }
  before[0] = 0;
  for (uint32_t k = 0; k < blocks; ++k) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kBlock; ++i) n += marks[k * kBlock + i] != 0;
    before[k + 1] = before[k] + n;
  }
  auto marksBefore = [&](uint64_t at) {  // marked bytes in [0, at), at ≤ resident
    const uint32_t k = static_cast<uint32_t>(at / kBlock);
    uint32_t n = before[k];
    for (uint64_t i = uint64_t(k) * kBlock; i < at; ++i) n += marks[i] != 0;
    return n;
  };
  auto inTables = [&](uint64_t place, uint64_t n) {
    const uint64_t from = place < resident ? place : resident, to = place + n < resident ? place + n : resident;
    return marksBefore(to) != marksBefore(from);
  };
  bool clash = inTables(0x3C, 0x50 - 0x3C);
  for (uint32_t i = 0; i < callCount && !clash; ++i) clash = inTables(rd32(img + calls + 4 + 4 * i), 4);
  for (uint32_t i = 0; i < bindCount && !clash; ++i) clash = inTables(rd32(img + binds + 4 + 12 * i), 8);
  for (uint32_t d = rd32(img + 0x1C); d < at && !clash; d += defSize(img + d))
    clash = inTables(rd32(img + d + 0x2C), rd32(img + d + 0x30));
  SND_free(marks);
  SND_free(before);
  if (clash) return SND_ERR_HANDLE;
  // ... nor a definition record read after it, or its offsets would point anywhere; the one write a
  // record takes is a binding into its trigger field.
  if (defs == 0) return 0;
  const uint32_t first = rd32(img + 0x1C), end = at;
  auto inDefinitions = [&](uint64_t place, uint64_t n) { return place < end && place + n > first; };
  if (first < kHeaderBytes) return SND_ERR_HANDLE;
  for (uint32_t i = 0; calls && i < rd32(img + calls); ++i)
    if (inDefinitions(rd32(img + calls + 4 + 4 * i), 4)) return SND_ERR_HANDLE;
  for (uint32_t d = first; d < end; d += defSize(img + d))
    if (inDefinitions(rd32(img + d + 0x2C), rd32(img + d + 0x30))) return SND_ERR_HANDLE;
  if (!binds) return 0;
  // The trigger fields, one mark per word of the definitions (every record is whole words long).
  const uint32_t words = (end - first) / 4;
  auto* trigger = static_cast<uint8_t*>(SND_alloc(words + 1));
  if (!trigger) return SND_ERR_MEMORY;
  std::memset(trigger, 0, words + 1);
  for (uint32_t d = first; d < end; d += defSize(img + d)) trigger[(d + 4 - first) / 4] = 1;
  int result = 0;
  for (uint32_t i = 0; i < rd32(img + binds) && result == 0; ++i) {
    uint32_t place = rd32(img + binds + 4 + 12 * i);
    if (inDefinitions(place, 8) && (place < first || (place - first) % 4 || !trigger[(place - first) / 4]))
      result = SND_ERR_HANDLE;
  }
  SND_free(trigger);
  return result;
}

// Only the slots this module registered: a stray value in an image without banks frees nothing.
void releaseBanks(Module* m) {
  for (int b = 0; b < 2; ++b)
    if (m->slots[b] >= 0) SND_releasesamplebank(m->slots[b]);
}

void unloadAll() {
  while (g_modules) SND_unloadbank(g_modules->key);
}

}  // namespace

bool subscription_add(const VOKS_HANDLE* shared, uint8_t kind, VOKS_HANDLE& via, VOKS_SUBSCRIBER& node) {
  via = VOKS_HANDLE{};
  if (!shared || shared->kind != kind) return false;
  VOKS_HANDLE copy = *shared;
  int r = kind == VOKS_KIND_VARIABLE ? VOKS_subscribevariable_unlocked(&copy, &node) : VOKS_subscribe_unlocked(&copy, &node);
  if (r != 0) return false;
  via = copy;
  return true;
}

void subscription_end(VOKS_HANDLE& via, VOKS_SUBSCRIBER& node) {
  if (via.kind == VOKS_KIND_NONE) return;  // never linked
  // 0: unlinked. VOKS_ERR_STALE: the registry module was unregistered, and its subscriber lists with
  // it, so nothing reaches the node any more. No other answer can come from the handle the node was
  // linked under, which nothing else uses.
  if (via.kind == VOKS_KIND_VARIABLE) VOKS_unsubscribevariable_unlocked(&via, &node);
  else VOKS_unsubscribe(&via, &node);
  via = VOKS_HANDLE{};
}

Module* module_first() { return g_modules; }

VOKS_HANDLE* module_handle(Module* m, const uint8_t* place, const uint8_t* limit) {
  if (!m || place + 4 > limit) return nullptr;
  uint32_t index = rd32(place);
  if (index == 0 || index > m->handleCount) return nullptr;
  return &m->handles[index - 1];
}

const uint8_t* module_data(const Instance& inst, uint32_t offset, uint32_t need) {
  const Module* m = inst.def->module;
  if (!fits(offset, need, m->resident)) return nullptr;
  return m->base + offset;
}

Module* instance_module(const Instance& inst) { return inst.def->module; }
int module_bankslot(const Module* m, int which) { return m->slots[which & 1]; }
const char* module_name(const Module* m) { return m->name; }
uint32_t module_tag(const Module* m) { return m->tag; }

}  // namespace snd

using namespace snd;

int SND_loadbank(void* image, uint32_t imageBytes, const char* name, uint32_t tag, SND_PLACEMENT place) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  uint8_t* img = static_cast<uint8_t*>(image);
  if (checkImage(img, imageBytes) != 0 || !place) return SND_ERR_HANDLE;
  // 1. The key.
  if (++g_nextKey <= 0) g_nextKey = 1;
  int32_t key = g_nextKey;
  uint32_t resident = rd32(img + 0x18);
  uint32_t bankOff[2], bankSize[2];
  int32_t slots[2] = {-1, -1};
  for (int b = 0; b < 2; ++b) {
    bankOff[b] = rd32(img + 0x20 + 8 * b);
    bankSize[b] = rd32(img + 0x24 + 8 * b);
  }
  // 2. Banks in slots of their own.
  for (int b = 0; b < 2; ++b) {
    if (!bankOff[b]) continue;
    int slot = -1;
    int r = SND_registersamplebank(&slot, img + bankOff[b], bankSize[b]);
    if (r < 0) {
      if (slots[0] >= 0) SND_releasesamplebank(slots[0]);
      return r;
    }
    slots[b] = slot;
  }
  // 3, 4. Placement: the resident part, then the banks behind it.
  uint32_t total = resident + (bankOff[0] ? bankSize[0] : 0) + (bankOff[1] ? bankSize[1] : 0);
  uint8_t* base = static_cast<uint8_t*>(place(image, total, rd32(img + 0x14)));
  Module* m = base ? static_cast<Module*>(SND_alloc(sizeof(Module))) : nullptr;
  uint32_t bindCount = rd32(img + 0x38) ? rd32(img + rd32(img + 0x38)) : 0;
  uint16_t defs = rd16(img + 0x0A);
  VOKS_HANDLE* handles = m && bindCount ? static_cast<VOKS_HANDLE*>(SND_alloc(sizeof(VOKS_HANDLE) * bindCount)) : nullptr;
  PatchDef* defTable = m && defs ? static_cast<PatchDef*>(SND_alloc(sizeof(PatchDef) * defs)) : nullptr;
  if (!base || !m || (bindCount && !handles) || (defs && !defTable)) {
    SND_free(handles);
    SND_free(defTable);
    SND_free(m);
    for (int b = 0; b < 2; ++b)
      if (slots[b] >= 0) SND_releasesamplebank(slots[b]);
    return SND_ERR_MEMORY;
  }
  // The fix-up and binding tables are read from the image as handed in, before anything moves.
  uint32_t calls = rd32(img + 0x30), addrs = rd32(img + 0x34), binds = rd32(img + 0x38);
  if (base != img) {
    std::memmove(base, img, resident);
    uint32_t at = resident;
    for (int b = 0; b < 2; ++b) {
      if (!bankOff[b]) continue;
      std::memmove(base + at, img + bankOff[b], bankSize[b]);
      SND_lock();
      s.banks[slots[b]].bank = base + at;
      SND_unlock();
      at += bankSize[b];
    }
  }
  SND_lock();
  // 6. Shutdown hooks; link the module.
  s.unloadModules = unloadAll;
  s.stopPatches = patch_stopall;
  bool wasEmpty = g_modules == nullptr;
  std::memset(m, 0, sizeof(*m));
  m->key = key;
  m->base = base;
  m->resident = resident;
  m->handles = handles;
  m->handleCount = bindCount;
  m->defs = defTable;
  m->defCount = defs;
  m->next = g_modules;
  g_modules = m;
  wr32(base + 0x3C, uint32_t(key));
  for (int b = 0; b < 2; ++b) {
    m->slots[b] = slots[b];
    if (slots[b] >= 0) wr32(base + 0x40 + 4 * b, uint32_t(slots[b]));
  }
  wr32(base + 0x4C, tag);
  m->tag = tag;
  // 7. Call fix-ups mark each function word linked; address fix-ups stay offsets (checked above).
  (void)addrs;
  if (calls)
    for (uint32_t i = 0; i < rd32(img + calls); ++i) {
      uint8_t* p = base + rd32(img + calls + 4 + 4 * i);
      wr32(p, rd32(p) | CALL_LINKED);
    }
  // 8. Bindings: each handle place gets the index of its resolved handle.
  for (uint32_t i = 0; i < bindCount; ++i) {
    const uint8_t* e = img + binds + 4 + 12 * i;
    const uint8_t* d = img + rd32(e + 4);
    VOKS_DESC desc{reinterpret_cast<const char*>(d + 4), rd16(d), rd16(d + 2)};
    handles[i] = VOKS_HANDLE{};
    if (e[8] == 0) VOKS_findvariable_unlocked(&handles[i], &desc);
    else if (e[8] == 1) VOKS_findevent_unlocked(&handles[i], &desc);
    else VOKS_findfunction_unlocked(&handles[i], &desc);
    wr32(base + rd32(e), i + 1);
    wr32(base + rd32(e) + 4, 0);
  }
  // 9. Definitions: subscribe each to its trigger; player slots of the template learn their module.
  uint32_t at = rd32(base + 0x1C);
  for (int i = 0; i < defs; ++i) {
    PatchDef& pd = defTable[i];
    pd = PatchDef{};
    pd.module = m;
    pd.number = uint32_t(i);
    pd.offset = at;
    const uint8_t* d = base + at;
    pd.trigger = module_handle(m, d + 0x04, base + resident);
    pd.subscriber.event = patch_create;
    pd.subscriber.user = reinterpret_cast<uintptr_t>(&pd);
    // Only an event can start a patch: the instance creator takes an event's three arguments.
    if (!subscription_add(pd.trigger, VOKS_KIND_EVENT, pd.subscribedVia, pd.subscriber)) pd.trigger = nullptr;
    uint32_t tmpl = rd32(d + 0x2C);
    for (int k = 0; k < d[0x24]; ++k) wr32(base + tmpl + rd32(d + 0x3C + 4 * k), uint32_t(key));
    at += defSize(d);
  }
  // 10. Name and tag.
  if (name && name[0]) {
    size_t n = std::strlen(name) + 1;
    m->name = static_cast<char*>(SND_alloc(uint32_t(n)));
    if (m->name) std::memcpy(m->name, name, n);
  }
  // 11. The first module starts the patch tick.
  if (wasEmpty && !g_tickInstalled) g_tickInstalled = mixer_addtick(patch_tick, nullptr) == 0;
  SND_unlock();
  return key;
}

int SND_unloadbank(int key) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  SND_lock();
  Module** link = &g_modules;
  while (*link && (*link)->key != key) link = &(*link)->next;
  Module* m = *link;
  if (!m) {
    SND_unlock();
    return SND_ERR_HANDLE;
  }
  for (uint32_t i = 0; i < m->defCount; ++i) {
    PatchDef& pd = m->defs[i];
    subscription_end(pd.subscribedVia, pd.subscriber);
    while (pd.instances) patch_end(*pd.instances);
  }
  SND_free(m->name);
  releaseBanks(m);
  *link = m->next;
  SND_free(m->handles);
  SND_free(m->defs);
  SND_free(m);
  if (!g_modules && g_tickInstalled) {
    mixer_removetick(patch_tick, nullptr);
    g_tickInstalled = false;
  }
  SND_unlock();
  return 0;
}

int SND_modulecount() {
  int n = 0;
  for (Module* m = g_modules; m; m = m->next) ++n;
  return n;
}

bool snd::module_tickinstalled() { return g_tickInstalled; }

void snd::module_forget() {
  g_modules = nullptr;
  g_tickInstalled = false;
}
