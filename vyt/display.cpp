/*
 * Keeps the tree of placed instances and takes it through each frame. AdvanceFrame steps a clip,
 * applyFrame or GotoFrame turns the movie's commands into changes of depth-sorted child lists, and
 * frame actions go to the action queue. Rendering then walks the same tree with one shared render
 * state and records the buttons it draws as hits. The pool holds counted references to buttons,
 * listeners and pointer targets, so an instance is unregistered there before its data goes.
 * VytDisplayInitialise must come first, as it makes the pool and installs the hooks.
 */
#include "vyt/display.h"
#include "vyt/text_field.h"

#include <cmath>
#include <cstring>
#include <new>

#include "vyt/action_queue.h"
#include "vyt/frame_list.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/runtime.h"
#include "vyt/text_hooks.h"

using namespace vytimg;

VytTextHooks g_vytTextHooks{};

namespace {

// Null before VytDisplayInitialise and after VytDisplayShutdown. VytPool returns it without a
// test, so its callers must stay between the two.
VytAnimationPoolData* g_pool = nullptr;
VytRenderState g_renderState;
// While set, Unregister skips the unload event and the onUnload handler, so tearing down the tree
// starts no unload scripts.
bool g_stopping = false;

const VytUserFunctions* hostTable() { return VytGetUserFunctions(); }


// The class alone isn't enough: a removed clip that is still referenced keeps its class but has
// lost its definition or its data, and must not be stepped.
bool isClip(const VytCIH* h) {
  uint32_t c = h->getVtblIndex();
  return (c == kVytCIHSprite || c == kVytCIHMovie) && h->getIsDefined() && h->instance;
}

// A kind without an instance class gives kVytNone, on which Place refuses the character.
uint32_t classOfKind(VytCharacterType kind) {
  switch (kind) {
    case kShape: return kVytCIHShape;
    case kText: return kVytCIHText;
    case kButton: return kVytCIHButton;
    case kSprite: return kVytCIHSprite;
    case kKind8: return kVytCIHMorph;
    case kKind10: return kVytCIHStaticText;
    default: return kVytNone;
  }
}

VytCharacterType kindOf(const VytCharRef& c) {
  return static_cast<VytCharacterType>(c.owner ? c.owner->Word(c.offset) : 0);
}

// A character's words, read only when they lie inside its image.
bool hasBytes(const VytMovieImage* m, uint32_t off, uint32_t len) {
  // Comparing len with what is left after off avoids the sum off + len, which could wrap around
  // and pass.
  return m && off <= m->size && len <= m->size - off;
}

// The index is 64 bits wide so that -1, which a move record carries for no character, and a full
// unsigned index can both be tested.
VytCharRef charAt(const VytMovieImage* m, int64_t index) {
  if (!m || index < 0 || index >= static_cast<int64_t>(m->charCount)) return VytCharRef{};
  return m->chars[index];
}

void* handleOf(const VytMovieImage* m, uint32_t index) {
  return m && index < m->charCount && m->handles ? m->handles[index] : nullptr;
}

bool sameName(const QVStringC& a, const QVStringC& b) {
  return a.Size() == b.Size() && std::memcmp(a.c_str(), b.c_str(), a.Size()) == 0;
}

}  // namespace

// ---- sets -----------------------------------------------------------------------------------------

bool VytInstanceSet::Init(int32_t slots) {
  at_ = static_cast<VytValue**>(VytAlloc(static_cast<uint32_t>(slots) * sizeof(VytValue*)));
  if (!at_) return false;
  slots_ = slots;
  count_ = 0;
  for (int32_t i = 0; i < slots; ++i) at_[i] = nullptr;
  return true;
}

void VytInstanceSet::Destroy() {
  if (!at_) return;
  for (int32_t i = 0; i < slots_; ++i)
    if (VytValue* v = at_[i]) {
      // The slot is emptied before the release, so that anything the release sets off no longer
      // finds the value here.
      at_[i] = nullptr;
      v->Release();
    }
  VytFree(at_, static_cast<uint32_t>(slots_) * sizeof(VytValue*));
  at_ = nullptr;
  slots_ = count_ = 0;
}

// Takes a reference of its own. The search starts just past the count, where a free slot is
// likely, and wraps around, so holes left by Remove are found too. Duplicates aren't checked here;
// RegisterInstance asks Contains first.
bool VytInstanceSet::Add(VytValue* v) {
  if (!at_ || !v || count_ >= slots_) return false;
  int32_t start = (count_ + 1) % slots_;
  for (int32_t k = 0; k < slots_; ++k) {
    int32_t i = (start + k) % slots_;
    if (!at_[i]) {
      v->AddRef();
      at_[i] = v;
      ++count_;
      return true;
    }
  }
  return false;
}

bool VytInstanceSet::Remove(VytValue* v) {
  if (!v) return false;
  for (int32_t i = 0; i < slots_; ++i)
    if (at_[i] == v) {
      // The slot and the count are settled before the release, because the set's reference may be
      // the last one and v mustn't be used afterwards.
      at_[i] = nullptr;
      --count_;
      v->Release();
      return true;
    }
  return false;
}

bool VytInstanceSet::Contains(const VytValue* v) const {
  if (!v) return false;
  for (int32_t i = 0; i < slots_; ++i)
    if (at_[i] == v) return true;
  return false;
}

void VytInstanceSet::Mark() const {
  for (int32_t i = 0; i < slots_; ++i)
    if (at_[i]) VytMarkValue(at_[i]);
}

// ---- render state ---------------------------------------------------------------------------------

void VytMatrixConcat(const float* m1, const float* m2, float* out) {
  // A point goes through m2 first and then m1, with new x = m[0]x + m[2]y + m[4] and new y = m[1]x
  // + m[3]y + m[5]. The result is built in r because out may be one of the inputs, as in
  // ConcatMatrix.
  float r[6] = {m1[0] * m2[0] + m1[2] * m2[1], m1[1] * m2[0] + m1[3] * m2[1],
                m1[0] * m2[2] + m1[2] * m2[3], m1[1] * m2[2] + m1[3] * m2[3],
                m1[0] * m2[4] + m1[2] * m2[5] + m1[4], m1[1] * m2[4] + m1[3] * m2[5] + m1[5]};
  std::memcpy(out, r, sizeof r);
}

VytRenderState& VytTheRenderState() { return g_renderState; }

void VytRenderState::Reset() {
  // The first four colour numbers multiply and the last four add, so this is the colour that
  // changes nothing.
  static const float kColour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  static const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(colour, kColour, sizeof colour);
  std::memcpy(matrix, kIdentity, sizeof matrix);
  colourDepth = matrixDepth = 0;
}

