/*
 * Holds script work that waits for its turn: frame blocks and function calls in a ring, interval
 * timers, and clips waiting for the instance hook. Queued work keeps counted references and the
 * event word of its moment; RunActions walks the ring, restores that word, runs the entries and
 * gives the references back after the walk. AdvanceTimers calls expired functions directly,
 * without the ring. Initialise must come first, and Shutdown clears before it frees. The rest
 * collects garbage by marking, with queue, timers and pending clips as live, and translates
 * between clips and paths.
 */
#include "vyt/action_queue.h"

#include "vyt/display.h"

#include "vyt/holder.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/runtime.h"

void (*VytPendingInstanceHook)(VytCIH* holder) = nullptr;

namespace {

struct Entry {
  uint32_t kind;  // 0 frame actions, 1 function call
  uint32_t event;
  // A negative marker is a frame number with its sign turned: -5 lets the block run only while a
  // clip with an instance is on frame 5.
  int32_t marker;
  const VytMovieImage* movie;
  uint32_t stream;
  VytValue* object;    // the clip, or this (counted)
  VytValue* function;  // counted (kind 1)
  int32_t argc;
};

constexpr int kTimerArgs = 6;
struct Timer {
  bool active;
  VytValue* function;  // counted
  float interval;
  float left;
  VytValue* thisValue;  // counted when not undefined
  int32_t argc;
  VytValue* args[kTimerArgs];  // counted
};

Entry* g_ring = nullptr;
// Equal positions mean an empty ring, so one slot stays free and a ring of 8 holds 7 entries.
uint32_t g_ringSize = 0, g_read = 0, g_write = 0;
Timer* g_timers = nullptr;
int32_t g_timerCount = 0, g_activeTimers = 0;
VytCIH** g_pending = nullptr;
int32_t g_pendingCapacity = 0, g_pendingCount = 0;
uint32_t g_eventWord = 0;
bool g_running = false;

uint32_t nextPos(uint32_t p) { return p + 1 == g_ringSize ? 0 : p + 1; }
uint32_t prevPos(uint32_t p) { return p == 0 ? g_ringSize - 1 : p - 1; }
// A ring of size 0 counts as full, which keeps add away from a null array.
bool full() { return !g_ringSize || nextPos(g_write) == g_read; }

void releaseEntry(Entry& e) {
  VytValue *o = e.object, *f = e.function;
  e.object = e.function = nullptr;
  if (o) o->Release();
  if (f) f->Release();
}

// Takes its references only once a slot is certain; false means nothing was stored or counted.
// Going first moves the read position back instead of the write position on.
bool add(const Entry& e, bool first) {
  if (full()) return false;
  if (e.object) e.object->AddRef();
  if (e.function) e.function->AddRef();
  if (first) {
    g_read = prevPos(g_read);
    g_ring[g_read] = e;
  } else {
    g_ring[g_write] = e;
    g_write = nextPos(g_write);
  }
  return true;
}

// Marked inactive before the releases, so a second call for the same slot returns at once and the
// active count drops just once.
void freeTimer(Timer& t) {
  if (!t.active) return;
  t.active = false;
  --g_activeTimers;
  VytValue* f = t.function;
  VytValue* self = t.thisValue;
  t.function = t.thisValue = nullptr;
  for (int i = 0; i < t.argc; ++i) {
    VytValue* a = t.args[i];
    t.args[i] = nullptr;
    if (a) a->Release();
  }
  t.argc = 0;
  if (f) f->Release();
  if (self) self->Release();
}

bool belongsTo(VytValue* function, VytCIH* clip) {
  if (!isScriptFunction(function)) return false;
  VytCIH* m = static_cast<VytScriptFunctionBase*>(function)->definingMovie;
  return !m || m == clip;
}

void runEntry(Entry& e) {
  VytActionInterpreter& in = VytInterpreter();
  g_eventWord = e.event;
  if (e.kind == 0) {
    VytValue* clip = e.object;
    if (!clip || isUndefined(clip) || clip->getVtblIndex() == kVytCIHEmptyLevel) return;
    if (e.marker < 0 && isCIH(clip)) {
      VytCIH* h = static_cast<VytCIH*>(clip);
      if (h->instance && h->instance->currentFrame != -e.marker) return;
    }
    VytRunActionBlock(e.movie, e.stream, clip);
    VytActionQueue::ProcessPendingInstances();
    return;
  }
  // The depth is noted before anything is pushed, so PopAboveBase can remove the result and
  // leftover arguments. When the block cannot begin, the call is skipped but the cleanup and
  // PopThis still run.
  int32_t depth = in.depth;
  if (!in.PushThis(e.object)) return;
  int32_t saved = BeginActionBlock();
  if (saved >= 0) {
    int32_t argc = 0;
    uint32_t w = e.event;
    // A key event whose character field is 1 and whose key field is set hands its code to the
    // handler (negated for key 4, the release).
    uint32_t kind = w & 3, character = (w >> 2) & 0xFF, key = (w >> 10) & 0x7F;
    // Bits 0-1 are the kind, 2-9 the character, 10-16 the key and 17 up the code. Word 1708037 has
    // kind 1, character 1, key 4 and code 13, so -13 is pushed. It goes on last, which makes it
    // the first argument.
    if (kind == 1 && character == 1 && (key & 7) && e.argc >= 1) {
      int32_t code = static_cast<int32_t>(w >> 17);
      if (e.argc > 1) {
        in.Push(VytUndefinedValue());
        ++argc;
      }
      in.Push(VytInteger::Create(key == 4 ? -code : code));
      ++argc;
    }
    in.InvokeFunction(e.object, e.function, argc);
  }
  EndActionBlock(saved);
  in.PopAboveBase(depth);
  in.PopThis();
}

}  // namespace

