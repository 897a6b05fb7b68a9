// Model instances, part models, model records, morph slots, texture overrides, LOD and layer drawing,
// model variables and primitive states, the render-method package.
#include <cstdio>
#include <cstring>

#include "animation/part_eval.h"
#include "platform/file/bigdir.h"
#include "platform/file/fileload.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/display.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/model.h"
#include "qvgl/render/tar.h"
#include "qvgl/render/viewport.h"
#include "scene/core/constants.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"

using namespace SGSM;

namespace {

// Filled from the front and not given back singly: SGR_deleteAllObjects sets the count to 0 and
// the places are handed out again. Pointers to an instance stay good until then, since nothing in
// the array is moved. Parts, overrides and iterators work the same way.
ModelInstance g_instances[kMaxInstances];
int32_t g_instanceCount = 0;
PartModel g_parts[kMaxParts];
int32_t g_partCount = 0;
// Unlike the instances, records are freed one at a time and their places reused. A place is free
// while its loader is null.
ModelRecord g_records[kMaxRecords];
// A slot is free while its record is null; SGSM_createMorphModel takes the first such slot.
MorphSlot g_morphs[kMaxMorphSlots];
TextureOverride g_overrides[kMaxOverrides];
int32_t g_overrideCount = 0;
VariableIterator g_iterators[kMaxIterators];
int32_t g_iteratorCount = 0;

// The package every model's render methods come from, and the archive it lies in.
ModelRecord* g_package = nullptr;
// The package's record points into this block, so it has to outlive the record.
void* g_packageArchive = nullptr;

// The palette last copied into the skinning buffer.
const void* g_lastPalette = nullptr;
// How many matrices of that palette were copied. A later part with the same palette and no more
// matrices than this needs no new copy.
int32_t g_lastPaletteCount = 0;

// Drawn with when a part has no model matrix of its own.
const Mat44 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// The loader is the one mark of a record in use. The other fields may still hold values, as the
// size does after SGSM_resetPartModel.
bool used(const ModelRecord& r) { return r.loader != nullptr; }

void clearRecord(ModelRecord* r) { *r = ModelRecord{}; }

// Drops the object at once without looking at the reference count, so whoever calls it has to see
// that no part or morph slot still uses the record. The saved data is forgotten before the record
// is cleared, because clearing loses the data pointer and size.
void freeRecord(ModelRecord* r) {
  if (r->loader) {
    r->loader->Unload();
    QVGL::Delete(r->loader);
  }
  // The package's render methods keep buffers filled from the object's data; the image may go now.
  BufferManager::ForgetSavedData(r->data, r->size);
  clearRecord(r);
}

// Fills the record's model list once its object is resolved.
void collectModels(ModelRecord* r) {
  // Once models or a morph are found a second call does nothing, which lets SGSM_addPartModel call
  // this again after SGR_acquireModel already has.
  if (r->modelCount > 0 || r->morph) return;
  uint32_t cursor = 0;
  void* address = nullptr;
  // An object with a morph is taken as a morph object: its models are not listed, so modelCount
  // stays 0 and a part made on it would get no model.
  if (r->loader->FindAddressOfType("Morph", &cursor, &address) && address) {
    r->morph = address;
    return;
  }
  // The search for a morph has moved the cursor; the models are looked for from the first symbol
  // again.
  cursor = 0;
  while (r->loader->FindAddressOfType("Model", &cursor, &address)) {
    // A place in the image is a record whose model was never made (no graphics system): it is left
    // out. A live object is the model itself.
    if (!address || r->loader->BytesAt(address) > 0) continue;
    if (r->modelCount == kMaxModelsPerRecord) {
      SGR_printf("error: more than %d models in one object, the rest are left out\n", kMaxModelsPerRecord);
      break;
    }
    r->models[r->modelCount] = static_cast<Model*>(address);
    // The model is drawn with the identity until a part with a matrix source writes its matrix
    // here.
    r->matrices[r->modelCount] = kIdentity;
    ++r->modelCount;
  }
}

// Exact mode wants the same type and, unless name is null, the same name. Pattern mode forgives a
// different type and looks for name anywhere in "type::name", so "all_grass" finds
// "GeoPrimState::pitch_all_grass". Symbols that are not the object's own are refused in both
// modes.
bool matchesName(const SymbolInfo& info, const char* type, size_t typeLength, const char* name, bool pattern) {
  if (!info.name || !info.type || !info.own) return false;
  if (std::strlen(info.type) != typeLength || std::strncmp(info.type, type, typeLength) != 0) {
    if (!pattern) return false;
  }
  if (!name) return true;
  if (pattern) {
    // A longer "type::name" is cut at 159 characters, and a pattern lying beyond that is not
    // found.
    char full[160];
    std::snprintf(full, sizeof full, "%s::%s", info.type, info.name);
    return std::strstr(full, name) != nullptr;
  }
  return std::strcmp(info.name, name) == 0;
}

// Splits "Type::name" at its last "::" (or takes a type alone).
void splitName(const char* text, const char** type, size_t* typeLength, const char** name) {
  // "QVGL::TAR::kit_" gives the type "QVGL::TAR" and the name "kit_"; "GeoPrimState" gives that
  // type and a null name, which matches every name. A bare "QVGL::TAR" would split into "QVGL" and
  // "TAR". The results point into text, and the type has no terminator of its own, hence its
  // length.
  const char* sep = nullptr;
  for (const char* next = std::strstr(text, "::"); next; next = std::strstr(next + 2, "::")) sep = next;
  *type = text;
  *typeLength = sep ? static_cast<size_t>(sep - text) : std::strlen(text);
  *name = sep ? sep + 2 : nullptr;
}

// Null for a part whose record was taken away by SGSM_resetPartModel, so searches on such a part
// find nothing.
const DynamicLoader* loaderOf(const PartModel* part) {
  return part && part->record ? part->record->loader : nullptr;
}

// Shared by adding and replacing a part: picks the model, sets name and layer, widens the
// instance's bounds, binds the pages already attached and enables the part. On a replacement this
// is also what turns a part back on after SGSM_resetPartModel.
void initialisePart(ModelInstance* instance, PartModel* part, ModelRecord* record, const char* name, int32_t layer) {
  part->record = record;
  part->model = nullptr;
  part->modelMatrix = nullptr;
  if (record->modelCount > 0) {
    // A record shared by several parts hands its models out in turn, wrapping round.
    const int32_t index = record->cursor % record->modelCount;
    // With three models, four parts in turn get models 0, 1, 2 and 0 again.
    record->cursor = (record->cursor + 1) % record->modelCount;
    part->model = record->models[index];
    part->modelMatrix = &record->matrices[index];
  }
  // SGSM_replacePartModel passes the part's own nameText; clearing it first would wipe the very
  // text to be copied.
  if (name != part->nameText) {
    std::memset(part->nameText, 0, sizeof part->nameText);
    if (name) std::snprintf(part->nameText, sizeof part->nameText, "%s", name);
  }
  part->name = FourCC(part->nameText);
  part->layer = layer;
  // Bits are set here and not taken away when a part changes. A bit without parts does no harm, as
  // sorting gives that layer an empty range.
  instance->layerMask |= 1u << (layer & 31);
  instance->sorted = false;
  // Bounds given by SGSM_setInstanceBounds are left alone. Otherwise the largest single sphere
  // wins and the spheres are not merged: radii 2, 5 and 3 leave the second part's centre with
  // radius 5.
  if (part->model && instance->boundsKind == 0) {
    float centre[3], radius = 0.0f;
    part->model->GetBounds(centre, &radius);
    if (radius > instance->radius) {
      instance->centre = {centre[0], centre[1], centre[2]};
      instance->radius = radius;
    }
  }
  // Pages attached before this part existed, or while its object was away, are bound now.
  for (int32_t i = 0; i < instance->pageCount; ++i) SGSM_bindPageTextures(part, instance->pages[i], nullptr);
  SGR_chooseLightKind(part);
  // The enabled field and the flag bit say the same thing and have to change together, as in
  // SGSM_setPartEnabled.
  part->enabled = true;
  part->flags |= kPartEnabled;
}

// A null shape is ignored, so the model keeps the texture it had. This is what lets a page whose
// image is not there yet pass through harmlessly.
void bindTexture(PartModel* part, uint32_t code, SHAPE* shape) {
  if (!part || !part->model || !shape) return;
  char name[5];
  FourCCText(code, name);
  part->model->SetTexture(name, shape);
  // The model no longer holds one instance's textures as they were.
  if (ModelRecord* record = part->record)
    for (int32_t m = 0; m < record->modelCount; ++m)
      if (record->models[m] == part->model) record->texturesOf[m] = nullptr;
}

// Looks through the objects of all the instance's parts for live TARs named like the slot. The
// first becomes the target; the rest are counted just for the warning.
void findOverrideTarget(TextureOverride* o) {
  // Set before the search, so a search that finds nothing is not repeated at each texture change.
  o->searched = true;
  char slot[5];
  FourCCText(o->slot, slot);
  int32_t found = 0;
  for (int32_t i = 0; i < o->instance->partCount; ++i) {
    const DynamicLoader* loader = loaderOf(o->instance->parts[i]);
    if (!loader) continue;
    uint32_t cursor = 0;
    SymbolInfo info;
    while (loader->FindSymbolOfType("QVGL::TAR", &cursor, &info)) {
      // An address still inside the object's image is a plain record and not a live TAR, as with
      // the models in collectModels; SetShape must not be called on it.
      if (!info.name || std::strcmp(info.name, slot) != 0 || !info.address || loader->BytesAt(info.address) > 0)
        continue;
      if (found++ == 0) o->target = static_cast<TAR*>(info.address);
    }
  }
  char tag[5];
  FourCCText(o->instance->tag, tag);
  if (found > 1) SGR_printf("warning: more then one TAR references target '%s', using first TAR only\n", slot);
  if (found == 0) {
    SGR_printf("warning: no TAR of target '%s' could be found in object '%s'\n", slot, tag);
    // SGSM_setTextureOverride still remembers textures for a disabled override but applies none.
    o->disabled = true;
  }
}

// Applies one primitive-state change to a 68-byte state image in the model's object.
struct StateChange {
  // What changeStateImage is to call on each image and the argument to hand through; it lives on
  // the caller's stack, as the walk over the entries ends before the caller returns.
  SGR_GEOPRIMFN fn;
  void* argument;
};
// Called by SGSM_forEachEntry with an entry's address and the bytes left there. The image is read
// into a GeoPrimState, changed by the callback and written back. An entry with fewer bytes than a
// whole image is skipped, so neither copy runs past it.
void changeStateImage(void* data, size_t bytes, void* arg) {
  if (bytes < GeoPrimState::kImageSize) return;
  auto* change = static_cast<StateChange*>(arg);
  GeoPrimState state = GeoPrimState::FromImage(data);
  change->fn(&state, change->argument);
  // Just kImageSize bytes go back, leaving whatever follows the image in the object as it was.
  std::memcpy(data, &state, GeoPrimState::kImageSize);
}

// Put on the device around the drawing of instances tagged "Net_" and taken off afterwards.
float g_netLodBias = 0.0f;

}  // namespace