// The stacks are fixed at 16 levels; deeper nesting keeps the top level instead of overrunning.
void VytRenderState::PushColour() {
  if (colourDepth < 16) std::memcpy(colourStack[colourDepth], colour, sizeof colour);
  // The depth counts on past 16 so that pushes and pops still pair up: a 17th push saves nothing,
  // its pop restores nothing, and the pop after that finds its own level again.
  ++colourDepth;
}
void VytRenderState::PopColour() {
  if (colourDepth <= 0) return;
  --colourDepth;
  if (colourDepth < 16) std::memcpy(colour, colourStack[colourDepth], sizeof colour);
}
void VytRenderState::ConcatColour(const float* c) {
  // Factors multiply down the tree and offsets add up: two nested clips with factor 0.5 draw at
  // 0.25. An inner offset isn't scaled by the outer factor.
  for (int i = 0; i < 4; ++i) {
    colour[i] *= c[i];
    colour[4 + i] += c[4 + i];
  }
  const VytUserFunctions* host = hostTable();
  if (host && host->setColourTransform) host->setColourTransform(colour);
}
void VytRenderState::PushMatrix() {
  if (matrixDepth < 16) std::memcpy(matrixStack[matrixDepth], matrix, sizeof matrix);
  ++matrixDepth;
}
void VytRenderState::PopMatrix() {
  if (matrixDepth <= 0) return;
  --matrixDepth;
  if (matrixDepth < 16) std::memcpy(matrix, matrixStack[matrixDepth], sizeof matrix);
  const VytUserFunctions* host = hostTable();
  if (host && host->setTransform) host->setTransform(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
}
void VytRenderState::ConcatMatrix(const float* m) {
  VytMatrixConcat(matrix, m, matrix);
  const VytUserFunctions* host = hostTable();
  if (host && host->setTransform) host->setTransform(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
}
void VytRenderState::GetMatrix(float* out) const {
  static const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(out, matrixDepth > 0 ? matrix : kIdentity, 6 * sizeof(float));
}
void VytRenderState::TransformRect(const float* in, float* grow) const {
  // The four corners are transformed one by one, as after a rotation a different one can be the
  // outermost. grow only gets larger, so the caller has to start it inside out, as VytGetBounds
  // does.
  const float xs[4] = {in[0], in[2], in[0], in[2]}, ys[4] = {in[1], in[1], in[3], in[3]};
  for (int i = 0; i < 4; ++i) {
    float x = matrix[0] * xs[i] + matrix[2] * ys[i] + matrix[4];
    float y = matrix[1] * xs[i] + matrix[3] * ys[i] + matrix[5];
    if (x < grow[0]) grow[0] = x;
    if (y < grow[1]) grow[1] = y;
    if (x > grow[2]) grow[2] = x;
    if (y > grow[3]) grow[3] = y;
  }
}

// ---- pool -----------------------------------------------------------------------------------------

VytAnimationPoolData& VytPool() { return *g_pool; }

void VytSetPoolRef(VytCIH*& field, VytCIH* v) {
  if (field == v) return;
  // The field already holds the new, counted value when the old one is released, so code set off
  // by the release doesn't meet a dangling pointer.
  VytCIH* old = field;
  field = v;
  if (v) v->AddRef();
  if (old) old->Release();
}

void VytAnimationPoolData::AddHit(VytCIH* button, const float* matrix) {
  // When the table is full, further buttons are drawn but not recorded. The matrix is copied, and
  // the button stays counted until ClearHits or RemoveHit.
  if (hitCount >= hitCapacity) return;
  button->AddRef();
  hits[hitCount].button = button;
  std::memcpy(hits[hitCount].matrix, matrix, 6 * sizeof(float));
  ++hitCount;
}

void VytAnimationPoolData::RemoveHit(VytCIH* button) {
  for (int32_t i = 0; i < hitCount;) {
    if (hits[i].button == button) {
      VytCIH* b = hits[i].button;
      // The last hit fills the gap, so i stays where it is to test the one just moved in. The
      // order of the hits isn't kept.
      hits[i] = hits[--hitCount];
      b->Release();
    } else {
      ++i;
    }
  }
}

void VytAnimationPoolData::ClearHits() {
  while (hitCount > 0) {
    VytCIH* b = hits[--hitCount].button;
    b->Release();
  }
}

void VytAnimationPoolData::dragMovieClip() {
  VytCIH* h = dragged;
  if (!h || !h->getIsDefined()) return;
  float x = static_cast<float>(pointerX) - dragOffsetX;
  float y = static_cast<float>(pointerY) - dragOffsetY;
  // -9999 stands for no limit on that side. With the pointer at 120, an offset of 20 and a right
  // limit of 80, x is 100 and is cut to 80.
  if (dragLeft != -9999.0f && x < dragLeft) x = dragLeft;
  if (dragRight != -9999.0f && x > dragRight) x = dragRight;
  if (dragTop != -9999.0f && y < dragTop) y = dragTop;
  if (dragBottom != -9999.0f && y > dragBottom) y = dragBottom;
  // Set as a script change, which marks the clip as scripted, so that a frame jump doesn't put
  // back the timeline's position for it.
  VytSetProperty(h, 0, x, true);
  VytSetProperty(h, 1, y, true);
}

// ---- queries --------------------------------------------------------------------------------------

VytItemList* VytChildList(VytCIH* h) {
  // Null tells callers that this instance can't hold children; Find and AdvanceAll accept it as an
  // empty list.
  if (!h || !h->instance) return nullptr;
  uint32_t c = h->getVtblIndex();
  if (c == kVytCIHSprite || c == kVytCIHMovie || c == kVytCIHButton) return &h->instance->children;
  return nullptr;
}

VytMovieImage* VytImageOf(VytCIH* h) {
  if (!h || !h->instance) return nullptr;
  if (h->getVtblIndex() == kVytCIHMovie) return h->instance->movie ? h->instance->movie->image : nullptr;
  return h->instance->character.owner;
}

// A level takes its frame list from the movie's own record, a sprite from 8 bytes into its
// character, and an empty sprite has none. The outputs are written only on success.
bool VytFrameListOf(VytCIH* h, const VytMovieImage** image, uint32_t* list) {
  if (!h || !h->instance) return false;
  if (h->getVtblIndex() == kVytCIHMovie) {
    VytMovieImage* m = VytImageOf(h);
    if (!m) return false;
    *image = m;
    *list = m->movieRecord + kRecFrameCount;
    return true;
  }
  if (h->getVtblIndex() != kVytCIHSprite || h->instance->emptyClip) return false;
  const VytCharRef& c = h->instance->character;
  if (!c.owner || (kindOf(c) != kSprite && kindOf(c) != kMovie)) return false;
  *image = c.owner;
  *list = c.offset + 8;
  return true;
}

int32_t VytFrameCount(VytCIH* h) {
  const VytMovieImage* m;
  uint32_t list;
  if (!VytFrameListOf(h, &m, &list)) return 0;
  return static_cast<int32_t>(m->Word(list));
}

int32_t VytFindFrameLabel(VytCIH* h, const QVStringC& label) {
  const VytMovieImage* m;
  uint32_t list;
  if (!VytFrameListOf(h, &m, &list)) return -1;
  return VytFrameList::FindLabel(*m, list, label);
}

bool VytCIH::IsAncestor(const VytCIH* other) const {
  // The walk starts at the parent, so a clip isn't its own ancestor. The guard ends it after 4096
  // steps if the parents should form a loop.
  int guard = 0;
  for (const VytCIH* p = other ? other->parent : nullptr; p && guard++ < 4096; p = p->parent)
    if (p == this) return true;
  return false;
}

VytCIH* VytCIH::GetLevelRoot() {
  int guard = 0;
  for (VytCIH* p = this; p && guard++ < 4096; p = p->parent) {
    uint32_t c = p->getVtblIndex();
    if (c == kVytCIHMovie || c == kVytCIHEmptyLevel) return p;
  }
  return nullptr;
}

void VytCharacterColour(const uint32_t* w, float* out) {
  // Both words hold four bytes, highest first, each scaled to 0..1. A factor word of 0xFF800000
  // gives 1, 0.502, 0 and 0.
  const uint32_t m = w[0], o = w[1];
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<float>((m >> (8 * (3 - i))) & 0xFF) / 255.0f;
    out[4 + i] = static_cast<float>((o >> (8 * (3 - i))) & 0xFF) / 255.0f;
  }
}

// ---- frame commands -------------------------------------------------------------------------------

namespace {

struct FrameCommands {
  const VytMovieImage* image = nullptr;
  uint32_t count = 0, table = 0;
  uint32_t At(uint32_t i) const { return image->Word(table + 4 * i); }
};

// A frame's row has the command count and the offset of a table of command offsets. out is
// complete only when the answer is true; for a frame out of range its image may already be set.
bool frameCommands(VytCIH* h, int32_t frame, FrameCommands& out) {
  uint32_t list;
  if (!VytFrameListOf(h, &out.image, &list)) return false;
  int32_t n = static_cast<int32_t>(out.image->Word(list));
  if (frame < 0 || frame >= n) return false;
  uint32_t row = out.image->Word(list + 4) + kFrameRowSize * static_cast<uint32_t>(frame);
  out.count = out.image->Word(row);
  out.table = out.image->Word(row + 4);
  return true;
}

void runBlockNow(const VytMovieImage* m, uint32_t stream, VytCIH* h) {
  const VytFrameHooks& hooks = VytGetFrameHooks();
  if (stream && hooks.runBlock) hooks.runBlock(const_cast<VytMovieImage*>(m), stream, h);
}

void playSound(const VytMovieImage* m, uint32_t index) {
  if (!m || index >= m->charCount || m->Word(m->CharOffset(index)) != kSound) return;
  const VytUserFunctions* host = hostTable();
  if (host && host->soundPlay) host->soundPlay(handleOf(m, index), 0);
}

void applyFrame(VytCIH* h, int32_t frame) {
  FrameCommands fc;
  if (!frameCommands(h, frame, fc)) return;
  VytMovieImage* m = const_cast<VytMovieImage*>(fc.image);
  // Scripts run below can remove this clip. The extra reference keeps the holder alive, and
  // h->instance is tested again because its data may be gone.
  h->AddRef();
  // Init actions run in a pass of their own, before the frame places anything. Negating the number
  // in the image marks the command as done, so it runs once for the loaded image however often the
  // frame comes back.
  for (uint32_t i = 0; i < fc.count; ++i) {
    uint32_t o = fc.At(i);
    if (!o || m->Word(o) != kCmdInitActions) continue;
    int32_t c = static_cast<int32_t>(m->Word(o + 4));
    if (c <= 0) continue;
    // Marked before the block runs, so that a block that leads back to this frame doesn't start
    // itself again.
    m->SetWord(o + 4, static_cast<uint32_t>(-c));
    runBlockNow(m, m->Word(o + 8), h);
  }
  for (uint32_t i = 0; i < fc.count && h->instance; ++i) {
    uint32_t o = fc.At(i);
    if (!o) continue;
    switch (m->Word(o)) {
      case kCmdPlace: {
        int32_t c = static_cast<int32_t>(m->Word(o + 12));
        // Flag 2 says that the record places a character, whose init actions have to run before
        // its instance exists.
        if ((m->Word(o + 4) & 2) && c >= 0) VytRunInitActions(h, static_cast<uint32_t>(c));
        if (h->instance) VytDisplayList::ExecutePlaceRecord(*m, o, h);
        break;
      }
      case kCmdRemove: VytDisplayList::RemoveAtDepth(h, static_cast<int32_t>(m->Word(o + 4))); break;
      case kCmdBackground: VytReportFirstFrameValue(m->Word(o + 4)); break;
      case kCmdSound: playSound(m, m->Word(o + 4)); break;
      default: break;
    }
  }
  h->Release();
}

// ---- the goto-frame rebuild ----

void collectFrame(const VytMovieImage* m, const FrameCommands& fc, int32_t frame, VytFrameStateList& s) {
  using Entry = VytFrameStateList::Entry;
  // Folds the commands of one frame into one entry for each depth. A removal stays in the list as
  // an entry without hasPlace, which tells Reconcile to remove what stands there.
  for (uint32_t i = 0; i < fc.count; ++i) {
    uint32_t o = fc.At(i);
    if (!o) continue;
    uint32_t kind = m->Word(o);
    if (kind == kCmdRemove) {
      Entry* e = s.Make(static_cast<int32_t>(m->Word(o + 4)));
      if (!e) continue;
      *e = Entry{};
      e->depth = static_cast<int32_t>(m->Word(o + 4));
      e->record = o;
      continue;
    }
    if (kind != kCmdPlace) continue;
    uint32_t flags = m->Word(o + 4);
    int32_t depth = static_cast<int32_t>(m->Word(o + 8));
    int32_t c = static_cast<int32_t>(m->Word(o + 12));
    Entry* e = s.Find(depth);
    // A move of something placed earlier in the range overwrites just the fields its flags name.
    // The creation frame stays that of the placing, which is how Reconcile knows the instance
    // again.
    if (e && e->hasPlace && c == -1) {
      VytPlaceState& p = e->place;
      if (flags & 4)
        for (int k = 0; k < 6; ++k) p.matrix[k] = VytWordFloat(m->Word(o + 16 + 4 * k));
      if (flags & 8) p.colour[0] = m->Word(o + 40), p.colour[1] = m->Word(o + 44);
      if (flags & 0x80) p.clipActions = m->Word(o + 60);
      if (flags & 0x10) p.ratio = VytWordFloat(m->Word(o + 48));
      e->record = o;
      p.flags |= flags;
      continue;
    }
    e = s.Make(depth);
    if (!e) continue;
    *e = Entry{};
    e->depth = depth;
    e->record = o;
    e->hasPlace = true;
    VytPlaceState& p = e->place;
    // A move whose placing lies before the collected range ends up here too, with character -1 and
    // so without an owner; ApplyState then changes the transform and keeps the instance.
    p.character = charAt(m, c);
    p.flags = flags;
    for (int k = 0; k < 6; ++k) p.matrix[k] = VytWordFloat(m->Word(o + 16 + 4 * k));
    p.colour[0] = m->Word(o + 40);
    p.colour[1] = m->Word(o + 44);
    p.clipActions = (flags & 0x80) ? m->Word(o + 60) : 0;
    p.ratio = (flags & 0x10) ? VytWordFloat(m->Word(o + 48)) : 0.0f;
    p.creationFrame = frame;
    p.clipDepth = (flags & 0x40) ? static_cast<int32_t>(m->Word(o + 56)) : -1;
    p.name = (flags & 0x20) ? m->Word(o + 52) : 0;
  }
}

void applyEntryTransform(VytCIH* item, const VytPlaceState& p) {
  // A clip that script has moved keeps its own matrix and colour over a jump.
  if (item->state & kStateScripted) return;
  if (p.flags & 8) VytCharacterColour(p.colour, item->colour);
  if (p.flags & 4) std::memcpy(item->matrix, p.matrix, sizeof item->matrix);
}

}  // namespace

VytFrameStateList::Entry* VytFrameStateList::Find(int32_t depth) {
  for (uint32_t i = 0; i < count; ++i)
    if (at[i].depth == depth) return &at[i];
  return nullptr;
}

VytFrameStateList::Entry* VytFrameStateList::Make(int32_t depth) {
  if (Entry* e = Find(depth)) return e;
  if (count >= capacity) return nullptr;
  // Inserts in depth order, which Reconcile's walk needs. After a shift the returned slot still
  // holds its old contents, so callers must assign a fresh Entry first.
  uint32_t i = count;
  while (i > 0 && at[i - 1].depth > depth) {
    at[i] = at[i - 1];
    --i;
  }
  ++count;
  return &at[i];
}

void VytDisplayList::RemoveAndUnregister(VytCIH* parent, VytCIH* item) {
  item->AddRef();
  // Unregister comes first, as the unload code it runs still needs the instance in its list and
  // with its data. Queued actions, focus and name go next, before RemoveInstance.
  item->Unregister(true);
  VytActionQueue::RemoveClipActions(item);
  if (g_pool && g_pool->focus == item) VytSetPoolRef(g_pool->focus, nullptr);
  if (item->name.Size() && parent->instance) {
    VytNativeHash& vars = parent->instance->members;
    // The name is removed only while it still refers to this item, since script may have given the
    // member another value.
    if (vars.Lookup(item->name) == item) vars.Remove(item->name);
  }
  RemoveInstance(item);
  item->Release();
}

void VytDisplayList::CreateFromState(VytCIH* h, const VytMovieImage* m, const VytFrameStateList::Entry& e) {
  int32_t c = static_cast<int32_t>(m->Word(e.record + 12));
  if (c >= 0) VytRunInitActions(h, static_cast<uint32_t>(c));
  PlaceFromState(h, m, e);
}

VytCIH* VytDisplayList::PlaceFromState(VytCIH* h, const VytMovieImage* m, const VytFrameStateList::Entry& e) {
  const VytPlaceState& p = e.place;
  if (!h->instance || !p.character.owner) return nullptr;
  QVStringC name;
  if (p.flags & 0x20) name = m->Text(p.name);
  PlaceOptions o;
  o.matrix = (p.flags & 4) ? p.matrix : nullptr;
  o.clipActionsImage = m;
  o.clipActions = (p.flags & 0x80) ? p.clipActions : 0;
  o.ratio = p.ratio;
  VytCIH* inst = PlaceWithColourBytes(h, e.depth, p.character, (p.flags & 0x20) ? &name : nullptr, true,
                                      p.clipDepth, (p.flags & 8) ? p.colour : nullptr, o);
  if (inst && inst->instance) {
    // The new instance took the parent's current frame, which in a jump is still the old one, so
    // the frame of the placing command is written over it for the next jump to compare.
    inst->SetCreationFrame(p.creationFrame);
    inst->instance->creationFrame = p.creationFrame;
  }
  return inst;
}

void VytDisplayList::ApplyState(VytCIH* h, const VytMovieImage* m, VytCIH* item, const VytFrameStateList::Entry& e) {
  if (e.place.character.owner) {
    RemoveAndUnregister(h, item);
    CreateFromState(h, m, e);
  } else {
    applyEntryTransform(item, e.place);
  }
}

// Walks the children and the entries together, both sorted by depth. A child without an entry is
// removed on a backward jump and kept on a forward one, an entry without a child is created, and
// equal depths are compared.
void VytDisplayList::Reconcile(VytCIH* h, const VytMovieImage* m, VytFrameStateList& s, bool forward) {
  uint32_t e = 0;
  VytCIH* item = h->instance->children.first;
  if (item) item->AddRef();
  while (item && h->instance) {
    // The walk ends at kVytScriptDepthBase, so children from that depth up are untouched by a
    // jump.
    if (item->Depth() > kVytScriptDepthBase - 1) break;
    VytCIH* next = item->next;
    // next is held because removing the item clears its links, and scripts run on the way may
    // release the neighbour.
    if (next) next->AddRef();
    if (e >= s.count || item->Depth() < s.at[e].depth) {
      if (!forward) RemoveAndUnregister(h, item);
    } else if (item->Depth() > s.at[e].depth) {
      while (e < s.count && s.at[e].depth < item->Depth()) {
        if (s.at[e].hasPlace) CreateFromState(h, m, s.at[e]);
        ++e;
      }
      // next is fetched again on the following pass, so its reference is given back, while the
      // item keeps its own.
      if (next) next->Release();
      continue;  // the same item again
    } else {
      const VytFrameStateList::Entry& en = s.at[e++];
      // Same creation frame and same character mean the same instance, which keeps its state and
      // gets just the transform. A clip placed in frame 2 survives a jump from 8 to 5, but is
      // remade if the entry was placed in frame 4.
      const VytPlaceState& p = en.place;
      bool levelRoot = item->getVtblIndex() == kVytCIHMovie;
      // An empty clip has no timeline character to compare, so it is left as it is.
      if (isClip(item) && item->instance->emptyClip) {
      } else if (!en.hasPlace) {
        RemoveAndUnregister(h, item);
      } else if (p.creationFrame != item->CreationFrame() ||
                 (p.character.owner && item->instance &&
                  (classOfKind(kindOf(p.character)) != item->getVtblIndex() ||
                   p.character.owner != item->instance->character.owner ||
                   p.character.offset != item->instance->character.offset))) {
        if (!levelRoot) ApplyState(h, m, item, en);
      } else {
        applyEntryTransform(item, p);
      }
    }
    item->Release();
    item = next;
  }
  if (item) item->Release();
  for (; e < s.count && h->instance; ++e)
    if (s.at[e].hasPlace) CreateFromState(h, m, s.at[e]);
}

void VytRunFrameActions(VytCIH* h, int32_t frame) {
  FrameCommands fc;
  if (!frameCommands(h, frame, fc)) return;
  h->AddRef();
  for (uint32_t i = 0; i < fc.count; ++i) {
    uint32_t o = fc.At(i);
    if (o && fc.image->Word(o) == kCmdActions) runBlockNow(fc.image, fc.image->Word(o + 4), h);
  }
  h->Release();
}

void VytQueueFrameActions(VytCIH* h, int32_t frame) {
  FrameCommands fc;
  if (!frameCommands(h, frame, fc)) return;
  for (uint32_t i = 0; i < fc.count; ++i) {
    uint32_t o = fc.At(i);
    if (o && fc.image->Word(o) == kCmdActions)
      VytActionQueue::QueueFrameActions(fc.image, fc.image->Word(o + 4), h, h->instance->frameTag);
  }
}

// Does nothing for the current frame or one out of range. The next frame is applied as usual;
// other jumps collect the commands in between and reconcile once, so clips that live only within
// the skipped frames are never created.
void VytCIH::GotoFrame(int32_t f) {
  VytCIH* h = this;
  if (!isClip(h)) return;
  VytMovieInstance* d = h->instance;
  int32_t count = VytFrameCount(h);
  if (f < 0 || f >= count || f == d->currentFrame) return;
  h->AddRef();
  if (f == d->currentFrame + 1) {
    // Set before the commands run, because newInstanceData reads the parent's current frame as the
    // creation frame of what is placed.
    d->currentFrame = f;
    applyFrame(h, f);
  } else {
    bool forward = d->currentFrame < f;
    // From frame 2 to 6 it collects 2..6, and from 6 to 2 it collects 0..2, since going back needs
    // the display worked out from the start.
    int32_t from = forward ? (d->currentFrame < 0 ? 0 : d->currentFrame) : 0;
    VytFrameStateList s;
    uint32_t total = 0;
    FrameCommands fc;
    // The number of commands is an upper bound for the number of depths, so one block of that size
    // is enough.
    for (int32_t i = from; i <= f; ++i)
      if (frameCommands(h, i, fc)) total += fc.count;
    if (total) {
      s.at = static_cast<VytFrameStateList::Entry*>(VytAlloc(total * sizeof(VytFrameStateList::Entry)));
      s.capacity = s.at ? total : 0;
    }
    const VytMovieImage* m = nullptr;
    for (int32_t i = from; i <= f; ++i)
      if (frameCommands(h, i, fc)) {
        m = fc.image;
        collectFrame(fc.image, fc, i, s);
      }
    if (m && h->instance) VytDisplayList::Reconcile(h, m, s, forward);
    if (s.at) VytFree(s.at, total * sizeof(VytFrameStateList::Entry));
  }
  // d isn't used any more here, as the scripts run above may have destroyed the data.
  if (h->instance) {
    h->instance->currentFrame = f;
    h->instance->frameTag = f;
    VytQueueFrameActions(h, f);
  }
  h->Release();
}

// ---- the display list -----------------------------------------------------------------------------

VytCIH* VytDisplayList::Find(VytItemList* list, int32_t depth, const QVStringC* name, VytCIH** predecessor) {
  // An undefined child with the wanted name wins over the one at the depth, which lets Place bring
  // it back. The predecessor doesn't depend on that: it is the last child below the depth.
  VytCIH* hit = nullptr;
  if (name && list)
    for (VytCIH* it = list->first; it; it = it->next)
      if (!it->getIsDefined() && sameName(it->name, *name)) {
        hit = it;
        break;
      }
  VytCIH* pred = nullptr;
  for (VytCIH* it = list ? list->first : nullptr; it; it = it->next) {
    if (it->Depth() < depth) {
      pred = it;
      continue;
    }
    if (!hit && it->Depth() == depth) hit = it;
    break;
  }
  if (predecessor) *predecessor = pred;
  return hit;
}

namespace {
// A null predecessor means the front of the list. No reference is taken here; CreateAt and Insert
// count the item themselves.
void linkAfter(VytItemList* list, VytCIH* pred, VytCIH* item) {
  item->prev = pred;
  item->next = pred ? pred->next : list->first;
  if (item->next) item->next->prev = item;
  if (pred)
    pred->next = item;
  else
    list->first = item;
}
bool isLinked(VytItemList* list, VytCIH* item) { return item->prev || list->first == item; }
}  // namespace

VytCIH* VytDisplayList::CreateAt(VytItemList* list, int32_t depth, uint32_t classIndex, VytMovieInstance* data,
                                 VytCIH* parent) {
  VytCIH* pred = nullptr;
  Find(list, depth, nullptr, &pred);
  VytCIH* h = VytNewHolder(classIndex, parent);
  if (!h) return nullptr;
  h->instance = data;
  h->setIsDefined(true);
  h->state = kStateVisible;
  h->SetDepth(depth);
  h->SetCreationFrame(-1);
  h->AddRef();  // the list's reference
  linkAfter(list, pred, h);
  return h;
}

// The item goes in front of one already at the same depth, and the list takes its own reference.
void VytDisplayList::Insert(VytItemList* list, int32_t depth, VytCIH* item) {
  VytCIH* pred = nullptr;
  for (VytCIH* it = list->first; it && it->Depth() < depth; it = it->next) pred = it;
  item->AddRef();
  linkAfter(list, pred, item);
  item->SetDepth(depth);
}

// Releases nothing: the reference the list held passes to the caller, who must release it.
VytCIH* VytDisplayList::Unlink(VytItemList* list, VytCIH* item) {
  if (item->prev)
    item->prev->next = item->next;
  else if (list->first == item)
    list->first = item->next;
  if (item->next) item->next->prev = item->prev;
  item->prev = item->next = nullptr;
  return item;
}

namespace {

// The instance data of the class's kind.
VytMovieInstance* newKindData(uint32_t cls, void* block) {
  // Each kind is built in a block of sizeof(VytMovieInstance), and is destroyed and freed as one
  // too, so a kind's type must not be larger than that.
  switch (cls) {
    case kVytCIHShape: return new (block) VytShapeInstance();
    case kVytCIHButton: return new (block) VytButtonInstance();
    case kVytCIHSprite: return new (block) VytSpriteInstance();
    case kVytCIHMorph: return new (block) VytMorphInstance();
    case kVytCIHStaticText: return new (block) VytStaticTextInstance();
    default: return new (block) VytMovieInstance();  // edit texts: the text-field code's own record
  }
}

VytMovieInstance* newInstanceData(uint32_t cls, const VytCharRef& character, VytCIH* parent) {
  void* block = VytAlloc(sizeof(VytMovieInstance));
  if (!block) return nullptr;
  VytMovieInstance* d = newKindData(cls, block);
  d->character = character;
  d->creationFrame = isClip(parent) ? parent->instance->currentFrame : -1;
  if (cls == kVytCIHSprite) {
    // -1 is before the first frame, so the first step goes to frame 0, and VytSettleNewInstance
    // can tell that the clip hasn't started.
    d->currentFrame = -1;
    d->flags = kSpritePlaying | kSpriteLoadPending;
    if (VytValue* proto = VytBuiltins::MovieClipPrototype()) d->members.Set__Proto__(proto);
  }
  return d;
}

}  // namespace

void VytDestroyInstanceData(VytCIH* h) {
  VytMovieInstance* d = h->instance;
  if (!d) return;
  // Children go first, while h->instance is still set, because removing them looks up their names
  // and their list through the parent's data.
  VytDisplayList::Clear(&d->children, true);
  if (d->text && g_vytTextHooks.destroy) g_vytTextHooks.destroy(h);
  // Cleared before the destructor runs, so code reached from there sees no data. The movie is
  // saved in a local since d is gone by the time it is released.
  h->instance = nullptr;
  VytMovieData* movie = d->movie;
  d->~VytMovieInstance();
  VytFree(d, sizeof(VytMovieInstance));
  if (movie) movie->Release();
}

VytCIH* VytDisplayList::Place(VytCIH* parent, int32_t depth, const VytCharRef& character, const QVStringC* name,
                              bool replace, int32_t clipDepth, bool* created) {
  *created = false;
  VytItemList* list = VytChildList(parent);
  if (!list) return nullptr;
  // With replace, the instance found is removed and a new one made. Otherwise a defined one is
  // reused with its state, an undefined one is revived if the name matches, and failing both a new
  // one is made. created is set unless an instance was reused.
  VytCIH* found = Find(list, depth, name, nullptr);
  VytCIH* h = nullptr;
  if (found) {
    if (replace) {
      RemoveInstance(found);
      found = nullptr;
    } else if (found->getIsDefined()) {
      h = found;
    } else if (name && sameName(*name, found->name)) {
      found->setIsDefined(true);
    } else {
      found = nullptr;
    }
  }
  if (!h) {
    uint32_t cls = classOfKind(kindOf(character));
    if (cls == kVytNone) return nullptr;
    VytMovieInstance* d = newInstanceData(cls, character, parent);
    if (!d) return nullptr;
    if (found) {
      // A removed instance that scripts still hold comes back under its name.
      h = found;
      if (h->Depth() != depth) {
        Unlink(list, h);
        Insert(list, depth, h);
        // Insert took a new reference for the list, so the one for the old position is dropped.
        h->Release();
      }
      // The revived holder keeps its identity for scripts but gets new data and a new class index,
      // as the character may be of another kind.
      VytDestroyInstanceData(h);
      h->instance = d;
      h->setVtblIndex(cls);
      h->setGCRoot(1);
      h->state |= kStateVisible;
    } else {
      h = CreateAt(list, depth, cls, d, parent);
      if (!h) {
        d->~VytMovieInstance();
        VytFree(d, sizeof(VytMovieInstance));
        return nullptr;
      }
    }
    *created = true;
    h->SetCreationFrame(d->creationFrame);
    // A new clip isn't started here; it waits as pending, and VytSettleNewInstance then steps it
    // to its first frame.
    if (cls == kVytCIHSprite || cls == kVytCIHButton) VytActionQueue::AddPendingInstance(h);
    if (cls == kVytCIHText && g_vytTextHooks.placed) g_vytTextHooks.placed(h);
    if (name) {
      h->name = *name;
      // Makes the instance a member of its parent, so scripts reach it by name.
      if (name->Size() && parent->instance) parent->instance->members.Set(*name, h);
    }
  }
  if (h->parent != parent) {
    parent->AddRef();
    VytCIH* old = h->parent;
    h->parent = parent;
    if (old) old->Release();
  }
  h->instance->character = character;
  h->instance->clipDepth = clipDepth;
  // A button starts in state 1, which places the children whose record mask has that bit. For a
  // reused button already in that state this does nothing.
  if (kindOf(character) == kButton) h->SetButtonState(1);
  return h;
}

VytCIH* VytDisplayList::PlaceCharacter(VytCIH* parent, int32_t depth, const VytCharRef& character,
                                       const QVStringC* name, bool replace, int32_t clipDepth,
                                       const PlaceOptions& o) {
  // The order matters: transform and clip actions are in place before RegisterInstance sends the
  // initialize and construct events, then the init members are set, and the registered class is
  // applied last. With o.existing nothing is created and those events are left out.
  VytCIH* h = o.existing;
  bool created = false;
  if (!h) h = Place(parent, depth, character, name, replace, clipDepth, &created);
  if (!h || !h->instance) return nullptr;
  h->AddRef();
  if (o.colour) std::memcpy(h->colour, o.colour, sizeof h->colour);
  if (o.matrix) std::memcpy(h->matrix, o.matrix, sizeof h->matrix);
  if (o.clipActions && isClip(h)) {
    h->instance->clipActionsImage = o.clipActionsImage;
    h->instance->clipActions = o.clipActions;
  }
  if (h->getVtblIndex() == kVytCIHMorph) h->instance->ratio = o.ratio;
  if (created) RegisterInstance(h, true);
  if (isClip(h) && o.initObject && !isUndefined(o.initObject) && o.initObject->HasMemberHash()) {
    VytNativeHash* init = o.initObject->GetMemberHash();
    for (int i = init ? init->First() : -1; i >= 0; i = init->Next(i)) {
      const QVStringC& n = init->NameAt(i);
      if (VytNativeHash::IsProtoName(n) || VytNativeHash::IsPrototypeName(n)) continue;
      SetVariableByName(h, nullptr, n, init->GetAt(i), true, false, true);
    }
  }
  if (h->instance) h->ApplyRegisteredClass();
  // Events and class code may have removed the instance, so the caller gets null rather than a
  // holder without data.
  VytCIH* result = h->instance ? h : nullptr;
  h->Release();
  return result;
}

VytCIH* VytDisplayList::PlaceWithColourBytes(VytCIH* parent, int32_t depth, const VytCharRef& character,
                                             const QVStringC* name, bool replace, int32_t clipDepth,
                                             const uint32_t* colourWords, PlaceOptions o) {
  float colour[8];
  if (colourWords) {
    VytCharacterColour(colourWords, colour);
    o.colour = colour;
  }
  return PlaceCharacter(parent, depth, character, name, replace, clipDepth, o);
}

VytCIH* VytDisplayList::ExecutePlaceRecord(const VytMovieImage& m, uint32_t o, VytCIH* parent) {
  // The flags say which fields count: 1 move, 2 character, 4 matrix, 8 colour, 0x10 ratio, 0x20
  // name, 0x40 clip depth, 0x80 clip actions. A field without its flag is passed on as null or 0,
  // or as -1 for the clip depth, meaning no mask.
  uint32_t flags = m.Word(o + 4);
  int32_t depth = static_cast<int32_t>(m.Word(o + 8));
  float matrix[6];
  for (int k = 0; k < 6; ++k) matrix[k] = VytWordFloat(m.Word(o + 16 + 4 * k));
  uint32_t colour[2] = {m.Word(o + 40), m.Word(o + 44)};
  PlaceOptions opt;
  opt.matrix = (flags & 4) ? matrix : nullptr;
  opt.clipActionsImage = &m;
  opt.clipActions = (flags & 0x80) ? m.Word(o + 60) : 0;
  opt.ratio = (flags & 0x10) ? VytWordFloat(m.Word(o + 48)) : 0.0f;
  const uint32_t* col = (flags & 8) ? colour : nullptr;
  if (flags & 2) {
    VytCharRef c = charAt(&m, static_cast<int32_t>(m.Word(o + 12)));
    if (!c.owner) return nullptr;
    QVStringC name;
    if (flags & 0x20) name = m.Text(m.Word(o + 52));
    int32_t clipDepth = (flags & 0x40) ? static_cast<int32_t>(m.Word(o + 56)) : -1;
    return PlaceWithColourBytes(parent, depth, c, (flags & 0x20) ? &name : nullptr, false, clipDepth, col, opt);
  }
  if (flags & 1) {
    // A move needs a live instance at the depth, which keeps its character and clip depth. Without
    // one the record is ignored.
    VytCIH* existing = Find(VytChildList(parent), depth, nullptr, nullptr);
    if (!existing || !existing->getIsDefined() || !existing->instance) return nullptr;
    opt.existing = existing;
    return PlaceWithColourBytes(parent, depth, existing->instance->character, nullptr, false,
                                existing->instance->clipDepth, col, opt);
  }
  return nullptr;
}

void VytDisplayList::RemoveAtDepth(VytCIH* parent, int32_t depth) {
  VytCIH* h = Find(VytChildList(parent), depth, nullptr, nullptr);
  if (h && h->getIsDefined()) RemoveInstance(h);
}

void VytDisplayList::RemoveInstance(VytCIH* h) {
  if (!h || !h->getIsDefined()) return;
  if (h->name.Size() && h->parent && h->parent->instance) {
    VytNativeHash& vars = h->parent->instance->members;
    if (vars.Lookup(h->name) == h) vars.Remove(h->name);
  }
  h->RemoveFromParent();
}

void VytDisplayList::RemoveInstanceOf(VytCIH* h) { RemoveInstance(h); }

void VytCIH::RemoveFromParent() {
  VytCIH* h = this;
  // Holds the item, as the releases below could otherwise free it halfway. Unlinking comes after
  // Unregister, so unload code still finds the clip among its siblings.
  h->AddRef();
  VytMovieLoader::DropTarget(h);
  if (g_pool && g_pool->focus == h) VytSetPoolRef(g_pool->focus, nullptr);
  h->Unregister(true);
  VytItemList* list = h->parent ? VytChildList(h->parent) : nullptr;
  bool linked = list && isLinked(list, h);
  if (linked) VytDisplayList::Unlink(list, h);
  // Two references are accounted for, this function's and the list's. More than that means someone
  // else still holds the clip, which then has to read as undefined.
  if (h->getRefCount() > 2 && ((h->state >> kStateTeardownShift) & 3) == 0) h->setIsDefined(false);
  if (linked) h->Release();  // the list's reference
  h->Release();
}

void VytCIH::Unregister(bool dispatchUnload) {
  VytCIH* h = this;
  if (((h->state >> kStateTeardownShift) & 3) == 1 || !h->getIsDefined()) return;
  h->AddRef();
  // The pool's references go first, so the unload code below already runs without this clip among
  // the listeners, hits and pointer targets.
  if (g_pool) {
    g_pool->buttons.Remove(h);
    g_pool->clipListeners.Remove(h);
    if (g_pool->pressedClip == h) VytSetPoolRef(g_pool->pressedClip, nullptr);
    if (g_pool->rolledOver == h) VytSetPoolRef(g_pool->rolledOver, nullptr);
    if (g_pool->underPointer == h) VytSetPoolRef(g_pool->underPointer, nullptr);
    if (g_pool->dragged == h) VytSetPoolRef(g_pool->dragged, nullptr);
    g_pool->keyListeners.Remove(h);
    g_pool->mouseListeners.Remove(h);
    g_pool->RemoveHit(h);
  }
  if (h->getVtblIndex() == kVytCIHMovie) VytActionQueue::RemoveClipTimers(h);
  if (h->instance) {
    if (dispatchUnload && !g_stopping && isClip(h)) {
      // Unload code runs at once and not through the queue, as the data it works on is destroyed a
      // few steps later. Member handlers are left out of the event because onUnload is called
      // directly below.
      h->DispatchClipEvent(kEvUnload, 0, false);
      VytValue* f = h->instance ? VytLookupOwnOrInherited(h, QVStringC("onUnload"), nullptr) : nullptr;
      if (isScriptFunction(f)) {
        VytActionInterpreter& in = VytInterpreter();
        f->AddRef();
        int32_t depth = in.depth;
        if (in.PushThis(h)) {
          int32_t saved = BeginActionBlock();
          if (saved >= 0) in.InvokeFunction(h, f, 0);
          EndActionBlock(saved);
          in.PopAboveBase(depth);
          in.PopThis();
        }
        f->Release();
      }
    }
    if (h->instance) {
      if (h->getVtblIndex() == kVytCIHMovie && h->Level() != 0 && (h->state & 0xFFFF) && !g_stopping)
        h->state = (h->state & ~(3u << kStateTeardownShift)) | (2u << kStateTeardownShift);
      h->setGCRoot(0);
      VytDestroyInstanceData(h);
    }
  }
  h->state &= ~(kStateScripted | kStateRegistered);
  h->Release();
}

void VytDisplayList::Clear(VytItemList* list, bool unregister) {
  // Takes the first child until none is left, because removal can run code that changes the list
  // and a stored next pointer could be stale.
  while (VytCIH* it = list->first) {
    it->AddRef();
    if (it->getIsDefined()) {
      if (it->name.Size() && it->parent && it->parent->instance) {
        VytNativeHash& vars = it->parent->instance->members;
        if (vars.Lookup(it->name) == it) vars.Remove(it->name);
      }
      it->RemoveFromParent();
    }
    if (list->first == it) {  // not removed above (an undefined item): unlink it here
      Unlink(list, it);
      it->Release();
    }
    if (unregister) {
      it->setGCRoot(0);
      it->Unregister(true);
    }
    it->Release();
  }
}

void VytDisplayList::RegisterInstance(VytCIH* h, bool created) {
  if (!g_pool || !h->instance) return;
  switch (kindOf(h->instance->character)) {
    case kButton:
      if (!g_pool->buttons.Contains(h)) g_pool->buttons.Add(h);
      break;
    case kSprite: {
      if (g_pool->clipListeners.Contains(h)) return;
      // These events run at once and may remove the clip, hence the test of h->instance after
      // them.
      if (created) h->DispatchClipEvent(kEvInitialize | kEvConstruct, 0, false);
      if (!h->instance) return;
      const VytMovieImage* m = h->instance->clipActionsImage;
      uint32_t ca = h->instance->clipActions;
      if (!m || !ca) return;
      uint32_t n = m->Word(ca), rows = m->Word(ca + 4);
      // One row with a mouse, key or button event is enough to make the clip a listener. The mask
      // leaves out load (1), enter frame (2), unload (4) and data (0x100); the first three are
      // sent straight to the clip by AdvanceFrame and Unregister.
      for (uint32_t i = 0; i < n; ++i)
        if (m->Word(rows + i * kClipActionRowSize) & 0x3FCF8u) {
          g_pool->clipListeners.Add(h);
          return;
        }
      break;
    }
    case kText:
      if (VytParams().textFieldsListen == 1) {
        if (!g_pool->mouseListeners.Contains(h)) g_pool->mouseListeners.Add(h);
        if (!g_pool->clipListeners.Contains(h)) g_pool->clipListeners.Add(h);
      }
      break;
    default: break;
  }
}

// ---- buttons ---------------------------------------------------------------------------------------

void VytCIH::SetButtonState(uint32_t s) {
  VytCIH* h = this;
  if (!h->instance || h->getVtblIndex() != kVytCIHButton) return;
  VytMovieInstance* d = h->instance;
  if (d->buttonState == s) return;
  d->buttonState = s;
  // Old children are dropped and those of the new state placed from scratch, so nothing set on a
  // child survives a change of state.
  VytDisplayList::Clear(&d->children, false);
  const VytCharRef& c = d->character;
  if (!c.owner || kindOf(c) != kButton) return;
  const VytMovieImage* m = c.owner;
  // Count and offset are read before the loop, because c refers into data that placing a child
  // could destroy.
  uint32_t n = m->Word(c.offset + 44), recs = m->Word(c.offset + 48);
  h->AddRef();
  for (uint32_t i = 0; i < n && h->instance; ++i) {
    uint32_t r = recs + i * kButtonRecordSize;
    // The record's first word is a mask of the states it shows in: one with mask 3 is placed for
    // states 1 and 2.
    if (!(m->Word(r) & s)) continue;
    VytCharRef child = charAt(m, m->Word(r + 4));
    if (!child.owner) continue;
    float matrix[6], colour[8];
    for (int k = 0; k < 6; ++k) matrix[k] = VytWordFloat(m->Word(r + 12 + 4 * k));
    for (int k = 0; k < 8; ++k) colour[k] = VytWordFloat(m->Word(r + 36 + 4 * k));
    VytDisplayList::PlaceOptions o;
    o.matrix = matrix;
    o.colour = colour;
    // The record's index serves as the depth, so later records are drawn over earlier ones.
    VytDisplayList::PlaceCharacter(h, static_cast<int32_t>(i), child, nullptr, false, -1, o);
  }
  h->Release();
}

// ---- frame advance and events ----------------------------------------------------------------------

void VytDisplayList::AdvanceAll(VytItemList* list) {
  VytCIH* it = list ? list->first : nullptr;
  if (it) it->AddRef();
  while (it) {
    uint32_t c = it->getVtblIndex();
    if (it->getIsDefined() && (c == kVytCIHSprite || c == kVytCIHMovie || c == kVytCIHButton)) it->AdvanceFrame();
    // Read after the step, since the frame just run may have added or removed siblings. The item
    // is held until then.
    VytCIH* next = it->next;
    if (next) next->AddRef();
    it->Release();
    it = next;
  }
}

void VytCIH::AdvanceFrame() {
  VytCIH* h = this;
  if (!h->instance || !h->getIsDefined()) return;
  if (h->getVtblIndex() == kVytCIHButton) {
    VytDisplayList::AdvanceAll(&h->instance->children);
    return;
  }
  if (!isClip(h)) return;
  h->AddRef();
  VytMovieInstance* d = h->instance;
  d->frameTag = 0;
  if (d->flags & kSpritePlaying) {
    int32_t count = VytFrameCount(h);
    // A clip of three frames runs 0, 1, 2, and at 3 goes back through GotoFrame(0), which rebuilds
    // the display. An empty sprite has a count of 0, so it lands there too and GotoFrame does
    // nothing.
    int32_t next = d->emptyClip ? 0 : d->currentFrame + 1;
    bool apply = true;
    // A clip of one frame stays where it is, so its frame actions aren't queued again on each
    // step.
    if (next == 1 && count == 1) {
      d->currentFrame = 0;
      apply = false;
    } else if (next >= count) {
      h->GotoFrame(0);
      apply = false;
    } else {
      d->currentFrame = next;
    }
    if (apply) {
      applyFrame(h, next);
      if (h->instance) {
        // The actions queued here carry the negated frame number as their tag, those queued by
        // GotoFrame the plain one. Afterwards the tag is plain here too.
        h->instance->frameTag = -next;
        VytQueueFrameActions(h, next);
        h->instance->frameTag = next;
      }
    }
  }
  if (h->instance) {
    // A new sprite gets load and no enter frame on its first step, and from the next step on enter
    // frame alone. A level root gets enter frame even while its load is pending.
    if (!(h->instance->flags & kSpriteLoadPending) || h->getVtblIndex() == kVytCIHMovie)
      h->DispatchClipEvent(kEvEnterFrame, 0, true);
  }
  if (h->instance && (h->instance->flags & kSpriteLoadPending)) {
    h->DispatchClipEvent(kEvLoad, 0, true);
    if (h->instance) h->instance->flags &= ~kSpriteLoadPending;
  }
  // Children step after their parent, so those placed by this frame take their first step at once.
  if (h->instance) VytDisplayList::AdvanceAll(&h->instance->children);
  h->Release();
}

namespace {

struct HandlerRow {
  uint32_t mask;
  const char* name;
};
constexpr HandlerRow kHandlers[17] = {
    {0x2, "onEnterFrame"},   {0x400, "onPress"},      {0x800, "onRelease"},   {0x1000, "onReleaseOutside"},
    {0x10, "onMouseDown"},   {0x20, "onMouseUp"},     {0x8, "onMouseMove"},   {0x80, "onKeyUp"},
    {0x40, "onKeyDown"},     {0x1, "onLoad"},         {0x4, "onUnload"},      {0x100, "onData"},
    {0x2000, "onRollOver"},  {0x4000, "onRollOut"},   {0x10000, "onDragOut"}, {0x8000, "onDragOver"},
    {0x80000, "onMouseWheel"},
};

}  // namespace

VytValue* VytLookupOwnOrInherited(VytValue* object, const QVStringC& name, bool* own) {
  if (own) *own = false;
  VytNativeHash* t = object && object->HasMemberHash() ? object->GetMemberHash() : nullptr;
  // Goes from the object up its __proto__ links; the step limit ends the walk if they form a loop.
  // own is true when the first table, the object's own, has the name.
  for (int steps = 0; t && steps < kVytMaxProtoChain; ++steps) {
    if (VytValue* v = t->Lookup(name)) {
      if (own) *own = steps == 0;
      return v;
    }
    VytValue* p = t->Get__Proto__();
    t = p && p->HasMemberHash() ? p->GetMemberHash() : nullptr;
  }
  return nullptr;
}

// Tells whether a handler name exists, not whether its value can be called. inheritedOnly starts
// one link up, past the clip's own members.
bool VytHasHandlerMember(VytCIH* h, bool inheritedOnly) {
  VytNativeHash* t = h->GetMemberHash();
  if (!t) return false;
  int steps = 0;
  if (inheritedOnly) {
    VytValue* p = t->Get__Proto__();
    t = p && p->HasMemberHash() ? p->GetMemberHash() : nullptr;
  }
  for (; t && steps++ < kVytMaxProtoChain;) {
    for (const HandlerRow& r : kHandlers)
      if (t->Lookup(QVStringC(r.name))) return true;
    VytValue* p = t->Get__Proto__();
    t = p && p->HasMemberHash() ? p->GetMemberHash() : nullptr;
  }
  return false;
}

// Serves two sources: the movie's clip action rows, then, with handlers set, functions such as
// onPress on the clip or its prototypes. The answer is true when something was run or queued.
bool VytCIH::DispatchClipEvent(uint32_t e, uint32_t w, bool handlers) {
  VytCIH* h = this;
  if (!h->instance || h->getVtblIndex() == kVytCIHText) return false;
  bool ran = false;
  // The current event word is set for what is queued below and put back at the end, so that an
  // event sent from inside another one leaves the outer one's word as it was.
  uint32_t savedWord = VytCurrentEventWord();
  h->AddRef();
  const VytMovieImage* m = h->instance->clipActionsImage;
  uint32_t ca = h->instance->clipActions;
  if (m && ca) {
    uint32_t n = m->Word(ca), rows = m->Word(ca + 4);
    for (uint32_t i = 0; i < n && h->instance; ++i) {
      uint32_t row = rows + i * kClipActionRowSize;
      if (!(m->Word(row) & e)) continue;
      uint32_t stream = m->Word(row + 8);
      // Unload must run now because the data is about to go. Initialize and construct run now so
      // that PlaceCharacter finds them done before it sets the init members.
      if (e & (kEvInitialize | kEvConstruct | kEvUnload)) {
        runBlockNow(m, stream, h);
        ran = true;
      } else if (e == kEvEnterFrame) {
        VytSetCurrentEventWord(0);
        ran = VytActionQueue::QueueFrameActionsFirst(m, stream, h, 0) || ran;
      } else if (e == kEvKeyPress) {
        // The key code the row asks for is compared with the part of the event word above its
        // lowest 17 bits, so 65 matches 65 << 17.
        if (m->Word(row + 4) != (w >> 17)) continue;
        VytSetCurrentEventWord(w);
        ran = VytActionQueue::QueueFrameActionsFirst(m, stream, h, 0) || ran;
      } else {
        VytSetCurrentEventWord(w);
        ran = VytActionQueue::QueueFrameActions(m, stream, h, 0) || ran;
      }
    }
  }
  if (handlers && h->instance) {
    VytSetCurrentEventWord(w);
    for (const HandlerRow& r : kHandlers) {
      if (!(r.mask & e)) continue;
      VytValue* f = VytLookupOwnOrInherited(h, QVStringC(r.name), nullptr);
      if (!f || isUndefined(f)) continue;
      if (!isScriptFunction(f) && !isNativeFunction(f)) continue;
      if (isScriptFunction(f)) {
        auto* sf = static_cast<VytScriptFunctionBase*>(f);
        // A function made for another object, for instance one inherited from a prototype, is
        // cloned into this clip's scope. If that fails, the original is called.
        if (sf->definingObject != h)
          if (VytScriptFunctionBase* copy = sf->CloneInScope(h)) f = copy;
      }
      bool back = r.mask == kEvRollOver || r.mask == kEvRollOut;
      ran = (back ? VytActionQueue::QueueCall(h, f, 0) : VytActionQueue::QueueCallFirst(h, f, 0)) || ran;
    }
  }
  VytSetCurrentEventWord(savedWord);
  h->Release();
  return ran;
}

// ---- drawing ----------------------------------------------------------------------------------------

namespace {

void drawShape(const VytMovieImage* m, uint32_t index, int mode) {
  const VytUserFunctions* host = hostTable();
  if (host && host->drawLayer) host->drawLayer(handleOf(m, index), mode);
}

void drawShapeWith(VytRenderState& s, const VytMovieImage* m, uint32_t index, const float* extra, int mode) {
  s.PushMatrix();
  s.ConcatMatrix(extra);
  drawShape(m, index, mode);
  s.PopMatrix();
}

void renderStaticText(VytCIH* h, VytRenderState& s, int mode) {
  const VytCharRef& c = h->instance->character;
  const VytMovieImage* m = c.owner;
  if (!hasBytes(m, c.offset, 56)) return;
  float own[6];
  for (int k = 0; k < 6; ++k) own[k] = VytWordFloat(m->Word(c.offset + 24 + 4 * k));
  s.PushMatrix();
  s.ConcatMatrix(own);
  uint32_t n = m->Word(c.offset + 48), rows = m->Word(c.offset + 52);
  // pen is the distance already written on the current line. Rows with the same x and y continue
  // it, for example after a change of font; a new position sets it back to 0.
  float lastX = 0, lastY = -1e8f, pen = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t r = rows + i * kKind10RowSize;
    if (!hasBytes(m, r, kKind10RowSize)) break;
    float colour[8];
    for (int k = 0; k < 8; ++k) colour[k] = VytWordFloat(m->Word(r + 4 + 4 * k));
    float x = VytWordFloat(m->Word(r + 36)), y = VytWordFloat(m->Word(r + 40)), height = VytWordFloat(m->Word(r + 44));
    uint32_t glyphs = m->Word(r + 48), at = m->Word(r + 52);
    s.PushColour();
    s.ConcatColour(colour);
    if (x != lastX || y != lastY) pen = 0;
    lastX = x, lastY = y;
    VytCharRef font = charAt(m, m->Word(r));
    const VytMovieImage* fm = font.owner;
    bool fontOk = fm && fm->Word(font.offset) == kKind3;
    uint32_t shapeCount = fontOk ? fm->Word(font.offset + 12) : 0, shapes = fontOk ? fm->Word(font.offset + 16) : 0;
    for (uint32_t g = 0; g < glyphs && hasBytes(m, at + 4 * g, 4); ++g) {
      uint32_t word = m->Word(at + 4 * g);
      uint32_t glyph = word & 0xFFFF;
      int16_t advance = static_cast<int16_t>(word >> 16);
      // A glyph number the font doesn't have draws nothing, but its advance still counts, so the
      // rest of the line stays in place.
      if (glyph < shapeCount) {
        float extra[6] = {height, 0, 0, height, x + pen, y};
        drawShapeWith(s, fm, fm->Word(shapes + 4 * glyph), extra, mode);
      }
      // Advances are in twentieths: 240 moves the pen by 12.
      pen += static_cast<float>(advance) * 0.05f;
    }
    s.PopColour();
  }
  s.PopMatrix();
}

void customRender(VytCIH* h) {
  const VytUserFunctions* host = hostTable();
  if (!host || !host->customControl) return;
  // Hands the whole clip to the host: its _type, its path, the handle of its first child if that
  // is a shape, and its underscore members. That last text is built only if the host wants it or
  // has no function to ask.
  QVStringC type, target, params;
  ToText(h->instance->members.Lookup(QVStringC("_type")), type);
  DotTargetPath(h, target);
  void* shape = nullptr;
  if (VytCIH* first = h->instance->children.first)
    if (first->instance && first->instance->character.owner && kindOf(first->instance->character) == kShape)
      shape = handleOf(first->instance->character.owner, first->instance->character.index);
  if (!host->customControlWanted || host->customControlWanted(shape) == 1) params = UnderscoreMemberListText(h);
  host->customControl(type.c_str(), const_cast<char*>(target.c_str()), shape, params.c_str());
}

void drawItem(VytCIH* it, VytRenderState& s, int mode) {
  s.PushColour();
  s.ConcatColour(it->colour);
  s.PushMatrix();
  // Runs before the matrix is read, so that a change the layout makes to it takes effect in this
  // drawing.
  if (it->getVtblIndex() == kVytCIHText && g_vytTextHooks.layout) g_vytTextHooks.layout(it);
  s.ConcatMatrix(it->matrix);
  VytRenderInstance(it, s, mode);
  s.PopMatrix();
  s.PopColour();
}

}  // namespace