uint32_t VytCurrentEventWord() { return g_eventWord; }
void VytSetCurrentEventWord(uint32_t word) { g_eventWord = word; }

namespace VytActionQueue {

bool Initialise(const VytInitParams& p) {
  g_ringSize = p.actionQueueSize > 1 ? static_cast<uint32_t>(p.actionQueueSize) : 2;
  g_read = g_write = 0;
  g_ring = static_cast<Entry*>(VytAlloc(g_ringSize * sizeof(Entry)));
  g_timerCount = p.intervalSlots > 0 ? p.intervalSlots : 0;
  g_activeTimers = 0;
  g_timers = g_timerCount ? static_cast<Timer*>(VytAlloc(static_cast<uint32_t>(g_timerCount) * sizeof(Timer))) : nullptr;
  g_pendingCapacity = p.pendingInstances > 0 ? p.pendingInstances : 0;
  g_pendingCount = 0;
  g_pending = g_pendingCapacity
                  ? static_cast<VytCIH**>(VytAlloc(static_cast<uint32_t>(g_pendingCapacity) * sizeof(VytCIH*)))
                  : nullptr;
  if (g_timers)
    for (int32_t i = 0; i < g_timerCount; ++i) g_timers[i] = Timer{};
  // An array of size 0 was not asked for and is no failure. Sizes of missing arrays are zeroed
  // below, so the other functions find nothing to walk.
  g_running = g_ring && (g_timers || !g_timerCount) && (g_pending || !g_pendingCapacity);
  if (!g_ring) g_ringSize = 0;
  if (!g_timers) g_timerCount = 0;
  if (!g_pending) g_pendingCapacity = 0;
  return g_running;
}

void Clear() {
  while (g_read != g_write) {
    releaseEntry(g_ring[g_read]);
    g_read = nextPos(g_read);
  }
  g_read = g_write = 0;
  for (int32_t i = 0; i < g_timerCount; ++i) freeTimer(g_timers[i]);
  while (g_pendingCount) g_pending[--g_pendingCount]->Release();
}

void Shutdown() {
  Clear();
  if (g_ring) VytFree(g_ring, g_ringSize * sizeof(Entry));
  if (g_timers) VytFree(g_timers, static_cast<uint32_t>(g_timerCount) * sizeof(Timer));
  if (g_pending) VytFree(g_pending, static_cast<uint32_t>(g_pendingCapacity) * sizeof(VytCIH*));
  g_ring = nullptr;
  g_timers = nullptr;
  g_pending = nullptr;
  g_ringSize = g_read = g_write = 0;
  g_timerCount = g_activeTimers = g_pendingCapacity = g_pendingCount = 0;
  g_running = false;
}

bool QueueFrameActions(const VytMovieImage* movie, uint32_t stream, VytCIH* clip, int32_t marker) {
  return add(Entry{0, g_eventWord, marker, movie, stream, clip, nullptr, 0}, false);
}
bool QueueFrameActionsFirst(const VytMovieImage* movie, uint32_t stream, VytCIH* clip, int32_t marker) {
  return add(Entry{0, g_eventWord, marker, movie, stream, clip, nullptr, 0}, true);
}
bool QueueCall(VytValue* thisValue, VytValue* function, int32_t argc) {
  return add(Entry{1, g_eventWord, 0, nullptr, 0, thisValue, function, argc}, false);
}
bool QueueCallFirst(VytValue* thisValue, VytValue* function, int32_t argc) {
  return add(Entry{1, g_eventWord, 0, nullptr, 0, thisValue, function, argc}, true);
}

// Adding the size keeps the difference from wrapping below zero: size 8, read 6, write 2 gives 4.
// During RunActions entries already run still count, because the read position stays put until the
// end.
int Count() {
  if (!g_ringSize) return 0;
  return static_cast<int>((g_write + g_ringSize - g_read) % g_ringSize);
}

static uint32_t g_walk = 0;  // the entry RunActions runs now
static bool g_walking = false;

void RemoveClipActions(VytCIH* clip) {
  if (!g_ringSize) return;
  // While the actions run, the entries up to the running one stay (they are released at the end of
  // the run); only waiting entries go, and the gap closes behind them.
  uint32_t from = g_walking ? nextPos(g_walk) : g_read;
  uint32_t out = from;
  for (uint32_t p = from; p != g_write; p = nextPos(p)) {
    Entry& e = g_ring[p];
    if (e.kind == 0 && e.object == clip) {
      releaseEntry(e);
      continue;
    }
    // out never runs ahead of p, so an entry is moved over one already handled and the order is
    // kept.
    g_ring[out] = e;
    out = nextPos(out);
  }
  g_write = out;
}

void RunActions() {
  if (!g_ringSize || g_walking) return;
  VytActionInterpreter& in = VytInterpreter();
  g_walking = true;
  // g_write is read again at each step, so work queued at the back by a running entry is done in
  // the same walk.
  for (g_walk = g_read; g_walk != g_write; g_walk = nextPos(g_walk)) {
    Entry e = g_ring[g_walk];
    runEntry(e);
    if (in.depth > 0) in.Pop();
  }
  g_walking = false;
  ProcessPendingInstances();
  while (g_read != g_write) {
    releaseEntry(g_ring[g_read]);
    g_read = nextPos(g_read);
  }
  // Entries put in front while the walk ran are released without running.
  g_read = g_write = 0;
  VytDrainReleaseAtEnd();
}

// Takes the lowest free slot and answers its index. With none free it answers the slot count,
// which ClearInterval and TimeLeft treat as out of range. Arguments past the sixth are dropped.
int32_t SetInterval(VytValue* thisValue, VytValue* function, float interval, VytValue* const* args, int32_t argc) {
  int32_t slot = 0;
  while (slot < g_timerCount && g_timers[slot].active) ++slot;
  if (slot >= g_timerCount) return g_timerCount;
  Timer& t = g_timers[slot];
  t = Timer{};
  t.active = true;
  ++g_activeTimers;
  t.function = function;
  function->AddRef();
  t.thisValue = thisValue && !isUndefined(thisValue) ? thisValue : nullptr;
  if (t.thisValue) t.thisValue->AddRef();
  t.interval = t.left = interval;
  for (int32_t i = 0; i < argc && t.argc < kTimerArgs; ++i) {
    args[i]->AddRef();
    t.args[t.argc++] = args[i];
  }
  return slot;
}

void ClearInterval(int32_t slot) {
  if (slot >= 0 && slot < g_timerCount) freeTimer(g_timers[slot]);
}

int ActiveTimers() { return g_activeTimers; }
float TimeLeft(int32_t slot) { return slot >= 0 && slot < g_timerCount ? g_timers[slot].left : 0.0f; }

void AdvanceTimers(uint32_t ms) {
  VytActionInterpreter& in = VytInterpreter();
  int seen = 0;
  for (int32_t i = 0; i < g_timerCount && seen < g_activeTimers; ++i) {
    Timer& t = g_timers[i];
    if (!t.active) continue;
    ++seen;
    // An interval of 100 with 10 left and 30 ms gone stands at -20, fires, and is set to 80 below,
    // so the next call makes up the delay. Exactly 0 does not fire yet, and a long step still
    // fires a timer just once.
    t.left -= static_cast<float>(ms);
    if (t.left >= 0) continue;
    VytValue* f = t.function;
    bool callable = isNativeFunction(f) ||
                    (isScriptFunction(f) && static_cast<VytScriptFunctionBase*>(f)->IsUsable());
    if (!callable) {
      freeTimer(t);
      continue;
    }
    VytValue* self = t.thisValue;
    if (!self) self = isScriptFunction(f) ? static_cast<VytScriptFunctionBase*>(f)->definingObject : f;
    // The call may clear this timer and drop its references, so function and this are held until
    // it is over.
    f->AddRef();
    self->AddRef();
    int32_t depth = in.depth;
    int32_t saved = BeginActionBlock();
    if (saved >= 0) {
      int32_t n = 0;
      // Pushed from last to first so that the first argument ends on top; n counts the pushes that
      // worked.
      for (int32_t a = t.argc - 1; a >= 0; --a) n += in.Push(t.args[a]) ? 1 : 0;
      in.InvokeFunction(self, f, n);
    }
    EndActionBlock(saved);
    in.PopAboveBase(depth);
    self->Release();
    f->Release();
    // The call may have cleared this very timer.
    if (t.active) t.left += t.interval;
  }
}

void RemoveClipTimers(VytCIH* clip) {
  for (int32_t i = 0; i < g_timerCount; ++i)
    if (g_timers[i].active && belongsTo(g_timers[i].function, clip)) freeTimer(g_timers[i]);
}

// Takes a reference, which ProcessPendingInstances or Clear gives back; a full list answers false
// and takes none.
bool AddPendingInstance(VytCIH* holder) {
  if (g_pendingCount >= g_pendingCapacity) return false;
  holder->AddRef();
  g_pending[g_pendingCount++] = holder;
  return true;
}

void ProcessPendingInstances() {
  for (int32_t i = 0; i < g_pendingCount; ++i) {
    VytCIH* h = g_pending[i];
    if (VytPendingInstanceHook && !isUndefined(h)) VytPendingInstanceHook(h);
  }
  // The hook may have added more: those are processed too, then every reference goes.
  while (g_pendingCount) g_pending[--g_pendingCount]->Release();
}

void Mark() {
  for (uint32_t p = g_read; p != g_write; p = nextPos(p)) {
    VytMarkValue(g_ring[p].object);
    VytMarkValue(g_ring[p].function);
  }
  for (int32_t i = 0; i < g_timerCount; ++i) {
    Timer& t = g_timers[i];
    if (!t.active) continue;
    VytMarkValue(t.function);
    VytMarkValue(t.thisValue);
    for (int32_t a = 0; a < t.argc; ++a) VytMarkValue(t.args[a]);
  }
  for (int32_t i = 0; i < g_pendingCount; ++i) VytMarkValue(g_pending[i]);
}

}  // namespace VytActionQueue

