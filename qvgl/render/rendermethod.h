// Render methods: a named way of drawing. A render method holds a block of Pcode programs (one per
// technique of its effect) and the names of the user variables a draw supplies; every draw of the
// library is a geoprim (the render method and one {count, data} slot per user variable, slot 0 the
// draw parameter block {index count, vertex count, primitive count, data-unchanged flag}) that
// RenderMethod::Render runs through a table-driven interpreter, once per pass of the technique the
// effect selected.
//
// Pcode: 32-bit words. An operation is a header word (opcode in the upper 16 bits, the operation's
// length in words, header included, in the lower 16) and its operands. A program starts with opcode 69
// (begin draw), ends with a draw (16, 17, 18, 47, 48, 49, 64 to 67) and a zero word; the block ends with
// two zero words. Operation k of a program (the first counting 0) uses slot k - 1 of the geoprim, so a
// program has one operation per variable in slot order (opcode 1 keeps a place). Run-time operands
// (buffers, capacities) live in the Pcode itself and hold buffer-manager slot numbers, never pointers;
// a user who draws with independent data therefore draws through a copy (RenderMethod(parent)).
//
// Pcode comes from loaded objects, so a block is checked whole once when its render method is built
// (Validate); a render method whose block fails is refused: it reports once and draws nothing.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

class DynamicLoader;
class ETTObject;
class GeoPrimState;

// One user variable of a draw: an element count, the data, and the bytes that may be read there (a
// model's slots point into its image; everything else is taken as it is).
struct GeoPrimSlot {
  int32_t count = 0;
  const void* data = nullptr;
  size_t bytes = SIZE_MAX;
};

// What a draw hands the interpreter: the render method and its slots (at least one per variable).
struct GeoPrim {
  class RenderMethod* method;
  GeoPrimSlot* slots;
  uint32_t slotCount;
};

