/*
 * Puts live Model objects on top of relocated image records, checks their tables when they are
 * built, and then draws, retextures, morphs and lights them from those tables. The record stays
 * the store for the set index, group flags, matrices and vertex streams; the object adds parsed
 * copies of the geoprim and patch tables and child arrays filled at the first draw. ApplyMorphs
 * adds onto the vertex data already there, so a fresh pose needs RestoreMorphBase first and
 * RunMorphCommand afterwards to hand over the changed geometry. The data-table helpers at the end
 * share none of this state.
 */
#include "qvgl/render/model.h"

#include <cstdio>
#include <cstring>

#include "qvgl/render/display.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/le.h"
#include "qvgl/render/live_objects.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/system.h"
#include "qvgl/render/tar.h"
#include "qvgl/render/viewport.h"

using host::gfx::Matrix;

namespace {

// Head of a doubly linked list of the constructed models, newest first. It owns nothing:
// ConstructLoaded links a model in and the destructor takes it out, and FromRecord relies on both.
Model* g_liveModels = nullptr;

// Counts the geoprims of all groups of one model together, not those of a single group.
constexpr uint32_t kMaxGeoPrims = 4096;
// Bound for each of a model's three child lists separately.
constexpr uint32_t kMaxChildren = 1024;
constexpr uint32_t kMaxPatches = 65536;
constexpr int kMaxDepth = 64;
// Models drawn under one top-level draw: a hierarchy that shares children can only reach this many
// visits when a damaged file makes it fan out (each level doubling the last).
constexpr uint32_t kMaxVisits = 16384;

// The need is 64 bits wide so that callers can form sums such as 4 + 8ull * count from 32-bit
// counts without wrapping before the comparison.
bool fits(size_t available, uint64_t need) { return need <= available; }

// A texture group: name word, count n, n TAR words, then the per-set bits (a 16-bit bit count and the
// bits), padded to four bytes.
uint32_t textureGroupBytes(uint32_t n) { return (8 + 4 * n + ((n + 7) / 8 + 2) + 3) & ~3u; }

// Vectors are rows here, so the result applies a first and b second; Render depends on that order
// when it passes the child's matrix as a and the parent's as b.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// weight x delta truncated toward zero, for components that wrap: a weight from the image may be huge or
// not a number, which no integer holds (such a product adds nothing).
int32_t truncatedProduct(float weight, int32_t delta) {
  // A weight of 0.5 and a delta of -3 give -1.5, which becomes -1 and not -2.
  const float p = weight * static_cast<float>(delta);
  // Written as a negated range test because a comparison with a NaN is false, so a NaN lands in
  // the zero branch too. Converting an out-of-range float to int32_t would be undefined behaviour.
  if (!(p > -2147483520.0f && p < 2147483520.0f)) return 0;
  return static_cast<int32_t>(p);
}

float readFloat(const uint8_t* p) {
  const uint32_t u = QVGL::rd32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Names in the image compared in full; null or unreadable names match nothing.
bool sameName(const char* a, size_t available, const char* b) {
  // SIZE_MAX marks a live object or an import, which is not text of the image and has no known
  // length to compare within.
  if (!a || !b || available == 0 || available == SIZE_MAX) return false;
  const size_t n = std::strlen(b);
  if (available < n + 1) return false;
  // The terminator takes part in the comparison, so "arm" does not match a stored "armour".
  return std::memcmp(a, b, n + 1) == 0;
}

}  // namespace

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor; the null test in ConstructLoaded depends on it.
void* Model::operator new(size_t size) noexcept { return QVGL::Alloc(size, "Model"); }
void Model::operator delete(void* block, size_t size) noexcept { QVGL::Free(block, size); }

// Follows a relocated word to bytes of the image. The available count is 0 whenever the result is
// null, so a caller that tests just the count is still right.
const uint8_t* Model::Target(const uint8_t* field, size_t* available) const {
  size_t left = 0;
  void* p = mLoader ? mLoader->TargetAt(field, &left) : nullptr;
  // The model's tables are bytes of its image: a live object or an import in their place is none.
  if (left == SIZE_MAX) p = nullptr;
  if (available) *available = p ? left : 0;
  return static_cast<const uint8_t*>(p);
}

// Marks the model as refused for the rest of its life and reports the first reason alone. The
// object stays alive and linked, so later calls must test mRefused themselves, as Render and
// SetTextureGroupShape do.
void Model::Refuse(const char* why) {
  if (!mRefused) QVGL::ReportError(0, "Model '%s' -- ERROR: %s; it draws nothing.\n", mName, why);
  mRefused = true;
}

// Accepts either the record in the image or the live model itself, since a relocated word may lead
// to either one. Anything else gives null, which makes this the test to pass before a pointer is
// treated as a Model.
Model* Model::FromRecord(const void* record) {
  for (Model* m = g_liveModels; m; m = m->mNextLive)
    if (m->mRecord == record || m == record) return m;
  return nullptr;
}

// Returns null just for a short record or when memory runs out. A model whose tables fail the
// checks in Build is still returned, in its refused state, so one damaged model does not count as
// an object that could not be made. The name is kept as a pointer and must outlive the model.
Model* Model::ConstructLoaded(void* record, DynamicLoader* loader, const char* name) {
  const char* label = name ? name : "";
  if (!record || !loader || loader->BytesAt(record) < kRecordBytes) {
    QVGL::ReportError(0, "Model '%s' -- ERROR: the record is cut short.\n", label);
    return nullptr;
  }
  Model* m = new Model();
  if (!m) return nullptr;
  m->mRecord = static_cast<uint8_t*>(record);
  m->mLoader = loader;
  m->mName = label;
  m->mNextLive = g_liveModels;
  if (g_liveModels) g_liveModels->mPrevLive = m;
  g_liveModels = m;
  m->Build();
  // Dates the last draw five frames back, so GetLastDrawnFrame does not give the present frame for
  // a model that has yet to be drawn. The word is unsigned and wraps: at frame 2 it holds
  // 0xFFFFFFFD.
  QVGL::wr32(m->mRecord + 220, g_frameCounter - 5);
  for (uint32_t i = 0; i < m->mGeoPrimCount; ++i)
    if (m->mGeoPrims[i].method) m->mGeoPrims[i].method->MuteSharedUploads(static_cast<int>(i));
  return m;
}

// The pointer must be one that ConstructLoaded returned, not the record in the image, as it is
// cast back without a check.
void Model::DestroyLoaded(void* object) { delete static_cast<Model*>(object); }

Model::~Model() {
  // A model without a predecessor is the head of the list, so the head moves on instead.
  if (mPrevLive) mPrevLive->mNextLive = mNextLive;
  else if (g_liveModels == this) g_liveModels = mNextLive;
  if (mNextLive) mNextLive->mPrevLive = mPrevLive;
  // Each size is worked out again from the counts, so a count must not change once its array has
  // been allocated.
  QVGL::Free(mGeoPrims, sizeof(GeoPrim) * mGeoPrimCount);
  QVGL::Free(mSlots, sizeof(GeoPrimSlot) * mSlotCount);
  const uint32_t groups = mGroupCount > 0 ? static_cast<uint32_t>(mGroupCount) : 1;
  QVGL::Free(mGroupFirst, sizeof(uint32_t) * groups);
  QVGL::Free(mGroupEntries, sizeof(uint32_t) * groups);
  QVGL::Free(mPatchPlaces, sizeof(uint8_t*) * mPatchCount);
  QVGL::Free(mPatchValues, sizeof(uint32_t) * mPatchCount);
  // The extra element is the null that ResolveChildren puts after the last child. The child models
  // themselves belong to the loader and are not deleted here.
  for (int l = 0; l < 3; ++l) QVGL::Free(mChildren[l], sizeof(Model*) * (mChildCount[l] + 1));
}

// The order matters: the two counts come first because the later steps size their walks by them,
// and the slot check needs the geoprims already built. The first failure refuses the model and
// skips the remaining steps.
bool Model::Build() {
  mSetCount = static_cast<int32_t>(QVGL::rd32(Field(8)));
  mGroupCount = static_cast<int32_t>(QVGL::rd32(Field(156)));
  if (mSetCount < 0 || mSetCount > 64) {
    Refuse("the set count is out of range");
    return false;
  }
  if (mGroupCount < 0 || mGroupCount > 4096) {
    Refuse("the group count is out of range");
    return false;
  }
  if (mGroupCount > 0) {
    size_t available = 0;
    const uint8_t* table = Target(Field(196), &available);
    // A header word comes before one 4-byte record per group, so 3 groups need 16 bytes.
    if (!table || !fits(available, 4 + 4ull * static_cast<uint32_t>(mGroupCount))) {
      Refuse("the group table lies outside the object");
      return false;
    }
  }
  // A zero word at 200 means the model has no render-method table. That is valid here, but Render,
  // RunMorphCommand and LightVertices then do nothing for it.
  if (QVGL::rd32(Field(200)) != 0) {
    size_t available = 0;
    const uint8_t* table = Target(Field(204), &available);
    if (!table || !BuildGeoPrims(table, available)) {
      Refuse("the render-method table is damaged");
      return false;
    }
  }
  if (!CheckSlotRecords() || !CheckTextureGroups()) return false;
  if (!BuildPatches()) return false;
  return true;
}

// Asks each method which of its variables it uses as objects and checks that the slot really leads
// to live records of that kind. Doing it at build time lets drawing use the records without
// testing them again. A null slot passes.
bool Model::CheckSlotRecords() {
  for (uint32_t i = 0; i < mGeoPrimCount; ++i) {
    const GeoPrim& p = mGeoPrims[i];
    if (!p.method) continue;
    for (uint32_t v = 0; v < p.slotCount; ++v) {
      const uint32_t use = p.method->ObjectUse(v);
      const GeoPrimSlot& slot = p.slots[v];
      if (!use || !slot.data) continue;
      char why[128];
      // For slot data that is not null, SIZE_MAX is the loader's mark for a live object or an
      // import. Any other count means the word points at plain bytes of the image, which cannot
      // serve as a record object.
      if (slot.bytes != SIZE_MAX) {
        snprintf(why, sizeof(why), "geoprim %u takes bytes of its image for the record of variable %u", i, v);
        Refuse(why);
        return false;
      }
      // The interpreter indexes a per-set array of texture records by the set while the slot's count
      // is larger, so every one of count elements must be there.
      const uint32_t need = (use & RenderMethod::kUsePerSet) && slot.count > 1 ? static_cast<uint32_t>(slot.count) : 1;
      // With a per-set use, a count of 4 needs 4 records in a row, while a count of 0 or 1 needs
      // one. A use that claims both kinds at once is refused, because no record can satisfy it.
      const bool texture = (use & RenderMethod::kUseTexture) != 0, state = (use & RenderMethod::kUseState) != 0;
      if ((texture && state) || (texture && QVGL::LiveObjectsAt(QVGL::LiveKind::Tar, slot.data) < need) ||
          (state && QVGL::LiveObjectsAt(QVGL::LiveKind::GeoPrimState, slot.data) < need)) {
        snprintf(why, sizeof(why), "variable %u of geoprim %u names no %s%s", v, i,
                 texture && state ? "single kind of record" : texture ? "texture record" : "render-state record",
                 need > 1 ? " array as long as its count" : "");
        Refuse(why);
        return false;
      }
    }
  }
  return true;
}

// Walks the whole list once so that a damaged group refuses the model at load time. A model
// without a list passes; a list that ends without a null name does not, and each break below leads
// to that refusal.
bool Model::CheckTextureGroups() {
  size_t available = 0;
  const uint8_t* group = Target(Field(188), &available);
  if (!group) return true;
  const uint32_t sets = mSetCount > 0 ? static_cast<uint32_t>(mSetCount) : 1;
  for (uint32_t guard = 0; guard < 4096; ++guard) {
    if (!fits(available, 8)) break;
    if (QVGL::rd32(group) == 0) return true;  // the list's end
    const uint32_t n = QVGL::rd32(group + 4);
    if (n > 4096 || !fits(available, textureGroupBytes(n))) break;
    // The bits follow the n TAR words and start with their own 16-bit count, which may differ from
    // n. Indexing by i < n keeps reads inside the bytes checked above.
    const uint8_t* bits = group + 8 + 4 * n;
    const uint32_t bitCount = QVGL::rd16(bits);
    for (uint32_t i = 0; i < n; ++i) {
      size_t left = 0;
      void* tar = mLoader->TargetAt(group + 8 + 4 * i, &left);
      if (!tar) continue;
      // Entry 10 is bit 2 of bits[3]: two bytes of count, then 10 / 8 = 1 and 10 % 8 = 2. Entries
      // at or past the bit count are shared by all sets and need a single TAR.
      const bool perSet = i < bitCount && (bits[2 + i / 8] >> (i % 8)) & 1;
      if (left != SIZE_MAX || QVGL::LiveObjectsAt(QVGL::LiveKind::Tar, tar) < (perSet ? sets : 1)) {
        Refuse(perSet ? "a texture group names no TAR array with one element per set" : "a texture group names no TAR");
        return false;
      }
    }
    // With 3 TARs the step is 24 bytes: 8 of header, 12 of words, 2 of bit count and 1 of bits
    // make 23, padded to 24.
    group += textureGroupBytes(n);
    if (available != SIZE_MAX) available -= textureGroupBytes(n);
  }
  Refuse("the texture group list runs past its section");
  return false;
}

// The table holds a header word, then for each group an entry count and its entries: a method word
// followed by 8 bytes per variable, so a method with 3 variables takes 28 bytes. Entry length
// therefore depends on the method, and the table can only be walked from the front. Without groups
// it is read as one group.
bool Model::BuildGeoPrims(const uint8_t* table, size_t available) {
  // Two walks: the first counts and checks, the second fills.
  const uint32_t groups = mGroupCount > 0 ? static_cast<uint32_t>(mGroupCount) : 1;
  mGroupFirst = static_cast<uint32_t*>(QVGL::Alloc(sizeof(uint32_t) * groups, "Model groups"));
  mGroupEntries = static_cast<uint32_t*>(QVGL::Alloc(sizeof(uint32_t) * groups, "Model groups"));
  if (!mGroupFirst || !mGroupEntries) return false;
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = 4;  // after the header word
    uint32_t prims = 0, slots = 0;
    for (uint32_t g = 0; g < groups; ++g) {
      if (!fits(available, at + 4)) return false;
      const uint32_t count = QVGL::rd32(table + at);
      at += 4;
      // Testing count by itself first keeps prims + count from wrapping in 32 bits.
      if (count > kMaxGeoPrims || prims + count > kMaxGeoPrims) return false;
      if (pass == 1) {
        mGroupFirst[g] = prims;
        mGroupEntries[g] = count;
      }
      for (uint32_t e = 0; e < count; ++e) {
        if (!fits(available, at + 4)) return false;
        size_t left = 0;
        void* method = mLoader->TargetAt(table + at, &left);
        // Must come before the cast and the GetVariableCount call, since the word could lead to
        // something that is not a render method.
        if (!RenderMethod::IsLive(method)) return false;
        auto* r = static_cast<RenderMethod*>(method);
        const uint32_t vars = r->GetVariableCount();
        if (!fits(available, at + 4 + 8ull * vars)) return false;
        if (pass == 1) {
          GeoPrim& p = mGeoPrims[prims];
          p.method = r;
          // The slots of all geoprims share one array, and each geoprim points at its own run of
          // it. The first walk counted them, so the run fits.
          p.slots = mSlots + slots;
          p.slotCount = vars;
          for (uint32_t v = 0; v < vars; ++v) {
            const uint8_t* s = table + at + 4 + 8 * v;
            size_t bytes = 0;
            const void* data = mLoader->TargetAt(s + 4, &bytes);
            // The first word of a slot is its count and the second leads to its data. The byte
            // count is kept alongside so CheckSlotRecords can tell image bytes from live objects.
            p.slots[v].count = static_cast<int32_t>(QVGL::rd32(s));
            p.slots[v].data = data;
            p.slots[v].bytes = data ? bytes : 0;
          }
        }
        at += 4 + 8ull * vars;
        ++prims;
        slots += vars;
      }
    }
    if (pass == 0) {
      mGeoPrimCount = prims;
      mSlotCount = slots;
      if (prims) mGeoPrims = static_cast<GeoPrim*>(QVGL::Alloc(sizeof(GeoPrim) * prims, "Model geoprims"));
      if (slots) mSlots = static_cast<GeoPrimSlot*>(QVGL::Alloc(sizeof(GeoPrimSlot) * slots, "Model geoprim slots"));
      if ((prims && !mGeoPrims) || (slots && !mSlots)) {
        mGeoPrimCount = mSlotCount = 0;
        return false;
      }
      for (uint32_t i = 0; i < slots; ++i) new (&mSlots[i]) GeoPrimSlot();
    }
  }
  return true;
}