// ---- interval natives -----------------------------------------------------------------------------

VytValue* VytSetIntervalFn(VytValue*, int argc) {
  VytActionInterpreter& in = VytInterpreter();
  if (argc < 1 || isUndefined(in.At(0))) return VytInteger::Create(0);
  VytValue* first = in.At(0);
  VytValue* thisValue = nullptr;
  VytValue* fn;
  float interval;
  int extra;
  // Two call forms: a function, interval and arguments, or an object, method name, interval and
  // arguments. An object, "tick", 500 and 7 sets extra to 3 and passes on one argument, the 7.
  if (isNativeFunction(first) || isScriptFunction(first)) {
    fn = first;
    interval = argc > 1 ? ToNumber(in.At(1)) : 0.0f;
    extra = 2;
  } else {
    thisValue = first;
    QVStringC name;
    if (argc > 1) ToText(in.At(1), name);
    // Looked up once, so a later change of the member does not reach the timer. A missing member
    // still gets a slot, which AdvanceTimers frees when it first runs out.
    fn = GetMember(first, name);
    if (!fn) fn = VytUndefinedValue();
    interval = argc > 2 ? ToNumber(in.At(2)) : 0.0f;
    extra = 3;
  }
  VytValue* args[kTimerArgs];
  int32_t n = 0;
  for (int i = extra; i < argc && n < kTimerArgs; ++i) args[n++] = in.At(i);
  return VytInteger::Create(VytActionQueue::SetInterval(thisValue, fn, interval, args, n));
}