class RenderMethod {
 public:
  static constexpr uint32_t kOpcodes = 78;
  static constexpr uint32_t kMaxPaletteMatrices = 129;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block, size_t size) noexcept;

  // A static declaration: the Pcode block of pcodeWords words (the caller's, alive as long as the
  // render method), the effect description, the variable names (null-terminated) and the name. Pushed
  // onto the list of static render methods, built when the first device is created.
  RenderMethod(uint32_t* pcode, uint32_t pcodeWords, const void* effectDescription, size_t effectBytes,
               const char* const* variableNames, int noGeometry, const char* name);
  // A copy that owns its Pcode block (and with it its own buffers): completed at once when the parent
  // is built, else when the first device is created.
  explicit RenderMethod(RenderMethod* parent);
  ~RenderMethod();
  RenderMethod(const RenderMethod&) = delete;
  RenderMethod& operator=(const RenderMethod&) = delete;

  // --- Loaded records ---------------------------------------------------------------------------
  // The load-time constructor of a "RenderMethod" record image (13 little-endian words: Pcode, program
  // table, effect description, effect object, link, names, no-geometry flag, copy flag, parent, geometry
  // block, technique variable, name, loader): builds the live render method (the record's twin) and
  // answers it, or null when the record is damaged (reported). The Pcode and geometry blocks stay in the
  // image; their lengths are bounded by their sections.
  static RenderMethod* ConstructLoaded(void* record, DynamicLoader* loader, const char* name);
  static void DestroyLoaded(void* object);

  // Builds the effect, the program table and the geometry; returns the effect's slot count.
  int Construct(DynamicLoader* loader);
  // Releases the geometry buffers, the effect (when owned) and the program table.
  void Destroy();

  // On the first device: every static render method is built, then every waiting copy completed.
  static void PrepareStatics();
  // When the display goes: what the static render methods and copies hold of the device.
  static void DestroyStatics();

  // Runs the program of the technique the geoprim selects; nothing for a refused render method, a
  // missing program or too few slots.
  void Render(const GeoPrim& geoprim);
  // After the game changed vertex data in place: uploads the blocks marked dirty for g_currentSet.
  void UploadChangedGeometry(const GeoPrim& geoprim);
  // With one render method serving several geoprims of a model, constants and states are uploaded by
  // the first only: for index >= 1 opcodes 2, 10 and 12 become no-operations.
  void MuteSharedUploads(int geoprimIndex);

  // The start of program n of a block (n = 0 the block's start); null for a null block, a negative n
  // or fewer programs.
  static uint32_t* FindProgram(int n, uint32_t* block, uint32_t words);
  // The opcode the processor's palette form selects (19 -> 20 with SSE, ...).
  static uint32_t SelectProcessorVariant(uint32_t opcode);
  // Checks a whole Pcode block (see the header comment); false with the reason in error.
  static bool Validate(const uint32_t* block, uint32_t words, uint32_t variables, uint32_t maxConstants, char* error,
                       size_t errorSize);

  // What the programs take a variable for, as far as records go: a texture record (kUseTexture, with
  // kUsePerSet when the draw's buffer set indexes an array of them) or a render-state record
  // (kUseState). 0 for a refused render method.
  enum : uint32_t { kUseTexture = 1, kUsePerSet = 2, kUseState = 4 };
  uint32_t ObjectUse(uint32_t variable) const;

  const char* GetName() const { return mName; }
  ETTObject* GetEffect() const { return mEffect; }
  uint32_t GetVariableCount() const { return mVariableCount; }
  const char* const* GetVariableNames() const { return mVariableNames; }
  void SetTechniqueVariable(int32_t index) { mTechniqueVariable = index; }
  bool IsRefused() const { return mRefused; }
  bool IsCopy() const { return mIsCopy; }
  bool IsConstructed() const { return mProgramTable != nullptr; }
  uint32_t* GetPcode() const { return mPcode; }
  uint32_t GetPcodeWords() const { return mPcodeWords; }
  // The program an effect slot runs; null for none.
  uint32_t* GetProgram(uint32_t slot) const;
  uint32_t GetProgramSlots() const { return mProgramCount; }
  RenderMethod* GetParent() const { return mParent; }

  static RenderMethod* FirstStatic();
  // Whether the address is a live render method (static, copy or loaded).
  static bool IsLive(const void* address);
  RenderMethod* Next() const { return mLink; }

  // --- Static and CPU-skinned geometry (opcodes 4, 7 and 75) -------------------------------------
  // Their data lies in the render method's object: the operation's source word names bytes of the
  // image, and what a draw needs (vertex count x stride x copies) must lie there, else the render
  // method is refused. The run-time word of each operation holds the index of its geometry record
  // (buffers, packed coordinates), made when the render method is built; programs of later effect
  // slots share the first program's records operation by operation. A copy builds its own.
  //
  // Draw time, for the interpreter: binds the static stream's buffer of g_currentSet; makes the static
  // index buffer current; skins a stream on the CPU with the palette's column-vector matrices (the
  // position, and the normal unless normals is false), binding the written region and its first vertex.
  void BindStaticStream(const uint32_t* op);
  void BindStaticIndices(const uint32_t* op);
  void SkinStream(uint32_t* op, const float (*palette)[16], uint32_t entries, bool normals);
  // Lights the vertex colours of the static and CPU-skinned streams of the geoprim's programs on the
  // CPU with the light set (28 floats: three directions as the columns of three rows of four floats,
  // then three light colours and the ambient colour, RGBA); false at the first stream whose format word
  // lacks a normal (0x10) or a colour (0x40).
  bool LightStreams(const GeoPrim& geoprim, const float* lights);
  bool HasGeometry() const { return mGeometryCount != 0; }

 private:
  struct GeometryRecord;
  bool BuildGeometryRecords();
  bool BuildGeometryOp(uint32_t* op, uint32_t kind);
  bool ShareGeometryOps(uint32_t* program, uint32_t* first);
  GeometryRecord* RecordOf(const uint32_t* op) const;
  // The programs of the slots a geoprim's technique variable reaches (UploadChangedGeometry's walk).
  template <typename F>
  void ForEachDrawnOperation(const GeoPrim& geoprim, F f);
  RenderMethod() = default;
  void CopyFromParent();
  void ReleaseCopy();
  void ReleaseGeometry();
  void BuildProgramTable(DynamicLoader* loader);
  bool Check();
  void Refuse(const char* why);

  uint32_t* mPcode = nullptr;
  uint32_t mPcodeWords = 0;
  uint32_t** mProgramTable = nullptr;
  uint32_t mProgramCount = 0;
  const void* mEffectDescription = nullptr;
  size_t mEffectBytes = 0;
  ETTObject* mEffect = nullptr;
  RenderMethod* mLink = nullptr;
  const char* const* mVariableNames = nullptr;
  const char** mOwnNames = nullptr;  // a loaded record's names, turned into pointers
  uint32_t mVariableCount = 0;
  int32_t mNoGeometry = 0;
  bool mIsCopy = false;
  bool mOwnsPcode = false;
  bool mStatic = false;
  bool mGeometryBuilt = false;
  bool mRefused = false;
  RenderMethod* mParent = nullptr;
  uint32_t* mGeometry = nullptr;
  uint32_t mGeometryWords = 0;
  GeometryRecord* mGeometryRecords = nullptr;
  uint32_t mGeometryCount = 0, mGeometryCapacity = 0;
  int32_t mTechniqueVariable = -1;
  const char* mName = "";
  DynamicLoader* mLoader = nullptr;
  RenderMethod* mRememberedLink = reinterpret_cast<RenderMethod*>(1);
  // Every live render method, so that the device's going releases the buffers of copies and loaded
  // ones too.
  RenderMethod* mAllNext = nullptr;
  RenderMethod* mAllPrev = nullptr;
  void Enlist();
};

// The library's own render methods (fixed-function techniques where the device has no shaders).
extern RenderMethod g_gouraudRenderMethod;
extern RenderMethod g_textureRenderMethod;
extern RenderMethod g_textureVytRenderMethod;

// The interpreter's state that outlives a draw.
extern GeoPrimState g_drawGeoPrimState;
extern GeoPrimState* g_currentGeoPrimState;
extern ETTObject* g_currentEffect;

namespace QVGL {
// Forgets the identity view and projection that opcode 62 set (the batchers set their own transforms).
void ForgetIdentityViewProjection();
// The interpreter's device caches (lights, fog, transforms) are forgotten; run when a device is
// opened or restored.
void ResetRenderMethodCaches();
}  // namespace QVGL