// Turns the list, a count followed by pairs of address word and value, into two parallel arrays.
// The words are only collected here; Render writes them. A missing or empty list is fine.
bool Model::BuildPatches() {
  size_t available = 0;
  const uint8_t* list = Target(Field(208), &available);
  if (!list) return true;
  if (!fits(available, 4)) {
    Refuse("the patch list lies outside the object");
    return false;
  }
  const uint32_t count = QVGL::rd32(list);
  if (count > kMaxPatches || !fits(available, 4 + 8ull * count)) {
    Refuse("the patch list runs past its section");
    return false;
  }
  if (count == 0) return true;
  mPatchPlaces = static_cast<uint8_t**>(QVGL::Alloc(sizeof(uint8_t*) * count, "Model patches"));
  mPatchValues = static_cast<uint32_t*>(QVGL::Alloc(sizeof(uint32_t) * count, "Model patches"));
  if (!mPatchPlaces || !mPatchValues) {
    // Released and nulled here because mPatchCount is still 0, and the destructor would otherwise
    // free the blocks with the wrong size.
    QVGL::Free(mPatchPlaces, sizeof(uint8_t*) * count);
    QVGL::Free(mPatchValues, sizeof(uint32_t) * count);
    mPatchPlaces = nullptr;
    mPatchValues = nullptr;
    Refuse("no memory for the patch list");
    return false;
  }
  // Set before the loop so that a refusal halfway through still leaves the destructor the sizes
  // that were allocated.
  mPatchCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    size_t left = 0;
    auto* place = static_cast<uint8_t*>(mLoader->TargetAt(list + 4 + 8 * i, &left));
    // A patch writes a word of the image: never a live object, an import or past a section.
    if (!place || left == SIZE_MAX || left < 4) {
      Refuse("a patch address lies outside the object");
      return false;
    }
    mPatchPlaces[i] = place;
    mPatchValues[i] = QVGL::rd32(list + 8 + 8 * i);
  }
  return true;
}