namespace SGSM {

// The first character goes into the top byte and short text is filled with zeros: "Net_" gives
// 0x4E65745F and "AB" gives 0x41420000. Reading stops at the terminator, and null gives 0.
// Characters past the fourth do not count, so names alike in their first four share a code.
uint32_t FourCC(const char* text) {
  uint32_t code = 0;
  bool ended = !text;
  for (int i = 0; i < 4; ++i) {
    if (!ended && text[i] == 0) ended = true;
    code = code << 8 | (ended ? 0u : static_cast<uint8_t>(text[i]));
  }
  return code;
}

// The reverse of FourCC. Zero bytes of a short code become the terminator early, so 0x41420000
// reads as "AB" again.
void FourCCText(uint32_t code, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(code >> (24 - 8 * i));
  out[4] = 0;
}

}  // namespace SGSM

// ---------------------------------------------------------------------------------------------------
// Records

ModelRecord* SGR_acquireModel(const void* key, void* data, uint32_t size, const void* companion, bool resolve) {
  // Keys are compared as pointers, not by content. On a hit data, size, companion and resolve are
  // not looked at, so a record first loaded unresolved comes back unresolved.
  for (ModelRecord& r : g_records)
    if (used(r) && r.key == key) {
      ++r.references;
      return &r;
    }
  // Null data therefore asks for a record already loaded under this key and gives null if there is
  // none.
  if (!data || size == 0) return nullptr;
  ModelRecord* r = nullptr;
  for (ModelRecord& candidate : g_records)
    if (!used(candidate)) {
      r = &candidate;
      break;
    }
  if (!r) {
    SGR_printf("error: all %d model records are in use\n", kMaxRecords);
    return nullptr;
  }
  DynamicLoader* loader = QVGL::New<DynamicLoader>("SGR::model object");
  if (!loader) return nullptr;
  // The record is filled in after the load has succeeded, so a refused object leaves the free
  // place free.
  if (!loader->LoadSplit(data, size, nullptr, 0, !resolve, nullptr)) {
    SGR_printf("error: model object refused: %s\n", loader->GetError());
    QVGL::Delete(loader);
    return nullptr;
  }
  clearRecord(r);
  r->loader = loader;
  r->references = 1;
  r->key = key;
  // The caller's pointer and size are kept as they are; freeRecord needs both for
  // BufferManager::ForgetSavedData.
  r->data = data;
  r->size = size;
  r->companion = companion;
  if (resolve) collectModels(r);
  return r;
}