void VytRenderInstance(VytCIH* h, VytRenderState& s, int mode) {
  if (!(h->state & kStateVisible) || !h->instance) return;
  VytMovieInstance* d = h->instance;
  switch (h->getVtblIndex()) {
    case kVytCIHSprite:
    case kVytCIHMovie: {
      // Worked out at the first drawing and kept in two bits, 1 for a clip with a _type member and
      // 2 for one without, which saves the lookup in later frames.
      uint32_t typeBits = (d->flags >> kSpriteTypeShift) & 3;
      if (!typeBits) {
        typeBits = d->members.Lookup(QVStringC("_type")) ? 1 : 2;
        d->flags |= typeBits << kSpriteTypeShift;
      }
      if (typeBits == 1)
        customRender(h);
      else
        VytDisplayList::Render(&d->children, s, mode);
      break;
    }
    case kVytCIHButton: {
      float m[6];
      s.GetMatrix(m);
      // Hits are noted as buttons are drawn, with the matrix of that moment, so a hidden button
      // isn't recorded.
      if (g_pool) g_pool->AddHit(h, m);
      VytDisplayList::Render(&d->children, s, mode);
      break;
    }
    case kVytCIHText:
      if (g_vytTextHooks.draw) g_vytTextHooks.draw(h, mode);
      break;
    case kVytCIHStaticText: renderStaticText(h, s, mode); break;
    case kVytCIHMorph: {
      const VytCharRef& c = d->character;
      if (!c.owner || !hasBytes(c.owner, c.offset, 16)) break;
      const VytUserFunctions* host = hostTable();
      s.PushColour();
      // Cross-fades the two shapes: at ratio 0.25 the first draws with 0.75 and the second with
      // 0.25. The factor is replaced, not multiplied, and PopColour brings the old one back.
      s.colour[0] = 1.0f - d->ratio;
      if (host && host->setColourTransform) host->setColourTransform(s.colour);
      drawShape(c.owner, c.owner->Word(c.offset + 8), mode);
      s.colour[0] = d->ratio;
      if (host && host->setColourTransform) host->setColourTransform(s.colour);
      drawShape(c.owner, c.owner->Word(c.offset + 12), mode);
      s.PopColour();
      break;
    }
    case kVytCIHShape:
      if (d->character.owner) drawShape(d->character.owner, d->character.index, mode);
      break;
    default: break;
  }
}