// Read from the record on each call and not range-checked; users such as ApplyChannel fall back to
// set 0 themselves when it is out of range.
int32_t Model::GetSetIndex() const { return static_cast<int32_t>(QVGL::rd32(Field(192))); }
void Model::SetSetIndex(int32_t set) { QVGL::wr32(mRecord + 192, static_cast<uint32_t>(set)); }
uint32_t Model::GetLastDrawnFrame() const { return QVGL::rd32(Field(220)); }

void Model::GetBounds(float centre[3], float* radius) const {
  for (int i = 0; i < 3; ++i) {
    const uint32_t bits = QVGL::rd32(Field(140 + 4 * static_cast<uint32_t>(i)));
    std::memcpy(&centre[i], &bits, 4);
  }
  const uint32_t bits = QVGL::rd32(Field(152));
  std::memcpy(radius, &bits, 4);
}

// The flag is the third byte of the group's 4-byte record; for group 2 that is table byte 4 + 8 +
// 2 = 14. It is read afresh each time, so a change made through FindGroup or GetGroupRecord shows
// at the next draw. The group must not be negative.
bool Model::GroupEnabled(int32_t group) const {
  size_t available = 0;
  const uint8_t* table = Target(Field(196), &available);
  if (!table || !fits(available, 4 + 4ull * (static_cast<uint32_t>(group) + 1))) return false;
  return table[4 + 4 * group + 2] != 0;
}

