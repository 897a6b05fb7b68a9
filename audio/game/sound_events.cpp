/*
 * Keeps one registry handle per row of kSoundItems and sends each operation through it. An
 * operation checks the index and the row's use or kind, clamps any values, then calls the registry
 * on g_handles, the only state here. ResolveAll fills the handles ahead of time but is not a
 * precondition: an operation that fails on an unresolved handle looks the item up through
 * withRetry and tries again.
 */
#include "audio/game/sound_events.h"

namespace Aems {

namespace {

// Unresolved (null record, code -3) from static initialisation on.
VOKS_HANDLE g_handles[SI_COUNT];

VOKS_DESC descriptor(SoundItemIndex item) {
  const SoundItem& s = kSoundItems[item];
  return VOKS_DESC{s.name, kSoundModuleId, s.id};
}

int find(SoundItemIndex item) {
  VOKS_DESC d = descriptor(item);
  switch (kSoundItems[item].kind) {
    case ITEM_FUNCTION: return VOKS_findfunction(&g_handles[item], &d);
    case ITEM_EVENT: return VOKS_findevent(&g_handles[item], &d);
    default: return VOKS_findvariable(&g_handles[item], &d);
  }
}

// The unsigned cast turns a negative index into a huge one, so -1 fails the same single comparison
// as SI_COUNT.
bool valid(SoundItemIndex item) { return unsigned(item) < unsigned(SI_COUNT); }

// One attempt, then on an error a fresh resolution and one more attempt. When the item cannot be found
// at all (its module is not registered), the answer is the look-up's: the handle stays unresolved, and
// a second attempt through it could only answer that it is.
template <typename Op>
int withRetry(SoundItemIndex item, Op op) {
  int r = op();
  if (r >= 0) return r;
  const int found = find(item);
  if (found < 0) return found;
  // op reads g_handles by reference, so this attempt sees the handle that find has just refreshed.
  return op();
}

}  // namespace

int ResolveAll() {
  int all = 0;
  // The OR keeps the sign bit of a negative result, so one missing item makes the answer negative
  // while the rest are still resolved.
  for (int i = 0; i < SI_COUNT; ++i) all |= find(SoundItemIndex(i));
  return all;
}

void ForgetAll() {
  for (VOKS_HANDLE& h : g_handles) h = VOKS_HANDLE{};
}

const VOKS_HANDLE& Handle(SoundItemIndex item) { return g_handles[valid(item) ? item : 0]; }

int32_t ClampParam(SoundItemIndex item, int index, int32_t value) {
  if (!valid(item) || index < 0 || index >= 4) return value;
  const ParamRange& r = kSoundItems[item].range[index];
  // A slot at or past the row's parameter count passes unclamped.
  if (index >= kSoundItems[item].params) return value;
  return value < r.min ? r.min : value > r.max ? r.max : value;
}

int Call(SoundItemIndex function, int32_t value) {
  if (!valid(function) || kSoundItems[function].use != OP_CALL) return VOKS_ERR_NOTFOUND;
  int32_t block = ClampParam(function, 0, value);
  return withRetry(function, [&] { return VOKS_callfunction(&g_handles[function], &block); });
}

int Post(AemsEvent* event, SoundItemIndex item, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (!event) return VOKS_ERR_NULL;
  event->instance = nullptr;
  const int32_t in[4] = {a, b, c, d};
  // Runs before the use check, so even a refused event holds defined parameters. Slots the item
  // does not use become 0: with params at 2, c and d are dropped.
  for (int i = 0; i < 4; ++i) event->params[i] = i < (valid(item) ? kSoundItems[item].params : 0) ? ClampParam(item, i, in[i]) : 0;
  if (!valid(item) || kSoundItems[item].use != OP_POST) return VOKS_ERR_NOTFOUND;
  return withRetry(item, [&] { return VOKS_postevent(&g_handles[item], event->params, &event->instance); });
}

int SetVariable(SoundItemIndex variable, int32_t value) {
  if (!valid(variable) || (kSoundItems[variable].use != OP_SET && kSoundItems[variable].use != OP_SET_DIRECT))
    return VOKS_ERR_NOTFOUND;
  int32_t v = ClampParam(variable, 0, value);
  return withRetry(variable, [&] { return VOKS_setvariable(&g_handles[variable], &v); });
}

int SubscribeVariable(SoundItemIndex variable, VOKS_SUBSCRIBER* node) {
  if (!valid(variable) || kSoundItems[variable].kind != ITEM_VARIABLE) return VOKS_ERR_NOTFOUND;
  return withRetry(variable, [&] { return VOKS_subscribevariable(&g_handles[variable], node); });
}

int UnsubscribeVariable(SoundItemIndex variable, VOKS_SUBSCRIBER* node) {
  if (!valid(variable) || kSoundItems[variable].kind != ITEM_VARIABLE) return VOKS_ERR_NOTFOUND;
  // One attempt only: an error goes to the caller without a new look-up.
  return VOKS_unsubscribevariable(&g_handles[variable], node);
}

}  // namespace Aems