void VytDisplayList::Render(VytItemList* list, VytRenderState& s, int mode) {
  struct Mask {
    VytCIH* item;
    int32_t clipDepth;
  };
  Mask masks[32];
  int open = 0;  // sorted from the largest clip depth (bottom) to the smallest (top)
  for (VytCIH* it = list ? list->first : nullptr; it; it = it->next) {
    if (it->getVtblIndex() == kVytCIHEmptyLevel || !it->getIsDefined() || !it->instance) continue;
    int32_t clip = it->instance->clipDepth;
    if (clip < 0) {
      // A mask covers items up to its clip depth: one at depth 3 with clip depth 5 covers 4 and 5,
      // and is closed with mode -1 before the item at 6 is drawn.
      while (open > 0 && masks[open - 1].clipDepth < it->Depth()) {
        --open;
        drawItem(masks[open].item, s, -1);
      }
      drawItem(it, s, mode);
    } else {
      if (open < 32) {
        int i = open++;
        // Keeps the smallest clip depth on top, so the closing loop above needs to look at the top
        // alone.
        while (i > 0 && masks[i - 1].clipDepth < clip) {
          masks[i] = masks[i - 1];
          --i;
        }
        masks[i] = Mask{it, clip};
      }
      drawItem(it, s, 1);
    }
  }
  // Masks that reach past the last item are closed here, so they don't cut what is drawn after
  // this list.
  for (int i = 0; i < open; ++i) drawItem(masks[i].item, s, -1);
}