// Runs at the first draw instead of in Build, because FromRecord finds only models already
// constructed and a child may come after its parent. The flag is set first, so lists cut short by
// an error are not tried again.
void Model::ResolveChildren() {
  mChildrenResolved = true;
  for (int l = 0; l < 3; ++l) {
    Model* found[kMaxChildren];
    uint32_t n = 0;
    size_t available = 0;
    // The heads of the three lists lie at 164, 168 and 172; from there each child leads to its
    // next sibling through its own word at 176.
    const uint8_t* field = Field(164 + 4 * l);
    for (uint32_t guard = 0; guard < kMaxChildren; ++guard) {
      void* p = mLoader->TargetAt(field, &available);
      if (!p) break;
      Model* child = FromRecord(p);
      if (!child || child == this) {
        QVGL::ReportError(0, "Model '%s' -- ERROR: a child is not a model; the list ends there.\n", mName);
        break;
      }
      bool seen = false;
      for (uint32_t i = 0; i < n; ++i) seen |= found[i] == child;
      if (seen) break;  // a loop in the sibling chain
      found[n++] = child;
      field = child->Field(176);
    }
    if (n == 0) continue;
    mChildren[l] = static_cast<Model**>(QVGL::Alloc(sizeof(Model*) * (n + 1), "Model children"));
    if (!mChildren[l]) continue;
    std::memcpy(mChildren[l], found, sizeof(Model*) * n);
    mChildren[l][n] = nullptr;
    mChildCount[l] = n;
  }
}

