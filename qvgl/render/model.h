// Models: drawable objects that arrive inside relocatable objects (typed symbol "Model") and are used in
// place. The record in the image keeps the fields the game reads and writes (the set index, the groups'
// enabled flags, the last drawn frame, vertex data and morph weights); its load-time constructor builds
// a live twin that holds what a 64-bit host cannot keep in 32-bit words: the geoprims of the
// render-method table (render-method twins and resolved slot data), the patch list and the child lists.
//
// Everything is read from the image through the loader and checked before it is used: a render-method
// entry that names no render method, a table or list that runs out of its section, or a patch address
// outside the image refuses the model (it reports once and draws nothing); a morph channel whose writes
// would leave its stream, or whose data leaves the morph table, is skipped. A geoprim slot keeps the
// bytes that may be read at its data, and the interpreter takes no more than that. A slot that a
// program binds as a texture or render-state record, and every TAR of a texture group, must name a
// listed record of that kind (qvgl/render/live_objects.h) with as many elements as the model's sets
// index; a number from the image, a place in it or any other import there refuses the model.
//
// Record fields (byte offsets): 8 set count; 12 local matrix; 140 bounding sphere (centre, radius at
// 152); 156 group count; 160 group names; 164, 168, 172 the child lists (drawn with the parent's
// matrix, with their own local matrix, with local x parent); 176 next sibling; 184 morph weight table;
// 188 texture group list; 192 current set index; 196 group table (byte 2 of record i is its enabled
// flag, after a 4-byte header); 200 render-method data present; 204 render-method table; 208 patch
// list; 212 morph target table; 220 last drawn frame.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/types.h"
#include "qvgl/render/rendermethod.h"

class DynamicLoader;
struct SHAPE;