// ---- bounds and properties ---------------------------------------------------------------------------

namespace {

void accumulate(VytCIH* h, VytRenderState& s, float* r) {
  if (h->getVtblIndex() == kVytCIHEmptyLevel || !h->instance) return;
  // Grows r by what lies below h, seen through h's own matrix and the render state's current one.
  // Children used as masks are left out, as their clip depth isn't negative.
  s.PushMatrix();
  s.ConcatMatrix(h->matrix);
  VytMovieInstance* d = h->instance;
  switch (h->getVtblIndex()) {
    case kVytCIHSprite:
    case kVytCIHMovie:
    case kVytCIHButton:
      for (VytCIH* c = d->children.first; c; c = c->next)
        if (c->getIsDefined() && c->instance && c->getVtblIndex() != kVytCIHEmptyLevel && c->instance->clipDepth < 0)
          accumulate(c, s, r);
      break;
    case kVytCIHText:
      if (g_vytTextHooks.rect) {
        float rect[4];
        if (g_vytTextHooks.rect(h, rect)) s.TransformRect(rect, r);
      }
      break;
    case kVytCIHShape:
    case kVytCIHStaticText: {
      const VytCharRef& c = d->character;
      if (c.owner && hasBytes(c.owner, c.offset, 24)) {
        float rect[4];
        for (int k = 0; k < 4; ++k) rect[k] = VytWordFloat(c.owner->Word(c.offset + 8 + 4 * k));
        s.TransformRect(rect, r);
      }
      break;
    }
    default: break;
  }
  s.PopMatrix();
}

}  // namespace