// Draws the model's own geoprims, then its children. Returns false when nothing was drawn because
// the model is refused, has no render methods, is culled or would be visited again. The two static
// counters span the whole tree below one top-level call.
bool Model::Render(const Matrix& world) {
  static int depth = 0;
  static uint32_t visits = 0;
  if (mRefused || QVGL::rd32(Field(200)) == 0) return false;
  if (depth == 0) visits = 0;
  // mRendering is set on the models between the top of the draw and this one while they draw their
  // children, so meeting it again means a loop. A child shared by two parents is not a loop; just
  // the visit count limits that case.
  if (mRendering || ++visits > kMaxVisits) {
    if (!mLoopReported) {
      mLoopReported = true;
      QVGL::ReportError(0, "Model '%s' -- ERROR: its child lists lead back to it or fan out too far; the draw stops there.\n",
                        mName);
    }
    return false;
  }
  if (PCDisplay* display = QVGL::GetDrawingDisplay()) {
    ViewPort* v = display->GetCurrentViewPort();
    if (v && v->GetSphereCulling()) {
      const float cx = readFloat(Field(140)), cy = readFloat(Field(144)), cz = readFloat(Field(148));
      // The centre is transformed as a row vector with w = 1, so row 3 of the matrix supplies the
      // translation.
      const host::gfx::Vector3 centre = {cx * world.m[0][0] + cy * world.m[1][0] + cz * world.m[2][0] + world.m[3][0],
                                         cx * world.m[0][1] + cy * world.m[1][1] + cz * world.m[2][1] + world.m[3][1],
                                         cx * world.m[0][2] + cy * world.m[1][2] + cz * world.m[2][2] + world.m[3][2]};
      // Leaving here also skips the children, so the sphere decides for the whole subtree. A
      // culled model keeps its old last-drawn frame.
      if (!v->IsSphereVisible(centre, readFloat(Field(152)))) return false;
    }
  }
  QVGL::wr32(mRecord + 220, g_frameCounter);
  PublishModelMatrices(world);
  // Written on each draw and before the methods run, so a word changed since the last draw is back
  // at its listed value when they read it.
  for (uint32_t i = 0; i < mPatchCount; ++i) QVGL::wr32(mPatchPlaces[i], mPatchValues[i]);
  // Set after the patches, since a patch may cover the set word itself. The model's own geoprims
  // must be drawn before any child, because a child's Render puts its own set into this global.
  g_currentSet = GetSetIndex();
  const uint32_t groups = mGroupCount > 0 ? static_cast<uint32_t>(mGroupCount) : 1;
  for (uint32_t g = 0; g < groups && mGroupFirst; ++g) {
    if (mGroupCount > 0 && !GroupEnabled(static_cast<int32_t>(g))) continue;
    for (uint32_t e = 0; e < mGroupEntries[g]; ++e) {
      GeoPrim& p = mGeoPrims[mGroupFirst[g] + e];
      if (p.method) p.method->Render(p);
    }
  }
  if (!mChildrenResolved) ResolveChildren();
  // At the depth limit the model itself has been drawn and just its children are left out, so the
  // result is still true.
  if (depth >= kMaxDepth) return true;
  ++depth;
  mRendering = true;
  // The lists differ in the matrix used: list 0 takes the parent's, list 1 the child's own alone,
  // list 2 the child's followed by the parent's. With a child moved by (1,0,0) and a parent by
  // (0,5,0), the child's origin lands at (0,5,0), (1,0,0) or (1,5,0).
  for (uint32_t i = 0; i < mChildCount[0]; ++i) mChildren[0][i]->Render(world);
  for (uint32_t i = 0; i < mChildCount[1]; ++i) {
    Model* c = mChildren[1][i];
    Matrix local;
    std::memcpy(&local, c->Field(12), sizeof(local));
    c->Render(local);
  }
  for (uint32_t i = 0; i < mChildCount[2]; ++i) {
    Model* c = mChildren[2][i];
    Matrix local;
    std::memcpy(&local, c->Field(12), sizeof(local));
    c->Render(multiply(local, world));
  }
  mRendering = false;
  --depth;
  return true;
}

// Returns the group's record inside the image for the caller to change, or null when no name
// matches. The name table has no header word but the group table does, so group 2 has its name
// word at 8 and its record at 12.
uint8_t* Model::FindGroup(const char* name) {
  if (mGroupCount <= 0 || !name) return nullptr;
  size_t namesAvailable = 0, tableAvailable = 0;
  const uint8_t* names = Target(Field(160), &namesAvailable);
  auto* table = const_cast<uint8_t*>(Target(Field(196), &tableAvailable));
  if (!names || !table) return nullptr;
  for (int32_t g = 0; g < mGroupCount; ++g) {
    if (!fits(namesAvailable, 4ull * (g + 1)) || !fits(tableAvailable, 4 + 4ull * (g + 1))) return nullptr;
    size_t left = 0;
    const char* text = static_cast<const char*>(mLoader->TargetAt(names + 4 * g, &left));
    if (sameName(text, left, name)) return table + 4 + 4 * g;
  }
  return nullptr;
}


const char* Model::GetGroupName(int32_t g) const {
  if (g < 0 || g >= mGroupCount) return nullptr;
  size_t namesAvailable = 0;
  const uint8_t* names = Target(Field(160), &namesAvailable);
  if (!names || !fits(namesAvailable, 4ull * (static_cast<uint32_t>(g) + 1))) return nullptr;
  size_t left = 0;
  const char* text = static_cast<const char*>(mLoader->TargetAt(names + 4 * g, &left));
  // The terminator must lie inside the section, so that the caller can use the result as an
  // ordinary string.
  if (!text || left == 0 || left == SIZE_MAX || !std::memchr(text, '\0', left)) return nullptr;
  return text;
}

uint8_t* Model::GetGroupRecord(int32_t g) {
  if (g < 0 || g >= mGroupCount) return nullptr;
  size_t available = 0;
  auto* table = const_cast<uint8_t*>(Target(Field(196), &available));
  if (!table || !fits(available, 4 + 4ull * (static_cast<uint32_t>(g) + 1))) return nullptr;
  return table + 4 + 4 * g;
}

// Finds the box through the 16-bit little-endian number in the first two bytes of the group
// record, counted in words from the start of the model record. Bytes 0x20 and 0x01 give 0x120 =
// 288, so the box lies 1152 bytes in.
bool Model::GetGroupBox(int32_t g, float minimum[3], float maximum[3]) const {
  const uint8_t* record = const_cast<Model*>(this)->GetGroupRecord(g);
  if (!record || !mLoader) return false;
  const uint32_t offset = 4u * (static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8);
  const uint8_t* box = mRecord + offset;
  // The offset comes from the image, so the place is checked before reading. The box takes 32
  // bytes: the minimum at 0 and the maximum at 16, each padded to four floats.
  const size_t available = mLoader->BytesAt(box);
  if (available == SIZE_MAX || !fits(available, 32)) return false;
  for (int k = 0; k < 3; ++k) {
    std::memcpy(&minimum[k], box + 4 * k, 4);
    std::memcpy(&maximum[k], box + 16 + 4 * k, 4);
  }
  return true;
}

// Returns the first group with the name, and only after its full length has been checked.
// SetTextureGroupShape relies on that when it reads the TAR words and bits without a bound.
const uint8_t* Model::FindTextureGroup(const char* name) const {
  size_t available = 0;
  const uint8_t* group = Target(Field(188), &available);
  if (!group || !name) return nullptr;
  for (uint32_t guard = 0; guard < 4096; ++guard) {
    if (!fits(available, 8)) return nullptr;
    size_t left = 0;
    const char* text = static_cast<const char*>(mLoader->TargetAt(group, &left));
    if (!text) return nullptr;  // the list's end
    const uint32_t n = QVGL::rd32(group + 4);
    if (n > 4096 || !fits(available, textureGroupBytes(n))) return nullptr;
    if (sameName(text, left, name)) return group;
    const uint32_t step = textureGroupBytes(n);
    group += step;
    if (available != SIZE_MAX) available -= step;
  }
  return nullptr;
}