// The render-method package lies in the same array and is counted too while loaded.
int32_t SGSM_getRecordCount() {
  int32_t n = 0;
  for (const ModelRecord& r : g_records) n += used(r) ? 1 : 0;
  return n;
}

void SGSM_resetPartModel(const void* key, const char*) {
  for (ModelRecord& r : g_records)
    if (used(r) && r.key == key) {
      // Read now because freeRecord clears the record; the size is put back on the emptied place
      // below.
      const uint32_t size = r.size;
      // The parts on this record point into its object until the new file arrives to replace it, and a
      // texture page finished meanwhile detaches every instance's textures: they let go of the object
      // now and are not drawn until the replacement binds them again.
      for (int32_t i = 0; i < g_partCount; ++i) {
        PartModel& part = g_parts[i];
        if (part.record != &r) continue;
        // Once the record is freed its place may go to quite another object, so no part may still
        // point to it. The instance, layer, name and LOD range stay, and SGSM_replacePartModel
        // builds on them.
        part.record = nullptr;
        part.model = nullptr;
        part.modelMatrix = nullptr;
        part.lightEntry = nullptr;
        part.lightEntryCount = 0;
        part.lightingKind = 0;
        // The part stays in its instance's list; initialisePart enables it again when the
        // replacement is put in.
        SGSM_setPartEnabled(&part, false);
      }
      freeRecord(&r);
      r.size = size;
      return;
    }
}

// ---------------------------------------------------------------------------------------------------
// Instances and parts

ModelInstance* SGSM_createModelInstance(const char* tag) {
  // A new instance is marked visible but draws nothing until SGSM_updateInstanceLod has set its
  // visible result and chosen the LOD entries.
  if (g_instanceCount >= kMaxInstances) {
    SGR_printf("error: all %d model instances are in use ('%s' not made)\n", kMaxInstances, tag ? tag : "");
    return nullptr;
  }
  ModelInstance* instance = &g_instances[g_instanceCount++];
  *instance = ModelInstance{};
  instance->tag = tag ? FourCC(tag) : 0;
  instance->visible = 1;
  return instance;
}

int32_t SGSM_getInstanceCount() { return g_instanceCount; }
ModelInstance* SGSM_getInstanceAt(int32_t index) {
  return index >= 0 && index < g_instanceCount ? &g_instances[index] : nullptr;
}
int32_t SGSM_getPartCount() { return g_partCount; }

PartModel* SGSM_addPartModel(ModelInstance* instance, int32_t lodGroup, int32_t layer, const void* key, void* data,
                             uint32_t size, const void* companion, const char* name, uint8_t stadiumFlag) {
  if (!instance) return nullptr;
  // The layer and the LOD group index fixed arrays later on without another check, so they are
  // refused here.
  if (lodGroup < 0 || lodGroup >= kLodGroups || layer < 0 || layer >= kLayers) {
    SGR_printf("error: part '%.4s' asks for LOD group %d and layer %d\n", name ? name : "", lodGroup, layer);
    return nullptr;
  }
  // Room is checked before the record is acquired, so a part that cannot be placed does not load
  // an object or add a reference.
  if (g_partCount >= kMaxParts || instance->partCount >= kMaxPartsPerInstance) {
    SGR_printf("error: no room for part '%.4s' (%d parts in all, %d in the instance)\n", name ? name : "", g_partCount,
               instance->partCount);
    return nullptr;
  }
  ModelRecord* record = SGR_acquireModel(key, data, size, companion, true);
  if (!record) return nullptr;
  // A record shared by key may have been loaded without being resolved; its models can be
  // collected only after that is done.
  if (!record->loader->IsResolved() && !record->loader->Resolve()) {
    SGR_printf("error: model object refused: %s\n", record->loader->GetError());
    return nullptr;
  }
  collectModels(record);
  PartModel* part = &g_parts[g_partCount++];
  *part = PartModel{};
  part->instance = instance;
  instance->parts[instance->partCount++] = part;
  part->lodGroup = lodGroup;
  LodGroup& group = instance->lodGroups[lodGroup];
  // The new part's starting range joins the group's list unless an equal one is there. Drawing
  // goes by this list, so a range missing from it is never chosen.
  if (SGSM_findLodEntry(instance, part->lod.upper, part->lod.lower, lodGroup) < 0 && group.count < kLodEntries)
    group.entries[group.count++] = part->lod;
  initialisePart(instance, part, record, name, layer);
  part->stadiumFlag = stadiumFlag;
  const char* n = part->nameText;
  const bool hud = std::strstr(n, "HUD") != nullptr;
  const bool ball = std::strstr(n, "Ball") != nullptr || std::strstr(n, "ball") != nullptr;
  // Decided by the stored name, with case counting: "HUDBall" gives 1, "Ball" and "HUDball" give
  // 3, and "HUD" or a name with neither word gives 2.
  part->irradianceType = hud && std::strstr(n, "Ball") ? 1 : ball ? 3 : 2;
  return part;
}