void VytGetBounds(VytCIH* h, float* r) {
  // Starts inside out, so the first corner sets all four sides. If nothing is found it stays so,
  // and the width comes out negative, which the property code tests for.
  r[0] = r[1] = 1e9f;
  r[2] = r[3] = -1e9f;
  if (!h) return;
  accumulate(h, g_renderState, r);
}

void VytGetGlobalBounds(VytCIH* h, float* r) {
  r[0] = r[1] = 1e9f;
  r[2] = r[3] = -1e9f;
  if (!h) return;
  float m[6] = {1, 0, 0, 1, 0, 0};
  int guard = 0;
  // Goes from the parent outwards and puts each matrix in front, which gives the product from the
  // root down.
  for (VytCIH* p = h->parent; p && guard++ < 4096; p = p->parent) VytMatrixConcat(p->matrix, m, m);
  VytRenderState& s = g_renderState;
  s.PushMatrix();
  s.ConcatMatrix(m);
  accumulate(h, s, r);
  s.PopMatrix();
}

bool VytPointerInBounds(VytCIH* h) {
  if (!g_pool) return false;
  float r[4];
  VytGetGlobalBounds(h, r);
  float x = static_cast<float>(g_pool->pointerX), y = static_cast<float>(g_pool->pointerY);
  // Edges count as inside. Empty bounds fail at once, as their left side is still 1e9.
  return r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3];
}