// The group must come from FindTextureGroup of this same model; null gives false. Entries that no
// longer lead to live TARs are passed over and the result is still true.
bool Model::SetTextureGroupShape(const uint8_t* group, SHAPE* shape) {
  if (!group || mRefused) return false;
  const uint32_t n = QVGL::rd32(group + 4);
  const uint8_t* bits = group + 8 + 4 * n;
  const uint32_t bitCount = QVGL::rd16(bits);
  const int32_t sets = mSetCount > 0 ? mSetCount : 1;
  for (uint32_t i = 0; i < n; ++i) {
    size_t left = 0;
    void* p = mLoader->TargetAt(group + 8 + 4 * i, &left);
    // Only listed TARs (the model was refused otherwise; a record another object held may have gone
    // with it since).
    const bool perSet = i < bitCount && (bits[2 + i / 8] >> (i % 8)) & 1;
    if (!p || left != SIZE_MAX || QVGL::LiveObjectsAt(QVGL::LiveKind::Tar, p) < static_cast<uint32_t>(perSet ? sets : 1))
      continue;
    auto* tar = static_cast<TAR*>(p);
    // A per-set entry is an array with one TAR for each set, and all of them receive the shape,
    // not just the current set's.
    for (int32_t s = 0; s < (perSet ? sets : 1); ++s) tar[s].SetShape(shape);
  }
  return true;
}

bool Model::SetTexture(const char* name, SHAPE* shape) { return SetTextureGroupShape(FindTextureGroup(name), shape); }

// --- Morphs ----------------------------------------------------------------------------------------
//
// Weight table: a header word, then groups {name word, entry count, entries of 16 bytes}, ended by a
// null name. An entry: key, vertex count (16 bits), stride field (16 bits: stride x 2, + 1 with a copy
// per set), per-set stride, data word. The base copy lies per-set-stride bytes before the data, set s
// at data + s x per-set stride, the changed flags (a word per set) after the last set.

namespace {

struct Stream {
  uint8_t* data;  // set 0
  uint32_t vertices, stride, perSetStride;
  bool perSet;
};

}  // namespace

// Copies the untouched base vertices over the current set's copy, which removes the deltas added
// by ApplyMorphs. It leaves the changed flags alone. An unreadable entry is skipped, but a group
// that runs past the table ends the walk.
void Model::RestoreMorphBase() {
  size_t available = 0;
  const uint8_t* table = Target(Field(184), &available);
  if (!table) return;
  const int32_t set = GetSetIndex();
  size_t at = 4;
  for (uint32_t guard = 0; guard < 4096 && fits(available, at + 8); ++guard) {
    if (QVGL::rd32(table + at) == 0) return;
    const uint32_t entries = QVGL::rd32(table + at + 4);
    if (entries > 65536 || !fits(available, at + 8 + 16ull * entries)) return;
    for (uint32_t e = 0; e < entries; ++e) {
      const uint8_t* en = table + at + 8 + 16 * e;
      size_t left = 0;
      auto* data = static_cast<uint8_t*>(mLoader->TargetAt(en + 12, &left));
      // A stride field of 49 means 24 bytes per vertex, with a separate copy for each set.
      const uint32_t vertices = QVGL::rd16(en + 4), strideField = QVGL::rd16(en + 6), perSetStride = QVGL::rd32(en + 8);
      const uint32_t stride = strideField / 2;
      const bool perSet = strideField & 1;
      const uint64_t bytes = static_cast<uint64_t>(vertices) * stride;
      if (!data || left == SIZE_MAX || bytes > perSetStride) continue;
      // A set index outside the model's sets, or a stream without per-set copies, falls back to
      // set 0.
      const int32_t s = perSet && set > 0 && set < (mSetCount > 0 ? mSetCount : 1) ? set : 0;
      // The base copy and the set's copy must both lie in the image (the base's address is worked out
      // as a number first: it may lie before the image).
      const uintptr_t baseAt = reinterpret_cast<uintptr_t>(data) - perSetStride;
      if (perSetStride > reinterpret_cast<uintptr_t>(data)) continue;
      auto* base = reinterpret_cast<uint8_t*>(baseAt);
      // With a per-set stride of 1200 and set 2, the source starts 1200 bytes before the data and
      // the target 2400 bytes after it. The first test covers the base through the end of set 0,
      // the second the chosen set.
      if (mLoader->BytesAt(base) < perSetStride + bytes || left < static_cast<uint64_t>(s) * perSetStride + bytes)
        continue;
      std::memmove(data + static_cast<size_t>(s) * perSetStride, base, bytes);
    }
    at += 8 + 16ull * entries;
  }
}