VytValue* VytClearIntervalFn(VytValue*, int argc) {
  VytActionInterpreter& in = VytInterpreter();
  if (argc >= 1 && !isUndefined(in.At(0))) VytActionQueue::ClearInterval(ToInteger(in.At(0)));
  return VytUndefinedValue();
}

// ---- the collector --------------------------------------------------------------------------------

void VytCollectGarbage() {
  // Marks what the roots, the queue and the levels reach, then frees the rest; the last pass
  // clears the surviving marks for the next run.
  VytDrainReleaseAtEnd();
  for (VytValue* v = VytGC::Head(); v; v = VytGC::GetNextGCVytValue(v))
    if (v->getGCRoot() && !v->getGCMark()) VytMarkValue(v);
  VytActionQueue::Mark();
  VytBuiltins::Mark();
  VytInterpreter().Mark();
  for (VytCIH* level = VytFirstLevel(); level; level = level->next) VytMarkValue(level);
  VytDisplayMark();

  VytGC::SetReleasingUnmarked(true);
  for (VytValue* v = VytGC::Head(); v; v = VytGC::GetNextGCVytValue(v)) {
    if (v->getGCMark()) continue;
    // References among the dead are dropped in a pass of their own, while those values still
    // exist; freeing at once could leave a later value pointing at a freed one.
    v->DropReferences();
    v->ReleaseMembers();
  }
  VytGC::SetReleasingUnmarked(false);

  for (VytValue* v = VytGC::Head(); v;) {
    VytValue* next = VytGC::GetNextGCVytValue(v);
    if (v->getGCMark()) {
      v->setGCMark(false);
    } else {
      if (v->IsReleaseAtEnd()) {
        // Parked in the release-at-end vector since the drain: take it out before it goes.
        VytValueVector* rae = VytReleaseAtEndVector();
        for (uint32_t i = 0; rae && i < rae->GetNumValues(); ++i)
          if (rae->GetAt(i) == v) {
            rae->RemoveAt(i);
            break;
          }
      }
      v->Free();
    }
    v = next;
  }
  VytDrainReleaseAtEnd();
  VytTrimValuePools();
}