// Puts another object under an existing part, which keeps its place in the instance, its layer,
// name and LOD range. When the object cannot be acquired the part is left as it was.
bool SGSM_replacePartModel(PartModel* part, const void* key, void* data, uint32_t size, const void* companion) {
  if (!part || !part->instance) return false;
  ModelRecord* record = SGR_acquireModel(key, data, size, companion, true);
  if (!record) return false;
  collectModels(record);
  initialisePart(part->instance, part, record, part->nameText, part->layer);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Morphs

MorphSlot* SGSM_createMorphModel(const char* name, const void* key, void* data, uint32_t size) {
  // Null comes back both when all slots are taken and when the object is refused; the slot is
  // written only after the record was acquired.
  for (MorphSlot& slot : g_morphs) {
    if (slot.record) continue;
    ModelRecord* record = SGR_acquireModel(key, data, size, nullptr, true);
    if (!record) return nullptr;
    slot.name = FourCC(name);
    slot.record = record;
    slot.morph = record->morph;
    slot.weightCount = 0;
    return &slot;
  }
  return nullptr;
}

// Each step is preceded by the "PreMorph" command. "Morph" and "ClearMorph" change the vertices
// first and then run the command of that name; other steps just run their command.
void SGR_runModelStep(PartModel* part, const char* step) {
  if (!part || !part->model || !step) return;
  // The model's morph commands carry the vertex changes to the device; the named steps of its render
  // methods are run when it draws.
  part->model->RunMorphCommand("PreMorph");
  if (std::strcmp(step, "Morph") == 0) part->model->ApplyMorphs();
  else if (std::strcmp(step, "ClearMorph") == 0) part->model->RestoreMorphBase();
  part->model->RunMorphCommand(step);
}

void SGSM_applyMorph(PartModel* part, MorphSlot* slot, int32_t count, const float* weights) {
  if (!part || !part->model || !slot || !slot->record) return;
  // The base goes back before the morphs are applied, so they do not add to those of the last
  // call. The model thus sees PreMorph, ClearMorph, PreMorph, Morph.
  SGR_runModelStep(part, "ClearMorph");
  if (weights && count > 0) slot->weightCount = count;
  SGR_runModelStep(part, "Morph");
}

// The record is freed with the slot even if it was acquired more than once under its key. The
// render-method package is spared, because all the models depend on it.
void SGSM_freeMorphModel(MorphSlot* slot) {
  if (!slot || !slot->record) return;
  if (slot->record != g_package) freeRecord(slot->record);
  *slot = MorphSlot{};
}

// ---------------------------------------------------------------------------------------------------
// Textures

void SGSM_bindPageTextures(PartModel* part, TexturePage* page, SHAPE* texture) {
  if (!part || !page) return;
  // A texture passed in stands in for the page's image; null means the image itself.
  bindTexture(part, page->code, texture ? texture : page->image);
}

void SGSM_attachTexturePage(ModelInstance* instance, TexturePage* page) {
  if (!instance || !page) return;
  bool attached = false;
  // A page already attached is not listed twice but is still bound again below, so calling this
  // again brings a changed image onto the models.
  for (int32_t i = 0; i < instance->pageCount; ++i) attached |= instance->pages[i] == page;
  if (!attached) {
    if (instance->pageCount >= kMaxPagesPerInstance) {
      char tag[5];
      SGSM::FourCCText(instance->tag, tag);
      SGR_printf("error: instance '%s' holds %d pages already\n", tag, kMaxPagesPerInstance);
      return;
    }
    instance->pages[instance->pageCount++] = page;
  }
  // Parts emptied by SGSM_resetPartModel are disabled and passed over; initialisePart binds the
  // pages to them when their replacement arrives.
  for (int32_t i = 0; i < instance->partCount; ++i)
    if (instance->parts[i]->enabled) SGSM_bindPageTextures(instance->parts[i], page, nullptr);
}

void SGSM_setPartTexture(ModelInstance* instance, uint32_t slot, SHAPE* texture) {
  if (!instance) return;
  // One entry per slot: a second texture for the same slot replaces the first and takes no new
  // room.
  int32_t i = 0;
  while (i < instance->textureCount && instance->textures[i].slot != slot) ++i;
  if (i == instance->textureCount) {
    if (instance->textureCount >= kMaxInstanceTextures) {
      SGR_printf("error: instance holds %d part textures already\n", kMaxInstanceTextures);
      return;
    }
    ++instance->textureCount;
  }
  // Kept as well as bound, since another instance sharing the model may replace the texture;
  // bindInstanceTextures restores it from here. A null texture is stored but leaves the models as
  // they are.
  instance->textures[i] = {slot, texture};
  for (int32_t p = 0; p < instance->partCount; ++p) bindTexture(instance->parts[p], slot, texture);
}

TextureOverride* SGSM_createTextureOverride(ModelInstance* instance, uint32_t slot) {
  if (!instance) return nullptr;
  if (g_overrideCount >= kMaxOverrides) {
    SGR_printf("error: all %d texture overrides are in use\n", kMaxOverrides);
    return nullptr;
  }
  TextureOverride* o = &g_overrides[g_overrideCount++];
  *o = TextureOverride{};
  o->instance = instance;
  o->slot = slot;
  // The search runs now, so the parts holding the TAR have to be added first; parts added later
  // are not searched. An override without a target is still returned, disabled.
  findOverrideTarget(o);
  return o;
}

void SGSM_setTextureOverride(TextureOverride* o, SHAPE* texture) {
  if (!o) return;
  if (!o->searched) findOverrideTarget(o);
  o->texture = texture;
  // A null texture is remembered but not applied, so the TAR keeps the shape it has.
  if (o->disabled || !o->target || !texture) return;
  o->target->SetShape(texture);
}

TexturePage* SGSM_getInstancePage(ModelInstance* instance, int32_t index) {
  return instance && index >= 0 && index < instance->pageCount ? instance->pages[index] : nullptr;
}

// Pages are tried in the order they were attached, each by its own code and then by its entries,
// and the first hit wins.
TexturePage* SGSM_findPageWithTexture(ModelInstance* instance, uint32_t code) {
  if (!instance) return nullptr;
  for (int32_t i = 0; i < instance->pageCount; ++i) {
    TexturePage* page = instance->pages[i];
    if (page->code == code) return page;
    for (int32_t e = 0; e < page->entryCount; ++e)
      if (page->entries[e].name == code) return page;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Instance settings

void SGSM_setInstanceUserValue(ModelInstance* instance, void* value) {
  // Drawing reads this as the skinning palette when a part has a matrix count above 0, so it must
  // then point to at least that many 64-byte matrices.
  if (instance) instance->userValue = value;
}
void* SGSM_getInstanceUserValue(ModelInstance* instance) { return instance ? instance->userValue : nullptr; }
// The pointer is kept, not the matrix: it is read at each visibility test and has to stay valid
// meanwhile.
void SGSM_setInstanceMatrix(ModelInstance* instance, const Mat44* matrix) {
  if (instance) instance->matrix = matrix;
}
bool SGSM_setInstanceVisible(ModelInstance* instance, int value) {
  if (!instance) return false;
  instance->visible = value != 0;
  return instance->visible;
}
// Fixes the bounds, so parts added later no longer widen them. A negative radius gives kind 2: the
// instance passes the sphere test always and has size -1, which fits ranges without an upper limit
// alone.
void SGSM_setInstanceBounds(ModelInstance* instance, const Vec3& centre, float radius) {
  if (!instance) return;
  instance->centre = centre;
  instance->radius = radius;
  instance->boundsKind = radius < 0.0f ? 2 : 1;
}
// Drawing uses 1.0 for values of 0.01 or less, so 0 does not turn the effect off.
void SGSM_setInstanceEnvmapAlpha(ModelInstance* instance, float alpha) {
  if (instance) instance->envmapAlpha = alpha;
}
PartModel* SGSM_getPart(ModelInstance* instance, int32_t index) {
  return instance && index >= 0 && index < instance->partCount ? instance->parts[index] : nullptr;
}
void SGSM_setPartLodValues(PartModel* part, float upper, float lower) {
  if (!part) return;
  const LodRange old = part->lod;
  // Written before the scan below, so this part no longer counts as a user of its old range.
  part->lod = {upper, lower};
  ModelInstance* instance = part->instance;
  if (!instance) return;
  // The group lists the ranges its parts use: a range no part uses any more leaves it (the open range
  // every part starts with would otherwise hold every size), and the new one joins it.
  auto same = [](const LodRange& a, const LodRange& b) { return a.upper == b.upper && a.lower == b.lower; };
  LodGroup& g = instance->lodGroups[part->lodGroup];
  bool oldUsed = false;
  // With two parts on the open range, giving the first {200, 50} leaves the open range and adds
  // the new one. Giving the second {50, 0} then removes the open range, and the list is {200, 50},
  // {50, 0}.
  for (int32_t i = 0; i < instance->partCount; ++i) {
    const PartModel* p = instance->parts[i];
    oldUsed |= p->lodGroup == part->lodGroup && same(p->lod, old);
  }
  if (!oldUsed) {
    const int32_t at = SGSM_findLodEntry(instance, old.upper, old.lower, part->lodGroup);
    if (at >= 0) {
      for (int32_t i = at; i + 1 < g.count; ++i) g.entries[i] = g.entries[i + 1];
      --g.count;
      // The entries have moved, so the old index may name another range. The group draws nothing
      // until the next SGSM_updateInstanceLod chooses again.
      g.current = -1;
    }
  }
  if (SGSM_findLodEntry(instance, upper, lower, part->lodGroup) < 0 && g.count < kLodEntries) {
    g.entries[g.count++] = part->lod;
    g.current = -1;
  }
}
// The pointer is kept and the matrix copied at each draw, so its owner may change it between
// frames but must keep it alive.
void SGSM_setPartMatrixSource(PartModel* part, const Mat44* matrix) {
  if (part) part->matrixSource = matrix;
}
void SGSM_setPartEnabled(PartModel* part, bool flag) {
  if (!part) return;
  part->enabled = flag;
  if (flag) part->flags |= kPartEnabled;
  else part->flags &= ~kPartEnabled;
}
// With 0 the part takes no part in the palette copy; negative counts become 0.
void SGSM_setPartMatrixCount(PartModel* part, int32_t count) {
  if (part) part->matrixCount = count < 0 ? 0 : count;
}

void SGSM_setPartVariable(PartModel* part, const char* name, int flag) {
  if (!part || !part->model || !name) return;
  if (uint8_t* group = part->model->FindGroup(name)) group[2] = flag != 0;
  else SGR_printf("warning: no group '%s' in model '%s'\n", name, part->nameText);
}

namespace {
void zWritesOff(GeoPrimState* state, void*) { state->SetZWritesEnable(0); }
}  // namespace

void SGSM_setPartState(PartModel* part, const float* shadowRecord) {
  if (!part) return;
  // The record's pointer is kept and read at each draw of the part. Passing null ends the shadow
  // colours but does not touch the primitive states.
  part->shadowRecord = shadowRecord;
  if (shadowRecord) {
    StateChange change = {zWritesOff, nullptr};
    // Split at its last "::", this asks for symbols of type "State" named "State".
    SGSM_forEachEntry(part, "State::State", changeStateImage, &change);
  }
}

// ---------------------------------------------------------------------------------------------------
// LOD and visibility

int32_t SGSM_getLodIndex(ModelInstance* instance, int32_t group) {
  if (!instance || group < 0 || group >= kLodGroups) return -1;
  const LodGroup& g = instance->lodGroups[group];
  // -1 stands both for a group without entries and for one where no range held the last size.
  return g.count == 0 ? -1 : g.current;
}

// Bounds are compared exactly. That works because ranges are copied around as given and not
// computed anew.
int32_t SGSM_findLodEntry(ModelInstance* instance, float upper, float lower, int32_t group) {
  if (!instance || group < 0 || group >= kLodGroups) return -1;
  const LodGroup& g = instance->lodGroups[group];
  for (int32_t i = 0; i < g.count; ++i)
    if (g.entries[i].upper == upper && g.entries[i].lower == lower) return i;
  return -1;
}

// Without a current entry the next update takes the first range that fits, instead of staying with
// the old one.
void SGSM_resetLod(ModelInstance* instance) {
  if (!instance) return;
  for (LodGroup& g : instance->lodGroups) g.current = -1;
}

void SGSM_setLodEntry(ModelInstance* instance, int32_t group, int32_t entry, float upper, float lower) {
  if (!instance || group < 0 || group >= kLodGroups || entry < 0 || entry >= kLodEntries) return;
  LodGroup& g = instance->lodGroups[group];
  g.entries[entry] = {upper, lower};
  // Setting entry 3 of an empty group makes the count 4; entries 0 to 2 then count as well, with
  // whatever they hold.
  if (entry >= g.count) g.count = entry + 1;
}

// The lower bound belongs to the range and the upper does not: {200, 50} holds 50 but not 200. A
// negative upper bound means no limit, so {-1, 200} holds 200 and all above. A negative size means
// no size is known and fits only such unlimited ranges, whatever their lower bound.
bool SGSM_lodContains(const LodRange& range, float size) {
  if (size < 0.0f) return range.upper < 0.0f;
  return size >= range.lower && (range.upper < 0.0f || size < range.upper);
}

// Gives false when the bounding sphere is out of view, with size left at -1. The instance must not
// be null; the callers check that.
bool SGSM_projectedSize(ModelInstance* instance, float* size) {
  *size = -1.0f;
  if (instance->boundsKind == 2) return true;
  Vec3 centre = instance->centre;
  if (instance->matrix) MAT44_transformpoint(&instance->centre, instance->matrix, &centre);
  // A radius of 0 skips the test and counts as visible. The radius is used as it stands, so a
  // scale in the instance's matrix does not reach it.
  if (instance->radius > 0.0f && !SGR_isSphereVisible({centre.x, centre.y, centre.z}, instance->radius)) return false;
  Mat44 view;
  SGR_getViewMatrix(&view);
  Vec3 eye;
  MAT44_transformpoint(&centre, &view, &eye);
  // Points in front of the camera have negative z. At z = -20 with a projection scale of 800 the
  // size is 1/20 * 800 = 40. It depends on depth alone, not on the radius. At or behind the eye
  // the size stays -1.
  if (eye.z < 0.0f) *size = (-1.0f / eye.z) * SGR_getProjectionScale();
  return true;
}

// Has to run before SGSM_drawInstanceLayer, which reads the visible result and the current entries
// set here. An instance out of view keeps its earlier entries.
int32_t SGSM_updateInstanceLod(ModelInstance* instance) {
  if (!instance) return 0;
  if (!instance->visible || instance->layerMask == 0) return instance->visibleResult = 0;
  float size = -1.0f;
  instance->visibleResult = SGSM_projectedSize(instance, &size) ? 1 : 0;
  if (!instance->visibleResult) return 0;
  for (LodGroup& g : instance->lodGroups) {
    if (g.count == 0) continue;
    // Staying with a range that still fits stops flicker where ranges overlap. With {-1, 40} and
    // {60, 0}, a size falling from 70 keeps the first until it is below 40; rising again, it keeps
    // the second until it reaches 60.
    if (g.current >= 0 && g.current < g.count && SGSM_lodContains(g.entries[g.current], size)) continue;
    // If no range fits, the group stays at -1 and none of its parts is drawn.
    g.current = -1;
    for (int32_t i = 0; i < g.count; ++i)
      if (SGSM_lodContains(g.entries[i], size)) {
        g.current = i;
        break;
      }
  }
  return 1;
}

bool SGSM_isInstanceVisible(ModelInstance* instance, bool boxTest) {
  if (!instance) return false;
  if (!boxTest) {
    float size;
    return SGSM_projectedSize(instance, &size);
  }
  // The box test ignores the instance's bounds and rotation and uses a fixed box round the
  // matrix's translation. For (100, 0, 50) it runs from (70, 0, 20) to (130, 90, 80).
  Vec3 origin = {0, 0, 0};
  if (instance->matrix) origin = {instance->matrix->m[12], instance->matrix->m[13], instance->matrix->m[14]};
  ViewFrustum frustum;
  frustum.Build();
  return frustum.IsBoxVisible({origin.x - 30.0f, origin.y, origin.z - 30.0f},
                              {origin.x + 30.0f, origin.y + 90.0f, origin.z + 30.0f});
}

// ---------------------------------------------------------------------------------------------------
// Sorting and drawing

void SGSM_sortInstanceParts(ModelInstance* instance) {
  // Groups the parts by layer and keeps their order within each. Layer n then lies from
  // layerStart[n] up to layerStart[n + 1]. Parts A, B, C in layers 1, 0, 1 become B, A, C, with
  // starts 0, 1 and 3.
  if (!instance) return;
  PartModel* sorted[kMaxPartsPerInstance];
  int32_t n = 0;
  for (int32_t layer = 0; layer < kLayers; ++layer) {
    // Written before the mask test, so a layer without parts gets an empty range rather than an
    // old start.
    instance->layerStart[layer] = n;
    if (!(instance->layerMask & (1u << layer))) continue;
    for (int32_t i = 0; i < instance->partCount; ++i)
      if (instance->parts[i]->layer == layer) sorted[n++] = instance->parts[i];
  }
  // One start more than there are layers, so the last layer has an end too.
  instance->layerStart[kLayers] = n;
  std::memcpy(instance->parts, sorted, sizeof(PartModel*) * static_cast<size_t>(n));
  instance->partCount = n;
  instance->sorted = true;
}

namespace {

// A model shared with other instances holds the textures of whichever instance bound them last: this
// instance's pages, then its part textures, go back onto it before it draws (a person's kit, face and
// hair are his own though every person draws the same body model). The pages' own texture records keep
// their device textures alive while the model's records move between them.
void bindInstanceTextures(ModelInstance* instance, PartModel* part) {
  ModelRecord* record = part->record;
  if (!record || (instance->pageCount == 0 && instance->textureCount == 0)) return;
  int32_t m = 0;
  while (m < record->modelCount && record->models[m] != part->model) ++m;
  // The model still holds this instance's textures from an earlier draw, so binding them again
  // would be wasted work.
  if (m == record->modelCount || record->texturesOf[m] == instance) return;
  for (int32_t i = 0; i < instance->pageCount; ++i) {
    TexturePage* page = instance->pages[i];
    SGSM_getPageTAR(page);
    bindTexture(part, page->code, page->image);
  }
  // Bound after the pages, so a part texture wins over a page with the same code.
  for (int32_t i = 0; i < instance->textureCount; ++i) bindTexture(part, instance->textures[i].slot, instance->textures[i].texture);
  // Must come last: each bindTexture above clears this mark.
  record->texturesOf[m] = instance;
}

}  // namespace

void SGSM_setNetLodBias(float bias) { g_netLodBias = bias; }

// Drawing compares the palette's address and not its content. When matrices are changed in place,
// this has to be called before the next draw or the old pose stays in the buffer.
void SGSM_forgetPalette() {
  g_lastPalette = nullptr;
  g_lastPaletteCount = 0;
}

int32_t SGSM_drawInstanceLayer(ModelInstance* instance, int32_t layer) {
  // Returning before the LOD bias is set keeps the setting and its reset at the end paired.
  if (!instance || !instance->visible || !instance->visibleResult || layer < 0 || layer >= kLayers) return 0;
  if (!instance->sorted) SGSM_sortInstanceParts(instance);
  char tag[5];
  FourCCText(instance->tag, tag);
  const bool net = std::strstr(tag, "Net_") != nullptr;
  if (net) QVGL::SetLodBiasOverride(g_netLodBias);
  float* envmap = SGR_getEnvmapColour();
  int32_t drawn = 0;
  for (int32_t i = instance->layerStart[layer]; i < instance->layerStart[layer + 1]; ++i) {
    PartModel* part = instance->parts[i];
    if (!part->enabled) continue;
    const LodGroup& g = instance->lodGroups[part->lodGroup];
    if (g.current < 0 || g.current >= g.count) continue;
    // The group has one current range and a part is drawn only if its own range is equal to it, so
    // parts with the same range appear and vanish together.
    if (g.entries[g.current].upper != part->lod.upper || g.entries[g.current].lower != part->lod.lower) continue;
    if (part->matrixCount > 0 && instance->userValue) {
      float* buffer = ANIM_getSkinBuffer();
      const int32_t count = part->matrixCount < Animation::kSkinBufferMatrices ? part->matrixCount
                                                                              : Animation::kSkinBufferMatrices;
      // If 40 matrices of this palette were copied, a part needing 30 uses them as they are, while
      // one needing 50 copies all 50. The count is held to the buffer's size above.
      if (buffer && !(g_lastPalette == instance->userValue && g_lastPaletteCount >= count)) {
        std::memcpy(buffer, instance->userValue, static_cast<size_t>(count) * 64);
        g_lastPalette = instance->userValue;
        g_lastPaletteCount = count;
      }
    }
    // The matrix belongs to the record and is shared by parts on the same model, so it is written
    // here, just before this part is rendered.
    if (part->matrixSource && part->modelMatrix) *part->modelMatrix = *part->matrixSource;
    if (part->shadowRecord) SGR_setShadowColours(part->shadowRecord, 0.0f, 0.0f);
    // The colour is shared by all instances and so is set again for each part.
    envmap[0] = envmap[1] = envmap[2] = 0.0f;
    envmap[3] = instance->envmapAlpha > 0.01f ? instance->envmapAlpha : 1.0f;
    SGR_applyPartLighting(part, instance->irradiance, part->irradianceType, instance->irradianceIntensity,
                          instance->irradianceExtra);
    const bool fog = SGR_isFogOn();
    // The part's flag tells which fog state it was last set up for; a change asks for a new
    // computation index. The baked kinds, 3 and 4, are left out.
    if (fog != ((part->flags & kPartFogOn) != 0) && part->lightingKind < 3) SGR_refreshComputationIndex(part);
    if (part->model) {
      bindInstanceTextures(instance, part);
      part->model->Render(SGR_toDevice(part->modelMatrix ? *part->modelMatrix : kIdentity));
    }
    // Counts parts that passed the tests, including those without a model.
    ++drawn;
  }
  // SGR_setShadowColours may have set the stencil for a part above; it must not carry over to what
  // is drawn next.
  SGR_stencilOff();
  if (net) QVGL::SetLodBiasOverride(0.0f);
  return drawn;
}

// ---------------------------------------------------------------------------------------------------
// Model variables and primitive states

int32_t SGSM_forEachEntry(const PartModel* part, const char* name, void (*fn)(void*, size_t, void*), void* arg) {
  // Calls fn for each symbol that has an address and matches "Type" or "Type::name", with the
  // bytes left at that address. A null fn just counts them.
  const DynamicLoader* loader = loaderOf(part);
  if (!loader || !name) return 0;
  const char* type;
  size_t typeLength;
  const char* plain;
  splitName(name, &type, &typeLength, &plain);
  int32_t n = 0;
  const uint32_t count = loader->GetSymbolCount();
  for (uint32_t i = 0; i < count; ++i) {
    const SymbolInfo info = loader->GetSymbolInfo(i);
    if (!info.address || !matchesName(info, type, typeLength, plain, false)) continue;
    ++n;
    if (fn) fn(info.address, loader->BytesAt(info.address), arg);
  }
  return n;
}

VariableIterator* SGSM_findModelVariable(PartModel* part, const char* name) {
  const DynamicLoader* loader = loaderOf(part);
  if (!loader || !name) return nullptr;
  if (g_iteratorCount >= kMaxIterators) {
    SGR_printf("error: all %d variable iterators are in use\n", kMaxIterators);
    return nullptr;
  }
  // The iterator holds the object's loader, so it is of no use once the record is freed or the
  // part's object replaced.
  VariableIterator it;
  it.loader = loader;
  std::snprintf(it.name, sizeof it.name, "%s", name);
  const char* type;
  size_t typeLength;
  const char* plain;
  // The pieces point into this local copy of the name, which is why they are not stored and
  // valueAt splits the name again.
  splitName(it.name, &type, &typeLength, &plain);
  const uint32_t count = loader->GetSymbolCount();
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    const SymbolInfo info = loader->GetSymbolInfo(i);
    if (!info.address || !matchesName(info, type, typeLength, plain, false)) continue;
    // The range runs from the first match to just past the last. Others may lie between, and
    // valueAt skips them.
    if (!any) it.first = i;
    it.end = i + 1;
    any = true;
  }
  if (!any) {
    for (uint32_t i = 0; i < count && !any; ++i) {
      const SymbolInfo info = loader->GetSymbolInfo(i);
      // Second try, with the whole text as a pattern: "all_grass" is no type and finds nothing
      // above, but is found here inside a longer name. The first hit is taken alone, as a range of
      // one symbol.
      if (info.address && matchesName(info, type, typeLength, name, true)) {
        it.first = i, it.end = i + 1, any = true, it.pattern = true;
      }
    }
  }
  if (!any) {
    SGR_printf(
        "WARNING: couldn't QVGL variable '%s'! This probably means that a material is not named with an _all_XXX "
        "name.\n",
        name);
    return nullptr;
  }
  it.cursor = it.first;
  // Each successful search uses up one iterator until SGR_deleteAllObjects, so keep the result
  // instead of searching each frame.
  g_iterators[g_iteratorCount] = it;
  return &g_iterators[g_iteratorCount++];
}

namespace {
// Moves the cursor to the first match at or after it and leaves it there; null when the range is
// used up.
void* valueAt(VariableIterator* it) {
  const char* type;
  size_t typeLength;
  const char* plain;
  splitName(it->name, &type, &typeLength, &plain);
  for (; it->cursor < it->end; ++it->cursor) {
    const SymbolInfo info = it->loader->GetSymbolInfo(it->cursor);
    // A pattern range holds just the symbol already matched, and the exact test would refuse it.
    if (info.address && (it->pattern || matchesName(info, type, typeLength, plain, false))) return info.address;
  }
  return nullptr;
}
}  // namespace

// Starts over from the first match, so one iterator can be walked many times.
void* SGSM_firstVariableValue(VariableIterator* it) {
  if (!it) return nullptr;
  it->cursor = it->first;
  return valueAt(it);
}

void* SGSM_nextVariableValue(VariableIterator* it) {
  if (!it || it->cursor >= it->end) return nullptr;
  // Steps off the value given last. With matches at symbols 4 and 7, the first call gives 4, this
  // gives 7 and then null; further calls keep giving null.
  ++it->cursor;
  return valueAt(it);
}

void SGR_forEachGeoPrimState(PartModel* part, SGR_GEOPRIMFN fn, void* argument) {
  if (!fn) return;
  StateChange change = {fn, argument};
  // A type without a name matches the states of all materials in the object.
  SGSM_forEachEntry(part, "GeoPrimState", changeStateImage, &change);
}

namespace {
// The arguments of SGR_setPartBlend, packed to pass through the single callback pointer.
struct Blend {
  bool blend, alphaTest;
  int32_t type, compare, value;
};
void applyBlend(GeoPrimState* s, void* arg) {
  const Blend& b = *static_cast<Blend*>(arg);
  // Type 3 counts as no blending even when blend is set.
  if (!b.blend || b.type == 3) {
    s->SetTransparencyMethod(0);
    s->SetAlphaBlendMode(0);
  } else if (b.type == 2) {
    s->SetTransparencyMethod(1);
    s->SetAlphaBlend(1, 0, 1);
  } else {
    s->SetTransparencyMethod(1);
    // Type 1 picks mode 2, while type 0 and types outside the known ones pick mode 1.
    s->SetAlphaBlendMode(b.type == 1 ? 2 : 1);
  }
  // Compare type 1 turns the test off, just as alphaTest false does.
  if (b.alphaTest && b.compare != 1) {
    static const int32_t kCompare[8] = {1, 8, 2, 4, 3, 7, 5, 6};
    s->SetAlphaTestEnable(1);
    // Turns the caller's compare type into the state's method: 4 becomes 3 and 7 becomes 6. Types
    // outside 0 to 7 become 8.
    s->SetAlphaTestMethod(b.compare >= 0 && b.compare < 8 ? kCompare[b.compare] : 8);
    s->SetAlphaCompareValue(b.value);
  } else {
    s->SetAlphaTestEnable(0);
  }
}
void applyZWrite(GeoPrimState* s, void* arg) { s->SetZWritesEnable(*static_cast<int32_t*>(arg)); }
void applyDepth(GeoPrimState* s, void* arg) {
  const int32_t* v = static_cast<int32_t*>(arg);
  // Without a depth test the method changes from 4 to 8; z writes are set separately from the
  // second value.
  s->SetDepthTestMethod(v[0] ? 4 : 8);
  s->SetZWritesEnable(v[1]);
}
void applyCulling(GeoPrimState* s, void* arg) {
  const int32_t* v = static_cast<int32_t*>(arg);
  // Only mode 1 culls. The direction is written in any case.
  s->SetCullEnable(v[0] == 1);
  s->SetCullDirection(v[1]);
}
}  // namespace

void SGR_setPartBlend(PartModel* part, bool blend, bool alphaTest, int32_t blendType, int32_t compareType,
                      int32_t compareValue) {
  Blend b = {blend, alphaTest, blendType, compareType, compareValue};
  SGR_forEachGeoPrimState(part, applyBlend, &b);
}
void SGR_setPartZWrite(PartModel* part, bool flag) {
  int32_t v = flag ? 1 : 0;
  SGR_forEachGeoPrimState(part, applyZWrite, &v);
}
void SGR_setPartDepth(PartModel* part, bool depthTest, bool zWrite) {
  int32_t v[2] = {depthTest ? 1 : 0, zWrite ? 1 : 0};
  SGR_forEachGeoPrimState(part, applyDepth, v);
}
void SGR_setPartCulling(PartModel* part, int32_t mode, int32_t direction) {
  int32_t v[2] = {mode, direction};
  SGR_forEachGeoPrimState(part, applyCulling, v);
}

// ---------------------------------------------------------------------------------------------------
// The render-method package and the end of a scene

namespace {
// How the archive in use is to be given back, as handed over with it. When null, the archive is
// simply let go and stays its owner's affair.
void (*g_releaseArchive)(void*) = nullptr;
void releaseWithHeap(void* block) { MEM_free(block); }
}  // namespace

bool SGR_loadRenderMethodPackage() {
  if (g_package) return true;
  uint32_t size = 0;
  // Without a running file system there is nothing to read it from.
  void* archive = FILESYS_isrunning() ? FILE_loadsizequiet("data\\qvglrm.big", &size, 0) : nullptr;
  if (!archive) {
    SGR_printf("error: the render-method package \"data\\qvglrm.big\" cannot be read\n");
    return false;
  }
  if (!SGR_takeRenderMethodPackage(archive, size, releaseWithHeap)) {
    // A refused archive has not changed hands and is freed here; after success
    // SGR_freeRenderMethodPackage releases it.
    MEM_free(archive);
    return false;
  }
  return true;
}

// Takes the archive over only on success. On false, which includes a package being loaded already,
// it stays the caller's.
bool SGR_takeRenderMethodPackage(void* archive, uint32_t size, void (*release)(void*)) {
  if (g_package || !archive) return false;
  uint32_t memberSize = 0;
  const uint8_t* member = BIGFILE_dataptr(archive, size, "qvglrm.o", &memberSize);
  if (!member || memberSize == 0) {
    SGR_printf("error: \"data\\qvglrm.big\" has no member \"qvglrm.o\"\n");
    return false;
  }
  // The member is used where it lies inside the archive, both as data and as key, so the archive
  // has to stay in memory as long as the record.
  g_package = SGR_acquireModel(member, const_cast<uint8_t*>(member), memberSize, nullptr, true);
  if (!g_package) return false;
  g_packageArchive = archive;
  g_releaseArchive = release;
  return true;
}

// The record goes before the archive because its data lies inside it. Calling this without a
// package does nothing.
void SGR_freeRenderMethodPackage() {
  if (g_package) freeRecord(g_package);
  g_package = nullptr;
  if (g_packageArchive && g_releaseArchive) g_releaseArchive(g_packageArchive);
  g_packageArchive = nullptr;
  g_releaseArchive = nullptr;
}

ModelRecord* SGR_getRenderMethodPackage() { return g_package; }

// Ends a scene: frees the objects, except the package the next scene's models need, and empties
// the pools. Pointers to instances, parts, overrides, morph slots and iterators must be dropped,
// as their places are handed out again.
void SGR_deleteAllObjects() {
  for (ModelRecord& r : g_records)
    if (used(r) && &r != g_package) freeRecord(&r);
  SGSM_resetTexturePages();
  // The slots' records were freed in the loop above, so the slots are just emptied;
  // SGSM_freeMorphModel here would free them twice.
  for (MorphSlot& m : g_morphs) m = MorphSlot{};
  g_overrideCount = 0;
  g_partCount = 0;
  g_iteratorCount = 0;
  // The next scene's palette may lie at the same address, and the copy into the skinning buffer
  // would then be skipped.
  g_lastPalette = nullptr;
  g_lastPaletteCount = 0;
  SGR_clearTextureCache();
  // Prints the number of instances, not of records, and so has to come before the count is
  // cleared.
  SGR_printf("SGR: Deleted %d objects\n", g_instanceCount);
  g_instanceCount = 0;
}