// Adds weight x delta to one attribute of each vertex in the current set. The size is set before
// anything can fail, because the caller needs it to reach the next channel even when this one
// changes nothing. All bounds are tested before the first write, so a stream is not left half
// changed.
bool Model::ApplyChannel(const uint8_t* channel, size_t available, float weight, const uint8_t* entry,
                         uint32_t* size) {
  // The low 28 bits hold the delta bytes, the next two the type, the top two the component count,
  // with 0 standing for 4. For example 0xD0000030 is 48 bytes of 8-bit deltas with 3 components,
  // and its channel takes 16 + 48 = 64 bytes.
  const uint32_t header = QVGL::rd32(channel);
  const uint32_t dataBytes = header & 0x0FFFFFFF, type = (header >> 28) & 3;
  uint32_t components = header >> 30;
  if (components == 0) components = 4;
  const uint32_t vertices = QVGL::rd32(channel + 4), destination = QVGL::rd32(channel + 8);
  *size = 16 + ((dataBytes + 3) & ~3u);
  if (!fits(available, *size)) return false;
  if (!entry || vertices == 0) return false;
  if (QVGL::rd16(entry + 4) != vertices) return false;  // another vertex count: nothing changes
  // Type 3 counts as done without touching the vertices or the changed flag.
  if (type == 3) return true;
  size_t left = 0;
  auto* data = static_cast<uint8_t*>(mLoader->TargetAt(entry + 12, &left));
  const uint32_t stride = QVGL::rd16(entry + 6) / 2, perSetStride = QVGL::rd32(entry + 8);
  const bool perSet = QVGL::rd16(entry + 6) & 1;
  const int32_t sets = mSetCount > 0 ? mSetCount : 1;
  const int32_t set = perSet && GetSetIndex() > 0 && GetSetIndex() < sets ? GetSetIndex() : 0;
  const uint32_t componentBytes = type == 1 ? 1 : type == 2 ? 2 : 4;
  // The division needs vertices to be non-zero, which was settled above. 48 bytes over 16 vertices
  // give rows of 3; a row may be longer than its components, and the rest is stepped over.
  const uint32_t row = dataBytes / vertices;
  // Every write inside the stream's vertices, every delta inside the channel, the flags in the image.
  if (!data || left == SIZE_MAX || stride == 0 || row < components * componentBytes) return false;
  // Keeps the write inside one vertex, so the last component cannot spill into the next one.
  if (static_cast<uint64_t>(destination) + components * componentBytes > stride) return false;
  const uint64_t streamBytes = static_cast<uint64_t>(vertices) * stride;
  if (streamBytes > perSetStride) return false;
  const uint64_t setOffset = static_cast<uint64_t>(set) * perSetStride;
  // With 2 sets, a per-set stride of 1200 and set 1, the flag word is at 2 * 1200 + 4 = 2404.
  const uint64_t flagsAt = static_cast<uint64_t>(sets) * perSetStride + 4ull * set;
  if (left < setOffset + streamBytes || left < flagsAt + 4) return false;
  uint8_t* out = data + setOffset + destination;
  const uint8_t* deltas = channel + 16;
  for (uint32_t v = 0; v < vertices; ++v, out += stride, deltas += row) {
    for (uint32_t c = 0; c < components; ++c) {
      uint8_t* o = out + c * componentBytes;
      if (type == 0) {
        float value, delta;
        std::memcpy(&value, o, 4);
        std::memcpy(&delta, deltas + 4 * c, 4);
        value += weight * delta;
        std::memcpy(o, &value, 4);
      } else if (type == 1) {
        const auto delta = static_cast<int8_t>(deltas[c]);
        // The sum is formed unsigned and cut to 8 bits, so it wraps and does not clamp: 120 + 10
        // is stored as -126.
        const int32_t add = truncatedProduct(weight, delta);
        *o = static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int8_t>(*o)) + static_cast<uint32_t>(add));
      } else {
        int16_t value, delta;
        std::memcpy(&value, o, 2);
        std::memcpy(&delta, deltas + 2 * c, 2);
        const int32_t add = truncatedProduct(weight, delta);
        value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(add)));
        std::memcpy(o, &value, 2);
      }
    }
  }
  // Marks just the set that was written, and keeps the other bits of its flag word.
  QVGL::wr32(data + flagsAt, QVGL::rd32(data + flagsAt) | 1u);
  return true;
}

// Walks the targets, their weight blocks and the channels in each block, pairing each target with
// the weight group of the same name. Channels vary in length, so even those without a group or
// weight must be measured to find the next. Deltas are added to what is there, so a second call
// without RestoreMorphBase applies them twice.
void Model::ApplyMorphs() {
  size_t targetsAvailable = 0, weightsAvailable = 0, groupsAvailable = 0;
  const uint8_t* targets = Target(Field(212), &targetsAvailable);
  const uint8_t* weightTable = Target(Field(184), &groupsAvailable);
  if (!targets || !weightTable || !fits(targetsAvailable, 20)) return;
  const uint8_t* weights = Target(targets + 8, &weightsAvailable);
  const uint32_t targetCount = QVGL::rd32(targets + 16);
  size_t at = 20;
  for (uint32_t t = 0; t < targetCount && t < 65536; ++t) {
    if (!fits(targetsAvailable, at + 8)) return;
    size_t nameLeft = 0;
    const char* name = static_cast<const char*>(mLoader->TargetAt(targets + at, &nameLeft));
    const uint32_t blocks = QVGL::rd32(targets + at + 4);
    at += 8;
    // The weight group of the same name.
    const uint8_t* group = nullptr;
    uint32_t groupEntries = 0;
    for (size_t g = 4; fits(groupsAvailable, g + 8);) {
      size_t left = 0;
      const char* gname = static_cast<const char*>(mLoader->TargetAt(weightTable + g, &left));
      if (!gname) break;
      const uint32_t entries = QVGL::rd32(weightTable + g + 4);
      if (entries > 65536 || !fits(groupsAvailable, g + 8 + 16ull * entries)) break;
      // The search is for a text of the image, so its terminator must be found within the section
      // before sameName takes its length.
      if (name && nameLeft != SIZE_MAX && std::memchr(name, 0, nameLeft) && sameName(gname, left, name)) {
        group = weightTable + g + 8;
        groupEntries = entries;
        break;
      }
      g += 8 + 16ull * entries;
    }
    for (uint32_t b = 0; b < blocks && b < 65536; ++b) {
      if (!fits(targetsAvailable, at + 8)) return;
      const uint32_t weightIndex = QVGL::rd32(targets + at), channels = QVGL::rd32(targets + at + 4);
      at += 8;
      // An index past the weight array leaves the block's channels unapplied, though they are
      // still stepped over.
      const bool haveWeight = weights && fits(weightsAvailable, 4ull * weightIndex + 4);
      const float weight = haveWeight ? readFloat(weights + 4 * weightIndex) : 0.0f;
      uint32_t cursor = 0;  // the entry found for the previous channel
      for (uint32_t c = 0; c < channels && c < 65536; ++c) {
        if (!fits(targetsAvailable, at + 16)) return;
        const uint8_t* channel = targets + at;
        const size_t channelAvailable = targetsAvailable == SIZE_MAX ? SIZE_MAX : targetsAvailable - at;
        const int32_t key = static_cast<int32_t>(QVGL::rd32(channel + 12));
        const uint8_t* entry = nullptr;
        if (group && groupEntries) {
          // The search resumes at the previous hit, and goes back to the start when the key is
          // smaller than the one there. With keys 2, 5, 9 and the last hit on 5, key 9 is sought
          // from 5 on, and key 2 from the beginning.
          if (cursor >= groupEntries || key < static_cast<int32_t>(QVGL::rd32(group + 16 * cursor))) cursor = 0;
          for (uint32_t e = cursor; e < groupEntries; ++e)
            if (static_cast<int32_t>(QVGL::rd32(group + 16 * e)) == key) {
              entry = group + 16 * e;
              cursor = e;
              break;
            }
        }
        uint32_t size = 16;
        if (group && haveWeight) ApplyChannel(channel, channelAvailable, weight, entry, &size);
        else size = 16 + ((QVGL::rd32(channel) & 0x0FFFFFFF) + 3) / 4 * 4;
        at += size;
      }
    }
  }
}