void VytCollectAll() {
  VytDrainReleaseAtEnd();
  VytGC::SetReleasingUnmarked(true);
  for (VytValue* v = VytGC::Head(); v; v = VytGC::GetNextGCVytValue(v)) {
    v->DropReferences();
    v->ReleaseMembers();
  }
  VytGC::SetReleasingUnmarked(false);
  VytDrainReleaseAtEnd();
  // Starts from the head each time, so the loop ends only because Free takes the value off the
  // list.
  while (VytValue* v = VytGC::Head()) {
    if (v->IsReleaseAtEnd()) {
      VytValueVector* rae = VytReleaseAtEndVector();
      for (uint32_t i = 0; rae && i < rae->GetNumValues(); ++i)
        if (rae->GetAt(i) == v) {
          rae->RemoveAt(i);
          break;
        }
    }
    v->Free();
  }
  VytDrainReleaseAtEnd();
  VytTrimValuePools();
}

// ---- target paths -----------------------------------------------------------------------------------

void BuildTargetPath(VytCIH* h, QVStringC& out, int form) {
  const char* sep = form == 0 ? "/" : ".";
  VytCIH* chain[256];
  int n = 0;
  // Gathers the clip and its parents, nearest first, so the path is written from the end of the
  // array. h must not be null, as the root is read at n - 1.
  for (VytCIH* p = h; p && n < 256; p = p->parent) chain[n++] = p;
  VytCIH* root = chain[n - 1];
  // For a clip b inside a on level 0, form 0 gives /a/b and form 1 gives _level0.a.b; on level 1
  // form 0 gives _level1/a/b. A chain cut at 256 has no true root and gets no level.
  if (!root->parent) {
    int level = root->Level();
    if (form == 1 || level != 0) {
      QVStringC t;
      t.Format("_level%d", level);
      out.Append(t);
    }
  }
  for (int i = n - 2; i >= 0; --i) {
    VytCIH* c = chain[i];
    // Asking for a path names a nameless clip for good: Level() 3 makes it instance3, also entered
    // in the parent's members so that the path can be looked up.
    if (c->name.Size() == 0) {
      QVStringC name;
      name.Format("instance%ld", static_cast<long>(c->Level()));
      c->name = name;
      if (VytNativeHash* table = c->parent->GetMemberHash()) table->Set(name, c);
    }
    out.Append(sep);
    out.Append(c->name);
  }
}

