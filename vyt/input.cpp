// Input dispatch: queued input words become clip events, button transitions, listener calls and
// focus moves among named buttons and clips.
#include <cstdlib>
#include <cstring>

#include "vyt/action_queue.h"
#include "vyt/display.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/runtime.h"

using namespace vytimg;

namespace {

VytAnimationPoolData& P() { return VytPool(); }

bool isClipOrRoot(const VytValue* v) {
  return v && v->getIsDefined() && (v->getVtblIndex() == kVytCIHSprite || v->getVtblIndex() == kVytCIHMovie);
}
bool isNavigable(const VytValue* v) { return isClipOrRoot(v) || (v && vytIs(v, kVytCIHButton)); }


// One invisible ancestor is enough to hide the instance. The walk stops after 4096 parents and
// then counts as visible.
bool allVisible(VytCIH* h) {
  int guard = 0;
  for (VytCIH* p = h; p && guard++ < 4096; p = p->parent)
    if (!(p->state & kStateVisible)) return false;
  return true;
}

// Decides whether an instance can become the clip under the pointer: a text field does, a clip
// does when a clip-action row has a mouse bit or when a handler of one of these names is found on
// it or inherited.
bool takesMouse(VytCIH* h) {
  static const char* const kNames[] = {"onMouseMove", "onMouseDown", "onMouseUp", "onPress", "onRelease",
                                       "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut"};
  if (!h->instance) return false;
  if (h->getVtblIndex() == kVytCIHText) return true;  // only wheel-taking fields join the set
  const VytMovieImage* m = h->instance->clipActionsImage;
  if (uint32_t ca = h->instance->clipActions; m && ca) {
    uint32_t n = m->Word(ca), rows = m->Word(ca + 4);
    // Bits 10 to 16 of this mask sit where transition tests handlerMask for onPress to onDragOut;
    // bits 3 to 5 are accepted as well.
    for (uint32_t i = 0; i < n; ++i)
      if (m->Word(rows + i * kClipActionRowSize) & 0x1FC38u) return true;
  }
  bool own;
  for (const char* n : kNames)
    if (VytLookupOwnOrInherited(h, QVStringC(n), &own)) return true;
  return false;
}

// The level and depth chain of an instance from its level root down.
int chainOf(VytCIH* h, int32_t* out, int max) {
  // The stack fills from the instance upwards and is copied out backwards, so depths come root
  // first. On a chain longer than 64 the levels nearest the root are the ones left out.
  VytCIH* stack[64];
  int n = 0;
  for (VytCIH* p = h; p && n < 64; p = p->parent) stack[n++] = p;
  int k = 0;
  for (int i = n - 1; i >= 0 && k < max; --i) out[k++] = stack[i]->Depth();
  return k;
}

// The first differing depth decides: 0,5,2 lies above 0,3,9 because 5 is greater than 3. When one
// chain is the start of the other, the longer one, a descendant, lies above.
bool drawnAbove(VytCIH* a, VytCIH* b) {
  int32_t ca[64], cb[64];
  int na = chainOf(a, ca, 64), nb = chainOf(b, cb, 64);
  for (int i = 0; i < na && i < nb; ++i)
    if (ca[i] != cb[i]) return ca[i] > cb[i];
  return na > nb;
}

void runQueueNow() {
  const VytFrameHooks& hooks = VytGetFrameHooks();
  if (hooks.runActions) hooks.runActions();
}

// ---- buttons ----

const VytCharRef* buttonDef(VytCIH* b) {
  // Answers null for whatever is not a button with a definition, so callers use it as their type
  // test as well.
  if (!b || !b->instance || !b->instance->character.owner) return nullptr;
  const VytCharRef& c = b->instance->character;
  return c.owner->Word(c.offset) == kButton ? &c : nullptr;
}

// Carries out one button transition, t being a single condition bit: it queues the matching action
// rows of the definition, then the script handler kept in the parent's variables, plays the sound
// and runs the queue at once.
void transition(VytCIH* b, uint32_t t) {
  const VytCharRef* def = buttonDef(b);
  if (!def) return;
  // Running the queue below can execute scripts that drop the button, so a count is held to the
  // end.
  b->AddRef();
  const VytMovieImage* m = def->owner;
  uint32_t n = m->Word(def->offset + 52), rows = m->Word(def->offset + 56);
  uint32_t saved = VytCurrentEventWord();
  VytSetCurrentEventWord(0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t row = rows + i * kButtonActionRowSize;
    if ((m->Word(row) & t) && b->parent) VytActionQueue::QueueFrameActions(m, m->Word(row + 4), b->parent, 0);
  }
  struct Row {
    uint32_t t, mask, state;
    const char* name;
  };
  static const Row kRows[] = {{0x8, 0x800, 1, "onRelease"},   {0x4, 0x400, 0, "onPress"},
                              {0x40, 0x1000, 1, "onReleaseOutside"}, {0x1, 0x2000, 1, "onRollOver"},
                              {0x2, 0x4000, 1, "onRollOut"},  {0x20, 0x8000, 0, "onDragOver"},
                              {0x10, 0x10000, 0, "onDragOut"}};
  for (const Row& r : kRows) {
    if (r.t != t || !b->instance || !(b->instance->handlerMask & r.mask) || !b->parent) continue;
    VytNativeHash* vars = b->parent->GetMemberHash();
    VytValue* f = vars ? vars->Lookup(QVStringC(r.name)) : nullptr;
    if (f && !isUndefined(f)) {
      // Builds the word oneWord would decode as source 1, code 0 and this state. For onRelease it
      // is 1024 + 4 + 1 = 1029.
      VytSetCurrentEventWord(r.state << 10 | 1u << 2 | 1u);
      VytActionQueue::QueueCallFirst(b, f, 0);
    }
  }
  VytSetCurrentEventWord(saved);
  // Only roll out, roll over, press and release have a sound, numbered 0 to 3 in that order; the
  // drag transitions and release outside stay silent.
  int sound = t == 0x2 ? 0 : t == 0x1 ? 1 : t == 0x4 ? 2 : t == 0x8 ? 3 : -1;
  uint32_t four = m->Word(def->offset + 60);
  if (sound >= 0 && four) {
    uint32_t ref = m->Word(four + 4 * static_cast<uint32_t>(sound));
    const VytUserFunctions* host = VytGetUserFunctions();
    if (ref && ref < m->charCount && host && host->soundPlay && m->handles) host->soundPlay(m->handles[ref], 0);
  }
  // When the hook is set, the queued scripts run before this returns, so callers must expect
  // focus, button states and instances to have changed.
  runQueueNow();
  b->Release();
}

bool insideTriangle(const float* v, float x, float y) {
  bool in = false;
  for (int i = 0, j = 2; i < 3; j = i++) {
    float xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
    // Each edge crossed to the right of the point flips the answer, so the winding does not
    // matter. The first test also fails for a horizontal edge, which keeps the division away from
    // zero.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

bool hitsRecord(VytCIH* b, const float* hitMatrix, uint32_t rec, float x, float y) {
  const VytCharRef& def = b->instance->character;
  const VytMovieImage* m = def.owner;
  float rm[6], mat[6];
  for (int k = 0; k < 6; ++k) rm[k] = VytWordFloat(m->Word(rec + 12 + 4 * k));
  VytMatrixConcat(hitMatrix, rm, mat);
  uint32_t ci = m->Word(rec + 4);
  if (ci >= m->charCount || !m->chars[ci].owner) return false;
  const VytCharRef& child = m->chars[ci];
  uint32_t kind = child.owner->Word(child.offset);
  auto map = [&](float px, float py, float* out) {
    out[0] = mat[0] * px + mat[2] * py + mat[4];
    out[1] = mat[1] * px + mat[3] * py + mat[5];
  };
  if (kind == kShape) {
    // Shapes are hit through the triangle list in the button's own definition, not through the
    // child's record; the child only tells the kind.
    uint32_t triangles = m->Word(def.offset + 8), vertexCount = m->Word(def.offset + 12);
    uint32_t vertices = m->Word(def.offset + 36), indices = m->Word(def.offset + 40);
    // Bounding the counts by the image size first keeps the products and subtractions of the next
    // test from wrapping around. A vertex takes 8 bytes and a triangle three 16-bit indices, 6
    // bytes.
    if (!vertices || !indices || vertexCount > m->size / 8 || triangles > m->size / 6) return false;
    if (vertices > m->size - vertexCount * 8 || indices > m->size - triangles * 6) return false;
    for (uint32_t t = 0; t < triangles; ++t) {
      float v[6];
      bool ok = true;
      for (int k = 0; k < 3 && ok; ++k) {
        int16_t idx;
        std::memcpy(&idx, m->base + indices + 6 * t + 2 * k, 2);
        // An index outside the vertices drops this triangle only; the remaining ones are still
        // tested.
        if (idx < 0 || static_cast<uint32_t>(idx) >= vertexCount) ok = false;
        else map(VytWordFloat(m->Word(vertices + 8 * idx)), VytWordFloat(m->Word(vertices + 8 * idx + 4)), v + 2 * k);
      }
      if (ok && insideTriangle(v, x, y)) return true;
    }
    return false;
  }
  if (kind == kText) {
    float r[4];
    for (int k = 0; k < 4; ++k) r[k] = VytWordFloat(child.owner->Word(child.offset + 8 + 4 * k));
    // The corners of the text bounds are mapped one by one and the quad is split along a diagonal,
    // so a rotated or skewed text is hit by its real outline rather than by an upright box.
    float quad[8];
    map(r[0], r[1], quad);
    map(r[2], r[1], quad + 2);
    map(r[2], r[3], quad + 4);
    map(r[0], r[3], quad + 6);
    float t1[6] = {quad[0], quad[1], quad[2], quad[3], quad[4], quad[5]};
    float t2[6] = {quad[0], quad[1], quad[4], quad[5], quad[6], quad[7]};
    return insideTriangle(t1, x, y) || insideTriangle(t2, x, y);
  }
  return false;
}

VytCIH* buttonUnderPointer() {
  VytAnimationPoolData& p = P();
  float x = static_cast<float>(p.pointerX), y = static_cast<float>(p.pointerY);
  // Going from the last entry down lets the latest hit entry win where buttons overlap.
  for (int32_t i = p.hitCount - 1; i >= 0; --i) {
    VytCIH* b = p.hits[i].button;
    const VytCharRef* def = buttonDef(b);
    if (!def || !b->getIsDefined()) continue;
    const VytMovieImage* m = def->owner;
    uint32_t n = m->Word(def->offset + 44), recs = m->Word(def->offset + 48);
    for (uint32_t r = 0; r < n; ++r) {
      uint32_t rec = recs + r * kButtonRecordSize;
      if ((m->Word(rec) & 8) && hitsRecord(b, p.hits[i].matrix, rec, x, y)) return b;
    }
  }
  return nullptr;
}

void buttonHover() {
  VytAnimationPoolData& p = P();
  VytCIH* b = buttonUnderPointer();
  VytCIH* f = p.focus;
  // With nothing pressed, focus simply follows the pointer: the old button goes up and rolls out,
  // then the new one goes over and rolls in.
  if (!p.pressed) {
    if (b == f) return;
    // The roll-out of the old button runs scripts, so the new one is held until its own transition
    // is done.
    if (b) b->AddRef();
    if (f) {
      f->AddRef();
      f->SetButtonState(1);
      transition(f, 0x2);
      f->Release();
    }
    VytSetPoolRef(p.focus, b);
    if (b && b->getIsDefined()) {
      b->SetButtonState(2);
      transition(b, 0x1);
    }
    if (b) b->Release();
  } else if (!f || !f->getIsDefined()) {
    if (b) transition(b, 0x20);
  } else if (b == f && f->instance && f->instance->buttonState == 2) {
    f->SetButtonState(4);
    transition(f, 0x20);
  } else if (b != f && f->instance && f->instance->buttonState == 4) {
    f->SetButtonState(2);
    transition(f, 0x10);
  }
}

// ---- clips as buttons ----

void clipsAsButtons(bool press, bool release, bool move, uint32_t w) {
  VytAnimationPoolData& p = P();
  if (release && p.pressedClip) {
    VytCIH* c = p.pressedClip;
    c->AddRef();
    // A clip being dragged counts as inside wherever the pointer is. If some other clip is being
    // dragged, the release is an outside one.
    bool inside = (p.dragged && p.dragged == c) ||
                  (!p.dragged && VytPointerInBounds(c) && c == p.underPointer);
    // The slot is cleared before the handler is dispatched; the count taken above keeps the clip
    // alive through it.
    VytSetPoolRef(p.pressedClip, nullptr);
    c->DispatchClipEvent(inside ? kEvRelease : kEvReleaseOutside, w, true);
    c->Release();
  }
  if (press && p.underPointer) {
    p.underPointer->DispatchClipEvent(kEvPress, w, true);
    VytSetPoolRef(p.pressedClip, p.underPointer);
  }
  if (!move) return;
  // As long as a clip is held down, it alone gets drag over and drag out, with rolledOver
  // remembering whether the pointer was last inside. The return keeps roll events from other
  // clips.
  if (VytCIH* c = p.pressedClip) {
    if (!p.rolledOver && VytPointerInBounds(c)) {
      c->DispatchClipEvent(kEvDragOver, w, true);
      VytSetPoolRef(p.rolledOver, c);
    } else if (p.rolledOver && !VytPointerInBounds(c)) {
      c->DispatchClipEvent(kEvDragOut, w, true);
      VytSetPoolRef(p.rolledOver, nullptr);
    }
    return;
  }
  VytCIH* under = p.underPointer;
  if (under && under != p.rolledOver) {
    if (p.rolledOver) p.rolledOver->DispatchClipEvent(kEvRollOut, w, true);
    VytSetPoolRef(p.rolledOver, under);
    under->DispatchClipEvent(kEvRollOver, w, true);
  } else if (p.rolledOver && p.rolledOver != under && !VytPointerInBounds(p.rolledOver)) {
    // No clip is under the pointer here, yet the old one rolls out only once the pointer has left
    // its bounds.
    p.rolledOver->DispatchClipEvent(kEvRollOut, w, true);
    VytSetPoolRef(p.rolledOver, nullptr);
  }
}

// ---- listeners ----

void callListener(VytValue* l, const char* name, uint32_t w) {
  bool own;
  VytValue* f = VytLookupOwnOrInherited(l, QVStringC(name), &own);
  if (!isScriptFunction(f)) return;
  // An inherited handler is replaced by a copy made for this listener; when no copy comes back,
  // the inherited function itself is queued.
  if (!own)
    if (VytScriptFunctionBase* copy = static_cast<VytScriptFunctionBase*>(f)->CloneInScope(l)) f = copy;
  uint32_t saved = VytCurrentEventWord();
  VytSetCurrentEventWord(w);
  VytActionQueue::QueueCall(l, f, 0);
  VytSetCurrentEventWord(saved);
}

void listenerObjects(uint32_t code, uint32_t state, uint32_t source, uint32_t w) {
  VytAnimationPoolData& p = P();
  VytInstanceSet& set = source == 1 ? p.mouseListeners : p.keyListeners;
  for (int32_t i = 0; i < set.Slots(); ++i) {
    VytValue* l = set.At(i);
    if (!l || isUndefined(l)) continue;
    if (source == 1) {
      // Mouse button words have code 0 and state 0 or 1. Wheel words have state 3 or 4 and carry
      // the amount in the code.
      if (code == 0 && (state == 0 || state == 1)) {
        callListener(l, state == 0 ? "onMouseDown" : "onMouseUp", w);
      } else if (state == 3 || state == 4) {
        if (vytIs(l, kVytCIHText)) {
          if (l == p.underPointer) {
            // The state gives the sign: code 2 passes 2 with state 3 and -2 with state 4. Only the
            // text field under the pointer receives it.
            int32_t v = state == 3 ? static_cast<int32_t>(code) : -static_cast<int32_t>(code);
            SetVariableByName(l, nullptr, QVStringC("scroll"), VytInteger::Create(v), true, false, true);
          }
        } else {
          callListener(l, "onMouseWheel", w);
        }
      }
    } else if (state == 0 || state == 1) {
      callListener(l, state == 0 ? "onKeyDown" : "onKeyUp", w);
    }
  }
}

// Clip listeners and button key conditions; true when a key condition took the word.
bool clipListeners(uint32_t code, uint32_t state, uint32_t w, uint32_t source, bool first) {
  VytAnimationPoolData& p = P();
  VytCIH* candidate = nullptr;
  bool keyPressRan = false;
  for (int32_t i = 0; i < p.clipListeners.Slots(); ++i) {
    VytValue* v = p.clipListeners.At(i);
    if (!v || !isCIH(v)) continue;
    VytCIH* h = static_cast<VytCIH*>(v);
    h->AddRef();
    // The clip under the pointer is searched only on the first word of a pass. A later clip
    // replaces the candidate when it is drawn above it and is not one of its descendants.
    if (first && allVisible(h) && takesMouse(h) && VytPointerInBounds(h)) {
      if (!candidate || (!candidate->IsAncestor(h) && drawnAbove(h, candidate))) candidate = h;
    }
    if (source == 1) {
      if (state == 0) h->DispatchClipEvent(kEvMouseDown, w, true);
      else if (state == 1) h->DispatchClipEvent(kEvMouseUp, w, true);
      else if (state == 5 && h->getVtblIndex() != kVytCIHText) h->DispatchClipEvent(kEvMouseMove, w, true);
    } else if (state == 0 && (code == 501 || code == 502)) {
      // These two codes give a key-down event but no key-press event.
      h->DispatchClipEvent(kEvKeyDown, w, false);
    } else if (state == 0) {
      h->DispatchClipEvent(kEvKeyDown, w, false);
      // Key press goes from clip to clip until one reports that something ran or was queued, which
      // also rules out the button conditions below.
      if (!keyPressRan) keyPressRan = h->DispatchClipEvent(kEvKeyPress, w, true);
    } else if (state == 1) {
      h->DispatchClipEvent(kEvKeyUp, w, false);
    }
    h->Release();
  }
  if (state == 0 && !keyPressRan && code != 0) {
    for (int32_t i = 0; i < p.buttons.Slots(); ++i) {
      VytValue* v = p.buttons.At(i);
      if (!v || !isCIH(v)) continue;
      VytCIH* b = static_cast<VytCIH*>(v);
      const VytCharRef* def = buttonDef(b);
      if (!def || !b->parent) continue;
      const VytMovieImage* m = def->owner;
      uint32_t n = m->Word(def->offset + 52), rows = m->Word(def->offset + 56);
      for (uint32_t r = 0; r < n; ++r) {
        uint32_t row = rows + r * kButtonActionRowSize;
        // The key sits in bits 9 to 15 of the condition word: 0x1A00 stands for code 13. Codes
        // above 127 can never match.
        if (((m->Word(row) >> 9) & 0x7F) == code) {
          VytActionQueue::QueueFrameActions(m, m->Word(row + 4), b->parent, 0);
          // Taking the word here ends it entirely: no pointer update, no listeners and no focus
          // move follow for it.
          return true;
        }
      }
    }
  }
  // This has to come before clipsAsButtons, which presses and rolls over whatever underPointer
  // holds. Without a candidate the slot is emptied.
  if (first) VytSetPoolRef(p.underPointer, candidate);
  bool mouseButton = source == 1 && code == 0;
  clipsAsButtons(mouseButton && state == 0, mouseButton && state == 1, source == 1 && state == 5, w);
  if (source == 1) buttonHover();
  return false;
}

// ---- focus navigation ----

bool gridOf(const QVStringC& name, int32_t* a, int32_t* b) {
  // Reads the two trailing numbers of a name from its end: "item_3_12" gives 3 and 12, while
  // "item_12" is refused for lack of a second number. The outputs are written only on success.
  const char* s = name.c_str();
  int n = static_cast<int>(name.Size());
  int i = n;
  while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
  if (i == n || i == 0 || s[i - 1] != '_') return false;
  int j = i - 1;
  int k = j;
  while (k > 0 && s[k - 1] >= '0' && s[k - 1] <= '9') --k;
  if (k == j) return false;
  *a = 0;
  for (int q = k; q < j; ++q) *a = *a * 10 + (s[q] - '0');
  *b = 0;
  for (int q = i; q < n; ++q) *b = *b * 10 + (s[q] - '0');
  return true;
}

VytCIH* navigationTarget(uint32_t dir, VytCIH* container, VytCIH* from) {
  for (int guard = 0; container && guard < 64; ++guard) {
    int32_t fa = 0, fb = 0;
    // A starting name without grid numbers counts as position 0, 0.
    if (from) gridOf(from->name, &fa, &fb);
    VytNativeHash* vars = container->GetMemberHash();
    VytCIH* best = nullptr;
    int32_t bestScore = 0;
    for (int i = vars ? vars->First() : -1; i >= 0; i = vars->Next(i)) {
      VytValue* v = vars->GetAt(i);
      int32_t a, b;
      if (!isNavigable(v) || v == from || !gridOf(vars->NameAt(i), &a, &b)) continue;
      // Without a starting point the first navigable member with a grid name is taken, in the
      // order of the variable table.
      if (!from) {
        best = static_cast<VytCIH*>(v);
        break;
      }
      // Distance across the direction costs ten times the distance along it. Going left from 3, 2,
      // the member at 1, 2 scores 2 and the one at 2, 3 scores 11, so the first wins. On a tie the
      // earlier member stays.
      int32_t da = a - fa, db = b - fb, score;
      switch (dir) {
        case 1: if (da >= 0) continue; score = 10 * std::abs(db) - da; break;
        case 2: if (da < 1) continue; score = 10 * std::abs(db) + da; break;
        case 14: if (db >= 0) continue; score = 10 * std::abs(da) - db; break;
        case 15: if (db < 1) continue; score = 10 * std::abs(da) + db; break;
        default: continue;
      }
      if (!best || score < bestScore) {
        best = static_cast<VytCIH*>(v);
        bestScore = score;
      }
    }
    if (best) {
      // A sprite is a group to enter, not a final target: the search restarts inside it without a
      // starting point.
      if (best->getVtblIndex() == kVytCIHSprite) {
        container = best;
        from = nullptr;
        continue;
      }
      return best;
    }
    // Nothing lies that way in this container, so the search goes one level up and starts from the
    // container itself. The limit of 64 steps ends a search that keeps going in and out.
    from = container;
    container = container->parent;
  }
  return nullptr;
}

// The "_left", "_right", "_up" or "_down" member of the focus's parent; `handled` when a function
// there swallowed the key.
VytCIH* navigationOverride(uint32_t code, uint32_t state, bool* handled) {
  *handled = false;
  VytAnimationPoolData& p = P();
  VytCIH* f = p.focus;
  if (state != 0 || !f || !f->parent) return nullptr;
  const char* name = code == 1 ? "_left" : code == 2 ? "_right" : code == 14 ? "_up" : code == 15 ? "_down" : nullptr;
  if (!name) return nullptr;
  VytCIH* parent = f->parent;
  VytNativeHash* vars = parent->GetMemberHash();
  VytValue* v = vars ? vars->Lookup(QVStringC(name)) : nullptr;
  if (!v) return nullptr;
  if (isString(v)) {
    VytValue* object = nullptr;
    QVStringC leftover;
    VytInterpreter().SplitTargetPath(parent, nullptr, c_string(v)->Text(), &object, &leftover);
    if (!object) return nullptr;
    // The whole path named an object; otherwise the leftover is a member to look up in the clip
    // that the path reached.
    if (leftover.Size() == 0) {
      v = object;
    } else if (isClipOrRoot(object)) {
      VytNativeHash* h = object->GetMemberHash();
      v = h ? h->Lookup(leftover) : nullptr;
    } else {
      return nullptr;
    }
  } else if (isScriptFunction(v) || isNativeFunction(v)) {
    VytActionInterpreter& in = VytInterpreter();
    parent->AddRef();
    int32_t depth = in.depth;
    VytValue* result = nullptr;
    if (in.PushThis(parent)) {
      int32_t saved = BeginActionBlock();
      // A result is taken only if the call left the stack deeper than before. It gets its own
      // count because the stack is cut back right below.
      if (saved >= 0 && in.InvokeFunction(parent, v, 0) >= 0 && in.depth > depth) {
        result = in.At(0);
        result->AddRef();
      }
      EndActionBlock(saved);
      in.PopAboveBase(depth);
      in.PopThis();
    }
    parent->Release();
    bool instance = result && isCIH(result);
    VytCIH* target = instance && isNavigable(result) ? static_cast<VytCIH*>(result) : nullptr;
    if (result) result->Release();
    // A function that answers no instance has dealt with the key itself. An instance that cannot
    // be navigated to gives no target either, but leaves the key to the normal search.
    if (!instance) *handled = true;
    return target;
  }
  return isNavigable(v) ? static_cast<VytCIH*>(v) : nullptr;
}

void selectAndNavigate(VytCIH* target, uint32_t code, uint32_t state) {
  VytAnimationPoolData& p = P();
  if (code == 0) {
    VytCIH* f = p.focus;
    if (!f) {
      // Without a focus only the pressed flag is kept, so that later moves know a button is down.
      p.pressed = state != 1;
      return;
    }
    f->AddRef();
    // The pressed flag pairs the words: a second press or a release without a press does nothing.
    if (!p.pressed && state == 0) {
      p.pressed = true;
      f->SetButtonState(4);
      transition(f, 0x4);
    } else if (p.pressed && state == 1) {
      p.pressed = false;
      uint32_t s = f->instance ? f->instance->buttonState : 0;
      // State 2 during a press means the pointer had left the button, so this is a release
      // outside. State 4 means it was still on it, a real release.
      if (s == 2) {
        f->SetButtonState(1);
        transition(f, 0x40);
        // The transition may have run scripts that changed the focus, so it is read again.
        if (VytCIH* g = p.focus) {
          g->AddRef();
          g->SetButtonState(2);
          transition(g, p.dragged && p.dragged == g->parent ? 0x8 : 0x1);
          g->Release();
        }
      } else if (s == 4) {
        f->SetButtonState(2);
        transition(f, 0x8);
      }
    }
    f->Release();
    return;
  }
  if ((code != 1 && code != 2 && code != 14 && code != 15) || p.pressed || state != 0) return;
  int32_t a, b;
  // A focus without grid numbers cannot be navigated from. It is rolled out, and the first button
  // with a grid name takes its place.
  if (!p.focus || !gridOf(p.focus->name, &a, &b)) {
    if (VytCIH* old = p.focus) {
      old->AddRef();
      old->SetButtonState(1);
      transition(old, 0x2);
      VytSetPoolRef(p.focus, nullptr);
      old->Release();
    }
    for (int32_t i = 0; i < p.buttons.Slots(); ++i) {
      VytValue* v = p.buttons.At(i);
      if (v && isCIH(v) && gridOf(static_cast<VytCIH*>(v)->name, &a, &b)) {
        VytCIH* nb = static_cast<VytCIH*>(v);
        VytSetPoolRef(p.focus, nb);
        nb->SetButtonState(2);
        transition(nb, 0x1);
        break;
      }
    }
  }
  // The same key press then moves on from the button that was just given the focus.
  VytCIH* f = p.focus;
  if (!f) return;
  // An override clip is searched from its first grid member; an override button is used as it is.
  VytCIH* t = nullptr;
  if (target)
    t = isClipOrRoot(target) ? navigationTarget(code, target, nullptr) : target;
  else
    t = navigationTarget(code, f->parent, f);
  if (!t || t == f) return;
  f->AddRef();
  t->AddRef();
  // Both states change before either transition runs scripts, and p.focus moves only after both,
  // so those scripts still find the old focus.
  f->SetButtonState(1);
  t->SetButtonState(2);
  transition(f, 0x2);
  transition(t, 0x1);
  VytSetPoolRef(p.focus, t);
  t->Release();
  f->Release();
}

void oneWord(uint32_t w, bool first) {
  VytAnimationPoolData& p = P();
  uint32_t code, state, source;
  // Two zero low bits mark a pointer move, with x from bit 17 up and y in bits 2 to 16: x 100 and
  // y 50 make 13107400.
  if ((w & 3) == 0) {
    p.pointerX = static_cast<int32_t>(w >> 17);
    p.pointerY = static_cast<int32_t>((w >> 2) & 0x7FFF);
    source = 1, state = 5, code = 200;
  } else {
    // Other words hold the source in bits 2 to 9, the state in bits 10 to 16 and the code above.
    // 131077 is code 1, state 0, source 1.
    source = (w >> 2) & 0xFF;
    state = (w >> 10) & 0x7F;
    code = w >> 17;
  }
  if (clipListeners(code, state, w, source, first)) return;
  listenerObjects(code, state, source, w);
  bool handled;
  VytCIH* target = navigationOverride(code, state, &handled);
  if (handled) return;
  // The target is held because the transitions in selectAndNavigate can run scripts.
  if (target) target->AddRef();
  selectAndNavigate(target, code, state);
  if (target) target->Release();
}

}  // namespace

void VytInputPass(const uint32_t* words, int32_t count) {
  if (!VytIsRunning()) return;
  VytAnimationPoolData& p = P();
  // The dragged clip is handled before oneWord stores the pointer positions of this pass.
  if (p.dragged && p.dragged->getIsDefined()) p.dragMovieClip();
  for (int32_t i = 0; i < count; ++i) oneWord(words[i], i == 0);
}