// Both names do the same here: they let the methods of the enabled groups upload changed geometry,
// and the vertices themselves are not altered. The result is the group count, so a model without
// groups gives 0 even after its geoprims were handled.
int Model::RunMorphCommand(const char* name) {
  if (!name || (std::strcmp(name, "Morph") != 0 && std::strcmp(name, "ClearMorph") != 0)) return 0;
  if (mRefused || QVGL::rd32(Field(200)) == 0 || !mGroupFirst) return 0;
  g_currentSet = GetSetIndex();
  const uint32_t groups = mGroupCount > 0 ? static_cast<uint32_t>(mGroupCount) : 1;
  for (uint32_t g = 0; g < groups; ++g) {
    if (mGroupCount > 0 && !GroupEnabled(static_cast<int32_t>(g))) continue;
    for (uint32_t e = 0; e < mGroupEntries[g]; ++e) {
      GeoPrim& p = mGeoPrims[mGroupFirst[g] + e];
      if (p.method) p.method->UploadChangedGeometry(p);
    }
  }
  return mGroupCount;
}

// Having nothing to light counts as success, and that includes a model without groups. False comes
// from the first method that fails; the geoprims before it are already lit by then.
bool Model::LightVertices(const float* lights) {
  if (!lights || mRefused || mGroupCount <= 0 || QVGL::rd32(Field(200)) == 0 || !mGroupFirst) return true;
  g_currentSet = GetSetIndex();
  for (uint32_t g = 0; g < static_cast<uint32_t>(mGroupCount); ++g) {
    if (!GroupEnabled(static_cast<int32_t>(g))) continue;
    for (uint32_t e = 0; e < mGroupEntries[g]; ++e) {
      GeoPrim& p = mGeoPrims[mGroupFirst[g] + e];
      if (p.method && !p.method->LightStreams(p, lights)) return false;
    }
  }
  return true;
}

// --- Model data tables -----------------------------------------------------------------------------

namespace {

// Whether the entry's type name (a text of the image) begins with the prefix.
bool typeBegins(const DynamicLoader* loader, const uint8_t* entry, const char* prefix) {
  size_t left = 0;
  const char* name = static_cast<const char*>(loader->TargetAt(entry, &left));
  if (!name || !prefix || left == SIZE_MAX) return false;
  const size_t n = std::strlen(prefix);
  // The length test comes first so that no byte past the section is read. A name shorter than the
  // prefix stops at its own terminator, which differs from the prefix character there.
  for (size_t i = 0; i < n; ++i)
    if (i >= left || name[i] != prefix[i]) return false;
  return true;
}

}  // namespace

// Gives the place after the last readable entry, or null when even the 8-byte header is missing.
// Entries are 8 bytes each: a count of 5 with 30 bytes left is cut to (30 - 8) / 8 = 2, so the end
// lies at byte 24.
const uint8_t* ModelDataTable::End(const DynamicLoader* loader, const uint8_t* table) {
  if (!loader || !table) return nullptr;
  const size_t available = loader->BytesAt(table);
  if (available < 8) return nullptr;
  uint64_t count = QVGL::rd32(table + 4) & 0x0FFFFFFFu;
  // Entries past the section are not there.
  if (8 + 8 * count > available) count = (available - 8) / 8;
  return table + 8 + 8 * count;
}

// Null means the table cannot be read, while the table's end means no entry matched.
const uint8_t* ModelDataTable::FindFirst(const DynamicLoader* loader, const uint8_t* table, const char* prefix) {
  const uint8_t* end = End(loader, table);
  if (!end) return nullptr;
  for (const uint8_t* e = table + 8; e < end; e += 8)
    if (typeBegins(loader, e, prefix)) return e;
  return end;
}

// Searches backwards for the last match and returns the place after it. Together with FindFirst
// this gives a half-open range: types A, B, B, C with prefix "B" give entries 1 up to 3. Without a
// match both return the table's end, so the range is empty.
const uint8_t* ModelDataTable::FindEnd(const DynamicLoader* loader, const uint8_t* table, const char* prefix) {
  const uint8_t* end = End(loader, table);
  if (!end) return nullptr;
  for (const uint8_t* e = end; e > table + 8;) {
    e -= 8;
    if (typeBegins(loader, e, prefix)) return e + 8;
  }
  return end;
}

// Follows the second word of an entry. Unlike Model::Target it lets live objects and imports
// through, with available at SIZE_MAX, so the caller must not take that count for the length of
// image data.
void* ModelDataTable::Data(const DynamicLoader* loader, const uint8_t* entry, size_t* available) {
  size_t left = 0;
  void* p = loader && entry ? loader->TargetAt(entry + 4, &left) : nullptr;
  if (available) *available = p ? left : 0;
  return p;
}