void SlashTargetPath(VytCIH* h, QVStringC& out) {
  out = QVStringC();
  BuildTargetPath(h, out, 0);
  if (out.Size() == 0) out = "/";
}

void DotTargetPath(VytCIH* h, QVStringC& out) {
  out = QVStringC();
  BuildTargetPath(h, out, 1);
}

// Splits off the last name: "a.b.c" gives the member b of a as target and c as name. Answers true
// when the path began with a slash, which starts it at the first level. A dot segment that is not
// found gives a null target and an empty name.
bool SplitVariablePath(VytValue* start, VytValue* thisObject, const QVStringC& path, VytValue** target,
                       QVStringC* name) {
  const char* s = path.c_str();
  int n = path.Size(), i = 0;
  bool rooted = false;
  VytValue* current = start;
  if (n > 0 && s[0] == '/') {
    rooted = true;
    current = VytFirstLevel();
    i = 1;
  }
  bool separatorMet = false;
  VytValue* o = thisObject;
  int segStart = i;
  auto resolve = [&](int from, int to) -> VytValue* {
    QVStringC seg(s + from, static_cast<uint32_t>(to - from));
    VytValue* scope = current ? current : o;
    return scope ? GetMember(scope, seg, o ? o : scope) : nullptr;
  };
  for (; i < n; ++i) {
    char c = s[i];
    // Two dots in a row are no separator and stay part of the segment.
    if (c == '.' && i + 1 < n && s[i + 1] == '.') {
      ++i;
      continue;
    }
    if (c == '.') {
      VytValue* v = resolve(segStart, i);
      separatorMet = true;
      o = nullptr;
      if (!v) {
        *target = nullptr;
        *name = QVStringC();
        return rooted;
      }
      current = v;
      segStart = i + 1;
    } else if (c == ':') {
      // A colon ends the scan once its left side is found: in "a:b.c" the name is b.c whole. If it
      // is not found, the segment is skipped and the scan goes on from the same object.
      VytValue* v = resolve(segStart, i);
      separatorMet = true;
      o = nullptr;
      if (v) {
        *target = v;
        *name = QVStringC(s + i + 1, static_cast<uint32_t>(n - i - 1));
        return rooted;
      }
      segStart = i + 1;
    }
  }
  *name = QVStringC(s + segStart, static_cast<uint32_t>(n - segStart));
  *target = !separatorMet && thisObject ? thisObject : current;
  return rooted;
}