namespace {
bool unrotated(const float* m) { return m[1] == 0 && m[2] == 0; }
float xScaleOf(const float* m) { return unrotated(m) ? m[0] : std::sqrt(m[0] * m[0] + m[1] * m[1]); }
// The cosine of the rotation; a quarter turn (zero cosine) is read as a tiny one so that the scales
// stay finite.
float cosineOf(const float* m) {
  if (unrotated(m)) return 1;
  float len = std::sqrt(m[0] * m[0] + m[1] * m[1]);
  if (len == 0) return 1;
  float c = m[0] / len;
  if (std::fabs(c) < 1e-6f) c = c < 0 ? -1e-6f : 1e-6f;
  return c;
}
}  // namespace

float VytGetProperty(VytCIH* h, int index) {
  float* m = h->matrix;
  switch (index) {
    case 0: return m[4];
    case 1: return m[5];
    case 2: return unrotated(m) ? 100 * m[0] : 100 * std::sqrt(m[0] * m[0] + m[1] * m[1]);
    // After a rotation m[3] is the y scale times the cosine: at 60 degrees and full scale it is
    // 0.5, and 0.5 / 0.5 gives 100.
    case 3: return unrotated(m) ? 100 * m[3] : 100 * m[3] / cosineOf(m);
    case 4:
    case 5: {
      float r[4];
      VytGetBounds(h, r);
      float v = index == 4 ? r[2] - r[0] : r[3] - r[1];
      return v < 0 ? 0 : v;
    }
    case 6: {
      // A rotation that was set is returned as it was set, without the rounding of working it back
      // from the matrix.
      if (h->hasRotation) return h->rotation;
      if (unrotated(m)) return 0;
      float c = m[0] / std::sqrt(m[0] * m[0] + m[1] * m[1]);
      if (c > 1) c = 1;
      if (c < -1) c = -1;
      // acos gives 0 to 180 degrees, so the sign has to come from m[1], the sine part.
      float deg = std::acos(c) * 57.29578f;
      return m[1] < 0 ? -deg : deg;
    }
    case 7: return h->colour[0] * 100;
    case 8: return h->colour[5] * 255;
    case 9: return h->colour[6] * 255;
    case 10: return h->colour[7] * 255;
    case 11: return (h->state & kStateVisible) ? 1.0f : 0.0f;
    default: return -1.0f;
  }
}