class Model {
 public:
  static constexpr uint32_t kRecordBytes = 224;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block, size_t size) noexcept;

  // The load-time constructor of a "Model" record: the twin, or null when the record is damaged
  // (reported). The last drawn frame becomes g_frameCounter - 5 and every render-method entry is
  // prepared with its index (RenderMethod::MuteSharedUploads).
  static Model* ConstructLoaded(void* record, DynamicLoader* loader, const char* name);
  static void DestroyLoaded(void* object);
  // The live twin of a record, or null.
  static Model* FromRecord(const void* record);

  // Draws the node with the world matrix: publishes the model matrices, writes the patches, sets
  // g_currentSet to the model's set index, runs the render methods of the enabled groups (all of them
  // without groups) and recurses into the children. False without render-method data, for a refused
  // model, or when the viewport's sphere culling finds the node outside.
  bool Render(const host::gfx::Matrix& world);

  // A group's four-byte record in the image (byte 2 its enabled flag), by name; null when absent.
  uint8_t* FindGroup(const char* name);
  // Group g's name (null outside 0..count-1 or where the name lies outside the object) and its four-byte
  // record (null likewise).
  const char* GetGroupName(int32_t g) const;
  uint8_t* GetGroupRecord(int32_t g);
  // Group g's bounding box: the first 16-bit word of its record is the box's offset from the model record
  // in 4-byte units (min x, y, z, a word, max x, y, z, a word). False when the box lies outside the object.
  bool GetGroupBox(int32_t g, float minimum[3], float maximum[3]) const;
  // A texture group by name: the record in the image, or null.
  const uint8_t* FindTextureGroup(const char* name) const;
  // Every TAR of the group takes the shape (every element of a per-set array); false for no group.
  bool SetTextureGroupShape(const uint8_t* group, SHAPE* shape);
  bool SetTexture(const char* name, SHAPE* shape);

  // The morphable streams back to their base copies (the current set's copy where a stream has one
  // per set).
  void RestoreMorphBase();
  // Adds every target's deltas with its weight into the current set's stream data.
  void ApplyMorphs();
  // "Morph" and "ClearMorph": the changed vertex data goes to the device buffers; the group count, or
  // 0 for any other name and without render-method data.
  int RunMorphCommand(const char* name);

  // Lights the vertex colours of the static and CPU-skinned streams of every enabled group's render
  // methods on the CPU (RenderMethod::LightStreams, with g_currentSet the model's set). True when there
  // is nothing to light (no groups, no render-method data); false at the first stream without normals
  // and colours.
  bool LightVertices(const float* lights);

  int32_t GetGroupCount() const { return mGroupCount; }
  int32_t GetSetIndex() const;
  void SetSetIndex(int32_t set);
  uint32_t GetLastDrawnFrame() const;
  // The record's bounding sphere (centre at 140, radius at 152).
  void GetBounds(float centre[3], float* radius) const;
  bool IsRefused() const { return mRefused; }
  const char* GetName() const { return mName; }
  uint32_t GetGeoPrimCount() const { return mGeoPrimCount; }
  const GeoPrim* GetGeoPrim(uint32_t i) const { return i < mGeoPrimCount ? &mGeoPrims[i] : nullptr; }

 private:
  Model() = default;
  ~Model();
  bool Build();
  bool BuildGeoPrims(const uint8_t* table, size_t available);
  bool BuildPatches();
  // Texture and render-state records named by the geoprims' slots and the texture groups must be
  // listed live records of their kind, with every element the model indexes; else the model is refused.
  bool CheckSlotRecords();
  bool CheckTextureGroups();
  void Refuse(const char* why);
  void ResolveChildren();
  bool GroupEnabled(int32_t group) const;
  const uint8_t* Field(uint32_t offset) const { return mRecord + offset; }
  // Where a relocated word of the image points, with the bytes readable there: a place in the image,
  // or null (for 0, a live object or an import).
  const uint8_t* Target(const uint8_t* field, size_t* available) const;
  // A morph channel: checks and applies one (false when it was skipped).
  bool ApplyChannel(const uint8_t* channel, size_t available, float weight, const uint8_t* entry, uint32_t* size);

  uint8_t* mRecord = nullptr;
  DynamicLoader* mLoader = nullptr;
  const char* mName = "";
  bool mRefused = false;
  bool mChildrenResolved = false;
  bool mRendering = false;  // on the current draw's path from the top model: a loop back to it is cut
  bool mLoopReported = false;
  int32_t mGroupCount = 0;
  int32_t mSetCount = 0;
  // The geoprims of the render-method table in table order, with the first index and count of each
  // group's (one group spanning them all without groups).
  GeoPrim* mGeoPrims = nullptr;
  GeoPrimSlot* mSlots = nullptr;
  uint32_t mGeoPrimCount = 0, mSlotCount = 0;
  uint32_t* mGroupFirst = nullptr;
  uint32_t* mGroupEntries = nullptr;
  // Patches: places in the image and the values written there before every draw.
  uint8_t** mPatchPlaces = nullptr;
  uint32_t* mPatchValues = nullptr;
  uint32_t mPatchCount = 0;
  // The three child lists, resolved at the first draw (children constructed after their parent are
  // found then), each a null-terminated array of twins.
  Model** mChildren[3] = {};
  uint32_t mChildCount[3] = {};
  Model* mNextLive = nullptr;
  Model* mPrevLive = nullptr;
};

// A model data table of a loaded image: an 8-byte header whose second word holds the entry count in its
// low 28 bits, then 8-byte entries {type name word, data word}. The game looks up entries such as
// "GeoPrimState", "ComputationIndex" and "Light" by the start of their type names. Entries are read
// only inside the table's section.
class ModelDataTable {
 public:
  // The first entry whose type name begins with the prefix (compared over the prefix's length), or one
  // past the last entry; null for a table outside the image.
  static const uint8_t* FindFirst(const DynamicLoader* loader, const uint8_t* table, const char* prefix);
  // One past the last such entry, searching from the end, or one past the last entry.
  static const uint8_t* FindEnd(const DynamicLoader* loader, const uint8_t* table, const char* prefix);
  // The entries' start and one past the last: the range FindFirst and FindEnd answer in.
  static const uint8_t* Begin(const uint8_t* table) { return table ? table + 8 : nullptr; }
  static const uint8_t* End(const DynamicLoader* loader, const uint8_t* table);
  // An entry's data, with the bytes readable there (SIZE_MAX for a live object or an import).
  static void* Data(const DynamicLoader* loader, const uint8_t* entry, size_t* available);
};