void VytSetProperty(VytCIH* h, int index, float v, bool script) {
  // With script set the clip is marked as moved by script, after which applyEntryTransform leaves
  // it alone; a call without it takes the mark away.
  h->state = script ? (h->state | kStateScripted) : (h->state & ~kStateScripted);
  float* m = h->matrix;
  switch (index) {
    case 0: m[4] = v; break;
    case 1: m[5] = v; break;
    case 2: {
      float s = v * 0.01f;
      if (unrotated(m)) {
        m[0] = s;
      } else {
        float sx = xScaleOf(m);
        if (sx == 0) break;
        // Dividing by the old scale leaves the cosine and sine, so the angle stays while the size
        // becomes s. A scale of 0 has no angle left, which is why that case stops above.
        m[0] = m[0] / sx * s;
        m[1] = m[1] / sx * s;
      }
      break;
    }
    case 3: {
      float s = v * 0.01f;
      if (unrotated(m)) {
        m[3] = s;
      } else {
        float sx = xScaleOf(m);
        if (sx == 0) break;
        m[3] = m[0] / sx * s;
        m[2] = -(m[1] / sx * s);
      }
      break;
    }
    case 4:
    case 5: {
      float r[4];
      VytGetBounds(h, r);
      float w = index == 4 ? r[2] - r[0] : r[3] - r[1];
      if (v < 0 || w <= 0) break;
      if (unrotated(m)) {
        // Resizes relative to the present bounds: width 50 at scale 1 set to 100 gives k = 2 and
        // an x scale of 200 percent. The lower limits keep the scale above 0, since a width of 0
        // would block later changes at the test above.
        float k = v / w;
        if (k < 0.0001f) k = 0.0001f;
        float pct = k * (index == 4 ? m[0] : m[3]) * 100;
        if (pct < 1.1322573f) pct = 1.1322573f;
        VytSetProperty(h, index == 4 ? 2 : 3, pct, true);
      } else {
        float sx = xScaleOf(m), c = cosineOf(m);
        if (sx == 0) break;
        if (index == 4) {
          float f = sx + (v - w) / w;
          if (f < 1.1322573f) f = 1.1322573f;
          m[1] = m[1] / sx * f;
          m[0] = c * f;
        } else {
          float f = m[3] / c + (v - w) / w;
          if (f < 1.1322573f) f = 1.1322573f;
          m[2] = -(m[1] / sx) * f;
          m[3] = c * f;
        }
      }
      break;
    }
    case 6: {
      if (v > 180) v -= 360;
      h->hasRotation = true;
      h->rotation = v;
      float c = cosineOf(m);
      // Both scales are taken out of the old matrix before it is overwritten. A clip at scale 1
      // turned by 90 degrees becomes 0, 1, -1, 0.
      float x = m[0] / c, y = m[3] / c;
      if (unrotated(m)) x = m[0], y = m[3];
      float r = v * 0.017453292f;
      m[0] = std::cos(r) * x;
      m[1] = std::sin(r) * x;
      m[2] = -std::sin(r) * y;
      m[3] = std::cos(r) * y;
      break;
    }
    // Percent becomes a factor, cut at 0 below but not above. The three offsets that follow are
    // divided by 255 and aren't cut.
    case 7: h->colour[0] = v < 0 ? 0 : v * 0.01f; break;
    case 8: h->colour[5] = v / 255; break;
    case 9: h->colour[6] = v / 255; break;
    case 10: h->colour[7] = v / 255; break;
    case 11: h->state = v > 0 ? (h->state | kStateVisible) : (h->state & ~kStateVisible); break;
    default: break;
  }
}

// ---- set-up and the frame hooks ----------------------------------------------------------------------

int32_t (*VytTakeInputWords)(uint32_t* out, int32_t max) = nullptr;

void VytSettleNewInstance(VytCIH* h) {
  // Acts only on an instance that hasn't started, so a clip that AdvanceAll has already stepped
  // isn't stepped twice.
  if (!h->instance || !h->getIsDefined()) return;
  if (h->getVtblIndex() == kVytCIHButton && h->instance->buttonState == 0) h->SetButtonState(1);
  if (h->getVtblIndex() == kVytCIHSprite && h->instance->currentFrame == -1) h->AdvanceFrame();
}

void VytDisplayAdvanceLevels() {
  // The levels are chained like the children of one parent, so a temporary list header lets the
  // ordinary walk handle them.
  VytItemList levels{VytFirstLevel()};
  VytDisplayList::AdvanceAll(&levels);
}

void VytDisplayRenderLevels() {
  if (!g_pool) return;
  // Hits belong to one drawing pass: they are released here and gathered anew by the buttons drawn
  // below.
  g_pool->ClearHits();
  g_renderState.Reset();
  VytItemList levels{VytFirstLevel()};
  VytDisplayList::Render(&levels, g_renderState, 0);
}

namespace {

void placeFirstFrame(VytCIH* level) {
  if (!level->instance) return;
  // AdvanceFrame ignores an undefined level and moves to a frame only when playing, so both are
  // set before the call.
  level->setIsDefined(true);
  level->state |= kStateVisible;
  level->instance->flags |= kSpritePlaying;
  level->AdvanceFrame();
}

void postActions() {
  uint32_t words[64];
  int32_t n = VytTakeInputWords ? VytTakeInputWords(words, 64) : 0;
  VytInputPass(words, n < 0 ? 0 : n);
}

}  // namespace

bool VytDisplayInitialise() {
  g_stopping = false;
  VytInstallTextFields();
  g_renderState.Reset();
  void* block = VytAlloc(sizeof(VytAnimationPoolData));
  if (!block) return false;
  g_pool = new (block) VytAnimationPoolData();
  const VytInitParams& p = VytParams();
  // A failure is remembered in ok and the pool stays as it is. VytDisplayShutdown can clear a
  // half-built one, since Destroy accepts a set without storage.
  bool ok = g_pool->buttons.Init(512) && g_pool->keyListeners.Init(64) && g_pool->mouseListeners.Init(64) &&
            g_pool->clipListeners.Init(512);
  g_pool->hitCapacity = p.renderRecords > 0 ? p.renderRecords : 0;
  if (g_pool->hitCapacity) {
    g_pool->hits = static_cast<VytHit*>(VytAlloc(static_cast<uint32_t>(g_pool->hitCapacity) * sizeof(VytHit)));
    if (!g_pool->hits) {
      g_pool->hitCapacity = 0;
      ok = false;
    }
  }
  VytFrameHooks hooks = VytGetFrameHooks();
  // Hooks that are already set are kept, so a replacement for one of these defaults has to be
  // installed before this call.
  if (!hooks.updateDisplay) hooks.updateDisplay = VytDisplayAdvanceLevels;
  if (!hooks.postActions) hooks.postActions = postActions;
  if (!hooks.placeFirstFrame) hooks.placeFirstFrame = placeFirstFrame;
  if (!hooks.render) hooks.render = VytDisplayRenderLevels;
  VytSetFrameHooks(hooks);
  VytPendingInstanceHook = VytSettleNewInstance;
  VytEventSubscriptionHook = VytRegisterHandlerMember;
  return ok;
}

void VytDisplayStopping() { g_stopping = true; }

void VytDisplayShutdown() {
  g_stopping = true;
  if (!g_pool) return;
  VytAnimationPoolData* p = g_pool;
  // Hits, single references and sets are given up while g_pool is still set, since they hold
  // counted instances that must be released before the memory goes.
  p->ClearHits();
  VytSetPoolRef(p->focus, nullptr);
  VytSetPoolRef(p->pressedClip, nullptr);
  VytSetPoolRef(p->rolledOver, nullptr);
  VytSetPoolRef(p->underPointer, nullptr);
  VytSetPoolRef(p->dragged, nullptr);
  p->buttons.Destroy();
  p->keyListeners.Destroy();
  p->mouseListeners.Destroy();
  p->clipListeners.Destroy();
  if (p->hits) VytFree(p->hits, static_cast<uint32_t>(p->hitCapacity) * sizeof(VytHit));
  // Cleared before the pool is destroyed, so the null tests elsewhere hold from here on.
  g_pool = nullptr;
  p->~VytAnimationPoolData();
  VytFree(p, sizeof(VytAnimationPoolData));
  VytReleaseClipMethodCache();
  VytPendingInstanceHook = nullptr;
  VytEventSubscriptionHook = nullptr;
}

// Passes what the pool holds to the marking, so an instance that is reachable just through it,
// such as a pressed clip, isn't taken for garbage.
void VytDisplayMark() {
  if (!g_pool) return;
  g_pool->buttons.Mark();
  g_pool->keyListeners.Mark();
  g_pool->mouseListeners.Mark();
  g_pool->clipListeners.Mark();
  for (int32_t i = 0; i < g_pool->hitCount; ++i) VytMarkValue(g_pool->hits[i].button);
  VytCIH* refs[] = {g_pool->focus, g_pool->pressedClip, g_pool->rolledOver, g_pool->underPointer, g_pool->dragged};
  for (VytCIH* r : refs)
    if (r) VytMarkValue(r);
}
