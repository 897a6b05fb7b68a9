// The scene runtime: the whole-file check, binding in place through side tables, the request passes,
// their completions, set-up and later updates, texture bindings, morph links, render slots, drawing,
// the existence query and the purge.
#include "scene/graph/scene_loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/system/asynchloader.h"
#include "platform/math/vmath.h"
#include "scene/core/immediate.h"
#include "scene/graph/models.h"
#include "scene/graph/render_config.h"
#include "scene/graph/texture_pool.h"

namespace SGSM {

namespace {

// The built-in fallback model, made at build time with the graphics library's object writer.
const uint8_t kFallbackModel[] = {
#include "fallback_model.inc"
};

// The image is read through byte offsets, not through structures, so these record sizes are the
// strides of every table walk. A change here has to be matched by the offsets used in both Checker
// and bindScene, which read the same records independently.
constexpr uint32_t kHeaderBytes = 108;
constexpr uint32_t kObjectBytes = 108, kGroupBytes = 24, kFileBytes = 12, kArgBytes = 8, kTexBindBytes = 20;
constexpr uint32_t kPartBytes = 88, kNamedVarBytes = 12, kNodeBytes = 8, kHookBytes = 8, kAuxBytes = 20;
constexpr uint32_t kMaxName = 1023;

const int32_t kConstMinusOne = -1;
const float kConstMinusOneF = -1.0f;

// --- Files ----------------------------------------------------------------------------------------------

class LoaderFiles final : public SceneFiles {
 public:
  int32_t Load(const char* tag, const char* name, int32_t priority, uint32_t flags, SceneLoadCallback done,
               void* user) override {
    // Without a loader instance the load returns handle 0, the same answer as a refused load.
    // Callers then run the completion themselves, so a request still finishes.
    System::AsynchLoader* l = System::AsynchLoader::Instance();
    return l ? l->Load(tag, name, priority, flags, done, user, 0) : 0;
  }
  int32_t LoadToBuffer(const char* name, void* buffer, uint32_t size, int32_t priority, SceneLoadCallback done,
                       void* user) override {
    System::AsynchLoader* l = System::AsynchLoader::Instance();
    return l ? l->LoadToBuffer(name, buffer, size, priority, done, user) : 0;
  }
  uint32_t GetFileSize(const char* name) override {
    System::AsynchLoader* l = System::AsynchLoader::Instance();
    return l ? l->GetFileSize(name) : 0;
  }
  bool FileExists(const char* name) override {
    System::AsynchLoader* l = System::AsynchLoader::Instance();
    return l && l->FileExists(name);
  }
  void Release(void* data) override {
    System::AsynchLoader* l = System::AsynchLoader::Instance();
    if (l && data) l->Release(data);
  }
  void BeginPass(uint32_t requests) override {
    if (System::AsynchLoader* l = System::AsynchLoader::Instance()) l->InitRequests(requests);
  }
  void StartPass() override {
    if (System::AsynchLoader* l = System::AsynchLoader::Instance()) l->StartBatch(nullptr, false);
  }
  void RunPass() override {
    System::AsynchLoader* l = System::AsynchLoader::Instance();
    if (!l) return;
    // A batch that has not been started is run whole here. One that StartPass already started is
    // polled until its state leaves running, so both routes return with the batch over.
    if (l->State() != System::AsynchLoader::kBatchRunning) {
      l->RunBatch(nullptr, false);
      return;
    }
    while (l->State() == System::AsynchLoader::kBatchRunning) l->Process();
  }
  void EndPass() override {
    if (System::AsynchLoader* l = System::AsynchLoader::Instance()) l->FreeRequests();
  }
  bool PassRunning() override {
    System::AsynchLoader* l = System::AsynchLoader::Instance();
    return l && l->State() == System::AsynchLoader::kBatchRunning;
  }
  void ServicePass() override {
    if (System::AsynchLoader* l = System::AsynchLoader::Instance()) l->Update();
  }
};

LoaderFiles g_loaderFiles;
// The scene code reaches files through this pointer. Data has to be released through the same
// SceneFiles that loaded it, so the pointer should not be switched while a scene still holds
// loaded data.
SceneFiles* g_files = &g_loaderFiles;

// Gives 16-byte aligned memory, or null when there is none. Such a block has to go back through
// freeBlock, because aligned new and delete must be given the same alignment. Blocks from the file
// loader go to g_files->Release instead.
void* allocBlock(size_t size) { return ::operator new(size, std::align_val_t{16}, std::nothrow); }
void freeBlock(void* block) {
  if (block) ::operator delete(block, std::align_val_t{16});
}

// --- Reading the image ----------------------------------------------------------------------------------

struct Image {
  // A view of the caller's scene file in memory; it does not own the bytes. The accessors copy
  // four bytes with memcpy, so an offset need not be aligned, and they check no range themselves:
  // Checker has to have passed the image first.
  uint8_t* base = nullptr;
  uint32_t size = 0;
  int32_t i32(uint32_t at) const {
    int32_t v;
    std::memcpy(&v, base + at, 4);
    return v;
  }
  uint32_t u32(uint32_t at) const { return static_cast<uint32_t>(i32(at)); }
  float f32(uint32_t at) const {
    float v;
    std::memcpy(&v, base + at, 4);
    return v;
  }
  void put(uint32_t at, int32_t v) { std::memcpy(base + at, &v, 4); }
};

// The whole-file check: every walk the loader makes, made first on the bare file.
class Checker {
 public:
  // Keeps a reference to the image, so the image has to outlive the checker. With a null resolver,
  // a binding index other than -1 is refused.
  Checker(const Image& image, SceneResolver resolver) : m_(image), resolve_(resolver) {}
  std::string error;

  // The counts of objects, variable names and node names are stored before the walks start,
  // because hooks, named variables and node links are checked against them. The first failure
  // stops the walk and leaves its message in error.
  bool Run() {
    if (m_.size < kHeaderBytes) return Fail("header", 0, "the file is shorter than its header");
    // SGSM_loadScene writes 1 at byte 60 once it has bound an image. The test therefore refuses to
    // bind the same memory a second time unless it has been filled afresh from the file.
    if (m_.i32(60) != 0) return Fail("loaded flag", 60, "already set in the file");
    const int32_t layers = m_.i32(72);
    if (layers < 0 || layers > kMaxSceneLayers) return Fail("render layer count", 72, "outside 0..31");
    uint32_t objects, aux, hooks, vars, nodes;
    if (!Table("object table", 64, kObjectBytes, &objects) || !Table("auxiliary records", 76, kAuxBytes, &aux) ||
        !Table("hook list", 84, kHookBytes, &hooks) || !Table("variable-name list", 92, 4, &vars) ||
        !Table("node-name list", 100, 4, &nodes))
      return false;
    objectCount_ = m_.i32(64);
    varCount_ = m_.i32(92);
    nodeCount_ = m_.i32(100);
    for (int32_t i = 0; i < varCount_; ++i)
      if (!Text("variable name", vars + 4 * i, m_.u32(vars + 4 * i), false)) return false;
    for (int32_t i = 0; i < nodeCount_; ++i)
      if (!Text("node name", nodes + 4 * i, m_.u32(nodes + 4 * i), false)) return false;
    for (int32_t i = 0; i < objectCount_; ++i)
      if (!Object(objects + kObjectBytes * i)) return false;
    for (int32_t i = 0; i < m_.i32(76); ++i) {
      const uint32_t r = aux + kAuxBytes * i;
      for (int k = 0; k < 3; ++k)
        if (m_.u32(r + 4 * k) > m_.size) return Fail("auxiliary record offset", r + 4 * k, "past the end of the file");
      if (!Binding("auxiliary binding", r + 12, kBindingVariable)) return false;
    }
    for (int32_t i = 0; i < m_.i32(84); ++i) {
      const uint32_t h = hooks + kHookBytes * i;
      // A hook of kind 0 holds the index of an object in its second word; any other kind holds the
      // binding index of a callback there.
      if (m_.i32(h) == 0) {
        if (m_.i32(h + 4) < 0 || m_.i32(h + 4) >= objectCount_) return Fail("hook object", h + 4, "no such object");
      } else if (!Binding("hook callback", h + 4, kBindingCallback)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool Fail(const char* field, uint32_t at, const char* why) {
    char text[200];
    std::snprintf(text, sizeof text, "%s (byte %u): %s", field, at, why);
    error = text;
    return false;
  }
  // A count at `at` and the offset after it: the records lie inside the file, after the header.
  bool Table(const char* field, uint32_t at, uint32_t bytes, uint32_t* offset) {
    return Span(field, at, m_.i32(at), m_.u32(at + 4), bytes, offset);
  }
  bool Span(const char* field, uint32_t at, int32_t count, uint32_t offset, uint32_t bytes, uint32_t* out) {
    *out = offset;
    // A count of zero passes whatever the offset says, since nothing is read through it. Callers
    // loop on the count and so must not touch the offset of an empty table.
    if (count < 0) return Fail(field, at, "negative count");
    if (count == 0) return true;
    if (offset < kHeaderBytes) return Fail(field, at + 4, "offset inside the header or none");
    // The sum is made in 64 bits so that a large count cannot wrap round to a small end. For
    // example, 3 objects of 108 bytes at offset 108 end at 108 + 324 = 432, and the file has to
    // hold at least 432 bytes.
    if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * bytes > m_.size)
      return Fail(field, at + 4, "records run past the end of the file");
    return true;
  }
  bool Text(const char* field, uint32_t at, uint32_t offset, bool optional, uint32_t* length = nullptr) {
    if (offset == 0) return optional ? true : Fail(field, at, "no text");
    if (offset < kHeaderBytes || offset >= m_.size) return Fail(field, at, "offset outside the file");
    // The search for the terminator stops at the end of the file. After this check the text can be
    // used as an ordinary C string directly inside the image.
    const void* end = std::memchr(m_.base + offset, 0, m_.size - offset);
    if (!end) return Fail(field, at, "text without its terminator");
    const uint32_t n = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (m_.base + offset));
    if (n > kMaxName) return Fail(field, at, "text longer than 1023 characters");
    if (length) *length = n;
    return true;
  }
  bool Binding(const char* field, uint32_t at, SceneBindingKind want) {
    const int32_t index = m_.i32(at);
    // Index -1 means that nothing is bound and passes for either kind. bindScene then supplies
    // null or a constant, depending on the field.
    if (index == -1) return true;
    const SceneBindingTarget t = resolve_ ? resolve_(index) : SceneBindingTarget{};
    if (t.kind == kBindingNone) return Fail(field, at, "binding index outside the table or of no entry");
    if (t.kind != want)
      return Fail(field, at, want == kBindingCallback ? "binding is a variable, a callback is needed"
                                                      : "binding is a callback, a variable is needed");
    return true;
  }
  // A file-name format: only "%d", "%0Nd" and "%%", exactly one conversion per argument.
  bool Format(const char* field, uint32_t at, uint32_t offset, int32_t args) {
    uint32_t length = 0;
    if (!Text(field, at, offset, false, &length)) return false;
    // Without arguments the name is used literally, because formatName returns it untouched, so a
    // percent sign in it needs no check.
    if (args == 0) return true;
    const char* s = reinterpret_cast<const char*>(m_.base + offset);
    int32_t conversions = 0;
    for (uint32_t i = 0; i < length; ++i) {
      if (s[i] != '%') continue;
      ++i;
      if (i < length && s[i] == '%') continue;
      // A zero flag needs a width of one or two digits. "%03d" passes: the loop takes the 3 and
      // the next character is d. "%0123d" fails, because the loop stops after 12 and finds 3 where
      // d has to be. A width without the zero, as in "%3d", is refused as well.
      if (i < length && s[i] == '0') {
        ++i;
        int digits = 0;
        while (i < length && s[i] >= '0' && s[i] <= '9' && digits < 2) ++i, ++digits;
        if (digits == 0) return Fail(field, at, "a \"%0\" without its width");
      }
      if (i >= length || s[i] != 'd') return Fail(field, at, "a conversion other than %d, %0Nd or %%");
      ++conversions;
    }
    // formatName passes five integers to snprintf. As the argument count is at most 5 and has to
    // equal the number of conversions, no conversion can reach past those five.
    if (conversions != args) return Fail(field, at, "conversions differ from the argument count");
    return true;
  }
  bool Arguments(const char* field, uint32_t at, int32_t count, uint32_t offset) {
    // The upper limit is also the size of the fixed arrays in formatName and SGSM_sceneFileExists,
    // which are filled from this count without another test.
    if (count < 0 || count > kMaxFileArguments) return Fail(field, at, "argument count outside 0..5");
    uint32_t list;
    if (!Span(field, at, count, offset, kArgBytes, &list)) return false;
    for (int32_t i = 0; i < count; ++i)
      if (!Binding("file-name argument", list + kArgBytes * i, kBindingVariable)) return false;
    return true;
  }
  bool Object(uint32_t o) {
    static const uint32_t vars[] = {0, 12, 20, 24, 48, 88};
    for (uint32_t at : vars)
      if (!Binding("object variable", o + at, kBindingVariable)) return false;
    for (uint32_t at : {72u, 76u, 84u})
      if (!Binding("object callback", o + at, kBindingCallback)) return false;
    if (m_.i32(o + 80) < 0 || m_.i32(o + 80) >= kMaxSceneLayers) return Fail("draw layer", o + 80, "outside 0..30");
    // The stored offset points one byte before the name, so the text is checked from offset + 1,
    // and bindScene adds the same 1. Offset 0 means that the object has no name.
    if (m_.u32(o + 96) != 0) {
      if (m_.u32(o + 96) >= m_.size - 1) return Fail("object name", o + 96, "offset outside the file");
      if (!Text("object name", o + 96, m_.u32(o + 96) + 1, false)) return false;
    }
    // The tag is four bytes without a terminator, so room for exactly four bytes is required. An
    // offset of 0 leaves the tag empty.
    if (m_.u32(o + 100) != 0 &&
        (m_.u32(o + 100) < kHeaderBytes || static_cast<uint64_t>(m_.u32(o + 100)) + 4 > m_.size))
      return Fail("model tag", o + 100, "offset outside the file");
    uint32_t groups, parts;
    if (!Span("texture groups", o + 56, m_.i32(o + 56), m_.u32(o + 60), kGroupBytes, &groups) ||
        !Span("parts", o + 64, m_.i32(o + 64), m_.u32(o + 68), kPartBytes, &parts))
      return false;
    for (int32_t g = 0; g < m_.i32(o + 56); ++g)
      if (!Group(groups + kGroupBytes * g)) return false;
    for (int32_t p = 0; p < m_.i32(o + 64); ++p)
      if (!Part(parts + kPartBytes * p)) return false;
    return true;
  }
  bool Group(uint32_t g) {
    // A file's position in its group indexes the fixed array in ShapeStoreEntry, so a larger group
    // would write past it. A negative count gets through this test and is refused by Span below.
    if (m_.i32(g) > kMaxGroupFiles) return Fail("texture files", g, "more than 256 in one group");
    uint32_t files, binds;
    if (!Span("texture files", g, m_.i32(g), m_.u32(g + 4), kFileBytes, &files) ||
        !Span("texture bindings", g + 8, m_.i32(g + 8), m_.u32(g + 12), kTexBindBytes, &binds))
      return false;
    // Unlike an object's model tag, the page tag is required, because bindScene reads its four
    // bytes without testing for offset 0.
    if (m_.u32(g + 16) == 0 || m_.u32(g + 16) < kHeaderBytes || static_cast<uint64_t>(m_.u32(g + 16)) + 4 > m_.size)
      return Fail("page tag", g + 16, "offset outside the file");
    // A file entry may have no name. It still keeps its position in the group, and its arguments
    // are checked all the same, since bindScene binds them regardless.
    for (int32_t f = 0; f < m_.i32(g); ++f) {
      const uint32_t e = files + kFileBytes * f;
      if (!Arguments("texture file arguments", e + 4, m_.i32(e + 4), m_.u32(e + 8))) return false;
      if (m_.u32(e) != 0 && !Format("texture file name", e, m_.u32(e), m_.i32(e + 4))) return false;
    }
    for (int32_t b = 0; b < m_.i32(g + 8); ++b)
      if (!Binding("texture binding", binds + kTexBindBytes * b + 4, kBindingVariable)) return false;
    return true;
  }
  bool Part(uint32_t p) {
    if (m_.i32(p) < 0 || m_.i32(p) >= kMaxSceneLayers) return Fail("part layer", p, "outside 0..30");
    for (uint32_t at : {8u, 16u, 32u, 36u, 64u, 68u, 76u})
      if (!Binding("part variable", p + at, kBindingVariable)) return false;
    if (!Arguments("part file arguments", p + 40, m_.i32(p + 40), m_.u32(p + 44))) return false;
    if (!Format("part file name", p + 4, m_.u32(p + 4), m_.i32(p + 40))) return false;
    uint32_t named, nodes;
    if (!Span("named variables", p + 48, m_.i32(p + 48), m_.u32(p + 52), kNamedVarBytes, &named) ||
        !Span("node links", p + 56, m_.i32(p + 56), m_.u32(p + 60), kNodeBytes, &nodes))
      return false;
    // Named variables and node links hold indices into the two name lists of the header, not text
    // offsets. Those lists were checked earlier, so a valid index leads to a terminated name.
    for (int32_t i = 0; i < m_.i32(p + 48); ++i) {
      const uint32_t v = named + kNamedVarBytes * i;
      if (m_.i32(v) < 0 || m_.i32(v) >= varCount_) return Fail("named variable", v, "name index outside the list");
      if (!Binding("named variable", v + 4, kBindingVariable)) return false;
    }
    for (int32_t i = 0; i < m_.i32(p + 56); ++i) {
      const uint32_t n = nodes + kNodeBytes * i;
      if (m_.i32(n) < 0 || m_.i32(n) >= nodeCount_) return Fail("node link", n, "name index outside the list");
      if (!Binding("node link target", n + 4, kBindingVariable)) return false;
    }
    return true;
  }

  const Image& m_;
  SceneResolver resolve_;
  int32_t objectCount_ = 0, varCount_ = 0, nodeCount_ = 0;
};

// --- Side tables ----------------------------------------------------------------------------------------

struct ArgRt {
  // Points at the live variable owned by another module, while last keeps the value recorded when
  // the file was last completed. A difference between the two makes a later pass request the file
  // again.
  const int32_t* variable;
  int32_t last;
};

// The runtime tables refer to one another by first index and count, not by pointer. The vectors
// grow while bindScene fills them, and a pointer to an element would not survive a reallocation.
struct FileRt {
  const char* format;  // null: no file
  int32_t firstArg, argCount;
};

struct TexBindRt {
  // The slot names the texture of the instance to set, and variable selects which page texture
  // goes there. The override stays null until applyTextureBindings decides that the binding
  // changes often enough to need one.
  uint32_t slot;
  const int32_t* variable;
  int32_t last;
  TextureOverride* override;
  int32_t applications;
};

struct GroupRt {
  // The first four fields are ranges in Scene::files and Scene::texBinds. The page list is null
  // until every file of the group has completed in the first pass, and texture bindings wait for
  // it.
  int32_t firstFile, fileCount, firstBind, bindCount;
  uint32_t pageTag;
  TexturePageList* pages;
};

struct NamedVarRt {
  const char* name;
  const int32_t* variable;
  int32_t last;
};

struct NodeRt {
  const char* name;
  void* target;
};

struct PartRt {
  int32_t layer;
  char* name;  // in the image (a parameterised "m237" name is rewritten there)
  const float* first;
  const float* second;
  float lastFirst, lastSecond;
  int32_t createValue;
  const float* morphWeights;
  const int32_t* morphCount;
  int32_t firstArg, argCount;
  int32_t firstNamed, namedCount, firstNode, nodeCount;
  const Mat44* matrixSource;
  const int32_t* enable;
  int32_t lastEnable;
  const float* state;
  // The memory the part model is built on. It is either the loader's block, released through
  // g_files, or one from allocBlock, freed with freeBlock; bufferFromLoader says which, and has to
  // be set whenever buffer is.
  void* buffer;
  uint32_t bufferSize;
  bool bufferFromLoader;  // the loader's data (a part without arguments whose file arrived)
  PartModel* handle;
  // The count is read live, so the answer can differ between passes when the owning module changes
  // it.
  bool Morphing() const { return morphCount && *morphCount > 0; }
};

struct ObjectRt {
  // Compared with presenceValue once, in the first pass, to decide whether the object gets an
  // instance at all. The show variable below is different: it hides or shows an existing instance
  // and is read again on each draw.
  const int32_t* presence;
  int32_t presenceValue;
  const int32_t* show;
  int32_t lastShow;
  void* userValue;
  const Mat44* matrix;
  bool bounds;
  Vec3 centre;
  float radius;
  SceneCallback setup, draw, release;
  int32_t drawLayer;
  void* argument;
  const char* name;  // null: none
  // Four tag bytes and a terminator. The terminator comes from the zeroed ObjectRt in bindScene,
  // which copies just the four bytes.
  char modelTag[5];
  char loaderTag[80];
  int32_t firstGroup, groupCount, firstPart, partCount;
  ModelInstance* instance;
  bool active;
};

struct HookRt {
  int32_t kind;
  int32_t object;
  SceneCallback callback;
};

struct RenderSlot {
  int32_t value;  // object or layer
  int32_t kind;   // 0 parts of the current layer, 1 draw callback, 2 layer marker
};

// --- Pass records ---------------------------------------------------------------------------------------

struct ModelRequest;
// One file of a model request. Its address is handed to the loader as the user pointer, so the
// pool holding it must not be resized or cleared while a load is in flight.
struct SubRequest {
  ModelRequest* owner;
  void* data;
  int32_t size;  // -1: none preset
  bool done;
};
// The four files are, in order, the model, its companion, the morph target and the target's
// companion. Those a part does not need are marked done beforehand, so one test in onModelLoaded
// covers each combination.
struct ModelRequest {
  SubRequest sub[4];
  int32_t part, object;
  char name[32];
  bool companion, morph, stadium;
  bool inUse;
};

struct TextureRequest {
  int32_t file;  // index within its group
  int32_t group, object;
  bool inUse;
};

// Gathers the files of one texture group while they arrive in any order. Each lands at its
// position in the group, and the page is built or updated once received reaches expected.
struct ShapeStoreEntry {
  LoadedShapeFile files[kMaxGroupFiles];
  int32_t received, expected;
  int32_t group;  // -1: free
};

// A fixed set of request records for one pass. It is sized once by Make and not grown afterwards,
// which keeps the record addresses held by the loader valid. Clear leaves high alone, so the
// statistics can still report the peak of the last pass.
template <typename T>
struct Pool {
  std::vector<T> items;
  int32_t inUse = 0, high = 0;
  void Make(int32_t n) {
    items.assign(static_cast<size_t>(n), T{});
    inUse = high = 0;
  }
  void Clear() {
    items.clear();
    items.shrink_to_fit();
    inUse = 0;
  }
};

// One morph model that several parts may share. The references count how often the loader handed
// over the same target data, and that many releases are due when the slot is given up.
struct MorphModelSlot {
  MorphSlot* model;
  void* targetData;
  int32_t references;
};

// Ties a part to a morph slot and keeps the weights last applied, so unchanged weights cost one
// comparison.
struct MorphLink {
  int32_t part;
  int32_t slot;
  std::vector<float> stored;
};

}  // namespace

// The whole runtime state of one loaded scene. The image belongs to the caller and has to outlive
// the scene, because part names, file formats and variable names point straight into it.
// SGSM_loadScene creates the object and SGSM_purgeScene deletes it.
class Scene {
 public:
  Image image;
  std::vector<ObjectRt> objects;
  std::vector<GroupRt> groups;
  std::vector<FileRt> files;
  std::vector<ArgRt> args;
  std::vector<TexBindRt> texBinds;
  std::vector<PartRt> parts;
  std::vector<NamedVarRt> named;
  std::vector<NodeRt> nodes;
  std::vector<HookRt> hooks;
  std::vector<RenderSlot> slots;
  int32_t layers = 0;

  // The pass in flight.
  bool firstPass = false;
  Pool<ModelRequest> modelRequests;
  Pool<TextureRequest> textureRequests;
  std::vector<ShapeStoreEntry> store;  // sized per pass
  // Loader data of texture files without arguments. Later passes do not request such files again,
  // and their data is held here until the purge.
  std::vector<void*> deferred;

  MorphModelSlot morphSlots[kMorphModelSlots] = {};
  std::vector<MorphLink> links;
  bool morphPools = false;

  SceneStats stats;
};

namespace {

bool g_layerSwitch[kSceneLayerSwitches] = {};
// With 1, the morph models are dropped at the start of each update, so weights take effect when
// the target arrives. With 0, the models stay and updatePass applies changed weights to them on
// each update.
int32_t g_transientMorphs = 1;

// Running out of room is not fatal: the entry is dropped, the loss is counted in the statistics
// and the scene carries on without it.
void capacityError(Scene* s, const char* what, int32_t limit) {
  ++s->stats.capacityErrors;
  SGR_printf("SGSM: error: out of %s (%d), the entry is left out\n", what, limit);
}

}  // namespace

bool VariableList::Add(const void* variable) {
  if (count >= kMax) return false;
  variables[count++] = variable;
  return true;
}

// Compares addresses in order, not the values behind them. The same variables listed in another
// order do not match.
bool VariableList::Equals(int32_t n, const void* const* list) const {
  if (n != count) return false;
  for (int32_t i = 0; i < n; ++i)
    if (list[i] != variables[i]) return false;
  return true;
}

const uint8_t* SGSM_fallbackModel() { return kFallbackModel; }
uint32_t SGSM_fallbackModelSize() { return sizeof kFallbackModel; }

}  // namespace SGSM

using namespace SGSM;

namespace {

// --- Binding in place -----------------------------------------------------------------------------------

struct Binder {
  Scene* s;
  SceneResolver resolve;
  // The fallback is returned for index -1, for a missing resolver and for an entry whose variable
  // is null. A caller that passes a non-null fallback therefore gets a pointer it can read.
  void* Variable(uint32_t at, const void* fallback) {
    const int32_t index = s->image.i32(at);
    if (index == -1 || !resolve) return const_cast<void*>(fallback);
    void* v = resolve(index).variable;
    return v ? v : const_cast<void*>(fallback);
  }
  SceneCallback Callback(uint32_t at) {
    const int32_t index = s->image.i32(at);
    if (index == -1 || !resolve) return nullptr;
    return resolve(index).callback;
  }
  const char* Text(uint32_t offset) {
    return offset ? reinterpret_cast<const char*>(s->image.base + offset) : nullptr;
  }
  int32_t Args(int32_t count, uint32_t list) {
    // Arguments are appended in one run, so the returned index and the count describe them fully.
    // With a count of 0 the index is just the current end and must not be read.
    const int32_t first = static_cast<int32_t>(s->args.size());
    for (int32_t i = 0; i < count; ++i)
      s->args.push_back({static_cast<const int32_t*>(Variable(list + kArgBytes * i, &kConstMinusOne)), 0});
    return first;
  }
};

void bindScene(Scene* s, SceneResolver resolve) {
  // Reads the image without range checks, so it may run only on an image that Checker has accepted
  // with the same resolver. It appends groups, files, bindings, parts and arguments in nested
  // order, which keeps the entries of one owner next to each other, as the first index and count
  // scheme needs.
  Image& m = s->image;
  Binder b{s, resolve};
  s->layers = m.i32(72);
  const uint32_t objects = m.u32(68), vars = m.u32(96), nodeNames = m.u32(104);
  for (int32_t i = 0; i < m.i32(64); ++i) {
    const uint32_t o = objects + kObjectBytes * i;
    ObjectRt r{};
    r.presence = static_cast<const int32_t*>(b.Variable(o, nullptr));
    r.presenceValue = m.i32(o + 4);
    r.show = static_cast<const int32_t*>(b.Variable(o + 12, nullptr));
    r.userValue = b.Variable(o + 20, nullptr);
    r.matrix = static_cast<const Mat44*>(b.Variable(o + 24, nullptr));
    r.bounds = m.i32(o + 28) != 0;
    r.centre = {m.f32(o + 32), m.f32(o + 36), m.f32(o + 40)};
    r.radius = m.f32(o + 44);
    r.setup = b.Callback(o + 72);
    r.draw = b.Callback(o + 76);
    r.drawLayer = m.i32(o + 80);
    r.release = b.Callback(o + 84);
    r.argument = b.Variable(o + 88, nullptr);
    r.name = m.u32(o + 96) ? b.Text(m.u32(o + 96) + 1) : nullptr;
    if (m.u32(o + 100)) std::memcpy(r.modelTag, m.base + m.u32(o + 100), 4);
    // The tag under which the object's files are loaded. An object named "stad" gets "SGSM::stad",
    // and a nameless one gets "SGSM::none".
    std::snprintf(r.loaderTag, sizeof r.loaderTag, "%s::%s", "SGSM", r.name ? r.name : "none");
    r.firstGroup = static_cast<int32_t>(s->groups.size());
    r.groupCount = m.i32(o + 56);
    for (int32_t g = 0; g < r.groupCount; ++g) {
      const uint32_t go = m.u32(o + 60) + kGroupBytes * g;
      GroupRt gr{};
      gr.firstFile = static_cast<int32_t>(s->files.size());
      gr.fileCount = m.i32(go);
      for (int32_t f = 0; f < gr.fileCount; ++f) {
        const uint32_t e = m.u32(go + 4) + kFileBytes * f;
        FileRt fr{};
        fr.format = b.Text(m.u32(e));
        fr.argCount = m.i32(e + 4);
        fr.firstArg = b.Args(fr.argCount, m.u32(e + 8));
        s->files.push_back(fr);
      }
      gr.firstBind = static_cast<int32_t>(s->texBinds.size());
      gr.bindCount = m.i32(go + 8);
      for (int32_t t = 0; t < gr.bindCount; ++t) {
        const uint32_t e = m.u32(go + 12) + kTexBindBytes * t;
        s->texBinds.push_back({m.u32(e), static_cast<const int32_t*>(b.Variable(e + 4, &kConstMinusOne)), 0, nullptr, 0});
      }
      gr.pageTag = FourCC(reinterpret_cast<const char*>(m.base + m.u32(go + 16)));
      s->groups.push_back(gr);
    }
    r.firstPart = static_cast<int32_t>(s->parts.size());
    r.partCount = m.i32(o + 64);
    for (int32_t p = 0; p < r.partCount; ++p) {
      const uint32_t po = m.u32(o + 68) + kPartBytes * p;
      PartRt pr{};
      pr.layer = m.i32(po);
      pr.name = reinterpret_cast<char*>(m.base + m.u32(po + 4));
      pr.first = static_cast<const float*>(b.Variable(po + 8, &kConstMinusOneF));
      pr.second = static_cast<const float*>(b.Variable(po + 16, &kConstMinusOneF));
      pr.createValue = m.i32(po + 24);
      pr.morphWeights = static_cast<const float*>(b.Variable(po + 32, &kConstMinusOneF));
      pr.morphCount = static_cast<const int32_t*>(b.Variable(po + 36, nullptr));
      pr.argCount = m.i32(po + 40);
      pr.firstArg = b.Args(pr.argCount, m.u32(po + 44));
      pr.firstNamed = static_cast<int32_t>(s->named.size());
      pr.namedCount = m.i32(po + 48);
      for (int32_t v = 0; v < pr.namedCount; ++v) {
        const uint32_t e = m.u32(po + 52) + kNamedVarBytes * v;
        // The name is found in two steps: the record's first word is an index into the list of
        // variable names, and the word there is the text's offset. Index 2 thus reads the offset
        // stored 8 bytes into the list.
        s->named.push_back({b.Text(m.u32(vars + 4 * m.u32(e))), static_cast<const int32_t*>(b.Variable(e + 4, nullptr)), 0});
      }
      pr.firstNode = static_cast<int32_t>(s->nodes.size());
      pr.nodeCount = m.i32(po + 56);
      for (int32_t n = 0; n < pr.nodeCount; ++n) {
        const uint32_t e = m.u32(po + 60) + kNodeBytes * n;
        s->nodes.push_back({b.Text(m.u32(nodeNames + 4 * m.u32(e))), b.Variable(e + 4, nullptr)});
      }
      pr.matrixSource = static_cast<const Mat44*>(b.Variable(po + 64, nullptr));
      pr.enable = static_cast<const int32_t*>(b.Variable(po + 68, nullptr));
      pr.state = static_cast<const float*>(b.Variable(po + 76, nullptr));
      s->parts.push_back(pr);
    }
    s->objects.push_back(r);
  }
  for (int32_t i = 0; i < m.i32(84); ++i) {
    const uint32_t h = m.u32(88) + kHookBytes * i;
    HookRt hr{};
    hr.kind = m.i32(h);
    if (hr.kind == 0)
      hr.object = m.i32(h + 4);
    else
      hr.callback = b.Callback(h + 4);
    s->hooks.push_back(hr);
  }
  s->stats.objects = static_cast<int32_t>(s->objects.size());
}

// --- File names -----------------------------------------------------------------------------------------

std::string formatName(Scene* s, const char* format, int32_t firstArg, int32_t argCount) {
  if (argCount == 0) return format;
  // Unused values stay 0 and are ignored by snprintf, so a single call serves any count up to
  // five. With the format "m%03d.ord" and a variable holding 7, the result is "m007.ord".
  int32_t values[kMaxFileArguments] = {};
  for (int32_t i = 0; i < argCount; ++i) values[i] = *s->args[static_cast<size_t>(firstArg + i)].variable;
  // The format was checked at load: only %d conversions (with an optional zero-padded width) and %%.
  char out[1024];
  std::snprintf(out, sizeof out, format, values[0], values[1], values[2], values[3], values[4]);
  return out;
}

// Compares the live variables with the values recorded at the last completion. It records nothing
// itself, so it can be asked several times during a pass and keeps saying yes until rememberArgs
// runs.
bool argsChanged(Scene* s, int32_t first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const ArgRt& a = s->args[static_cast<size_t>(first + i)];
    if (*a.variable != a.last) return true;
  }
  return false;
}

void rememberArgs(Scene* s, int32_t first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ArgRt& a = s->args[static_cast<size_t>(first + i)];
    a.last = *a.variable;
  }
}

std::string plainPartName(Scene* s, PartRt& p) {
  if (p.argCount == 0) return p.name;
  // The prefix is replaced inside the image itself. Both prefixes have four characters, so the
  // rest of the name stays in place, and the change lasts: later calls already find the new one.
  // Names without arguments are returned above, untouched.
  if (std::strncmp(p.name, "m237", 4) == 0) std::memcpy(p.name, "m228", 4);
  return formatName(s, p.name, p.firstArg, p.argCount);
}

std::string morphPartName(const PartRt& p, bool target) {
  // The extension runs from the first dot, and the stem ends at the first percent sign for a name
  // with arguments, otherwise at the dot. "head.ord" becomes "headmorph_base.ord", while
  // "m%03d.ord" with an argument becomes "mmorph_base.ord", so the argument values do not appear
  // in morph names.
  const char* dot = std::strchr(p.name, '.');
  const std::string extension = dot ? dot : "";
  std::string stem = p.name;
  const size_t cut = stem.find(p.argCount > 0 ? '%' : '.');
  if (cut != std::string::npos) stem.resize(cut);
  return stem + (target ? "morph_target" : "morph_base") + extension;
}

// A model whose name ends in "ord" comes with a second file that differs in its last letter:
// "head.ord" has "head.orp". companionName relies on this test, as it replaces the last character
// blindly.
bool hasCompanion(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, "ord") == 0; }
std::string companionName(std::string name) {
  name.back() = 'p';
  return name;
}

// --- Morph links ----------------------------------------------------------------------------------------

void releaseMorphSlot(Scene* s, int32_t slot) {
  MorphModelSlot& m = s->morphSlots[slot];
  if (!m.model && !m.targetData) return;
  // The links go first, since they name the slot by index and would otherwise refer to an emptied
  // or reused one. An empty slot is left alone, so releasing twice does no harm.
  s->links.erase(std::remove_if(s->links.begin(), s->links.end(), [&](const MorphLink& l) { return l.slot == slot; }),
                 s->links.end());
  if (m.model) SGSM_freeMorphModel(m.model);
  for (int32_t i = 0; i < m.references; ++i) g_files->Release(m.targetData);
  m = MorphModelSlot{};
}

void releaseAllMorphs(Scene* s) {
  for (int32_t i = 0; i < kMorphModelSlots; ++i) releaseMorphSlot(s, i);
}

void removePartLinks(Scene* s, int32_t part) {
  s->links.erase(std::remove_if(s->links.begin(), s->links.end(), [&](const MorphLink& l) { return l.part == part; }),
                 s->links.end());
}

// Takes over the target data: it ends up held by a slot or is released here. Data at an address
// that a slot already holds is shared by raising that slot's reference count, and no second morph
// model is made.
void makeMorphLink(Scene* s, int32_t part, void* data, int32_t size, const void* companion, const char* name) {
  int32_t slot = -1;
  for (int32_t i = 0; i < kMorphModelSlots && slot < 0; ++i)
    if (s->morphSlots[i].targetData == data && data) slot = i;
  if (slot >= 0) {
    ++s->morphSlots[slot].references;
  } else {
    for (int32_t i = 0; i < kMorphModelSlots && slot < 0; ++i)
      if (!s->morphSlots[i].model && !s->morphSlots[i].targetData) slot = i;
    if (slot < 0) {
      capacityError(s, "morph-model slots", kMorphModelSlots);
      g_files->Release(data);
      return;
    }
    MorphModelSlot& m = s->morphSlots[slot];
    m.model = SGSM_createMorphModel(name, companion ? companion : data, data, static_cast<uint32_t>(size));
    m.targetData = data;
    m.references = 1;
  }
  // When the links are full the slot keeps its reference to the data, so the data is still
  // released with the slot. The part simply goes without morphing.
  if (static_cast<int32_t>(s->links.size()) >= kMaxMorphLinks) {
    capacityError(s, "morph links", kMaxMorphLinks);
    return;
  }
  const PartRt& p = s->parts[static_cast<size_t>(part)];
  // The number of weights is fixed when the link is made. A later change of the live count does
  // not alter how many weights are compared and applied through this link.
  const int32_t count = p.Morphing() ? *p.morphCount : 0;
  // Stored weights that differ from anything the part holds, so the first application runs.
  s->links.push_back({part, slot, std::vector<float>(static_cast<size_t>(count), -1.0e30f)});
}

void applyMorphWeights(Scene* s, int32_t part) {
  PartRt& p = s->parts[static_cast<size_t>(part)];
  for (MorphLink& l : s->links) {
    // A part's first link decides, and the search ends there. The weights are compared byte by
    // byte, so a change from 0.0 to -0.0 counts as a change. A link made with a count of 0 has
    // nothing stored and applies nothing.
    if (l.part != part) continue;
    if (!p.morphWeights || l.stored.empty()) return;
    if (std::memcmp(l.stored.data(), p.morphWeights, l.stored.size() * sizeof(float)) == 0) return;
    SGSM_applyMorph(p.handle, s->morphSlots[l.slot].model, static_cast<int32_t>(l.stored.size()), p.morphWeights);
    std::memcpy(l.stored.data(), p.morphWeights, l.stored.size() * sizeof(float));
    return;
  }
}

// --- Part variables and texture bindings ----------------------------------------------------------------

void applyPartVariables(Scene* s, PartRt& p, bool force) {
  // Without a model nothing is recorded, so the values are still seen as changed once a model
  // exists. Set-up forces the calls because the recorded values start at 0 and a variable that
  // holds 0 would otherwise not be passed on.
  if (!p.handle) return;
  if (p.enable && (force || *p.enable != p.lastEnable)) {
    SGSM_setPartEnabled(p.handle, *p.enable != 0);
    p.lastEnable = *p.enable;
  }
  for (int32_t i = 0; i < p.namedCount; ++i) {
    NamedVarRt& v = s->named[static_cast<size_t>(p.firstNamed + i)];
    if (!v.variable) continue;
    if (force || *v.variable != v.last) {
      SGSM_setPartVariable(p.handle, v.name, *v.variable);
      v.last = *v.variable;
    }
  }
}

void applyTextureBindings(Scene* s, ObjectRt& o) {
  for (int32_t g = 0; g < o.groupCount; ++g) {
    GroupRt& group = s->groups[static_cast<size_t>(o.firstGroup + g)];
    for (int32_t i = 0; i < group.bindCount; ++i) {
      TexBindRt& t = s->texBinds[static_cast<size_t>(group.firstBind + i)];
      const int32_t value = *t.variable;
      // The recorded value starts at 0, so a variable that holds 0 is not looked up until it has
      // held something else. The value is recorded only after a texture was set, so a page that is
      // not there yet is tried again on the next call.
      if (value == t.last) continue;
      TexturePage* page = group.pages ? SGSM_getPageTexture(group.pages, static_cast<uint32_t>(value)) : nullptr;
      // The first two applications set the texture directly, and from the third change on an
      // override is used. In numbers: applications is 0, then 1, for the direct calls, and at 2
      // the test succeeds. If no override can be made, the direct call is used and the creation is
      // tried again at the next change.
      if (t.applications > 1 && !t.override) {
        t.override = SGSM_createTextureOverride(o.instance, t.slot);
        if (t.override) ++s->stats.textureOverrides;
      }
      if (!page || !page->image) break;  // the rest of the group waits for the next refresh
      if (t.override)
        SGSM_setTextureOverride(t.override, page->image);
      else
        SGSM_setPartTexture(o.instance, t.slot, page->image);
      t.last = value;
      ++t.applications;
      ++s->stats.textureSets;
    }
  }
}

// --- Completions ----------------------------------------------------------------------------------------

Scene* g_current = nullptr;

void freeModelRequest(Scene* s, ModelRequest* r) {
  r->inUse = false;
  --s->modelRequests.inUse;
}

ModelRequest* takeModelRequest(Scene* s, int32_t object, int32_t part, const std::string& name) {
  for (ModelRequest& r : s->modelRequests.items) {
    if (r.inUse) continue;
    r = ModelRequest{};
    r.inUse = true;
    r.object = object;
    r.part = part;
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    for (int i = 0; i < 4; ++i) r.sub[i] = {&r, nullptr, -1, false};
    s->modelRequests.high = std::max(s->modelRequests.high, ++s->modelRequests.inUse);
    return &r;
  }
  capacityError(s, "model requests", static_cast<int32_t>(s->modelRequests.items.size()));
  return nullptr;
}

// Runs once for each file of a part, in whatever order they arrive, or straight from issue when a
// load was refused. Each call records its file, and the one that completes the set builds or
// replaces the model. The scene comes from g_current, so only one scene can have a pass in flight.
void onModelLoaded(void* data, int32_t size, int32_t /*handle*/, void* user) {
  SubRequest* sub = static_cast<SubRequest*>(user);
  ModelRequest* r = sub->owner;
  Scene* s = g_current;
  if (!s || !r || !r->inUse) return;
  // A size set by requestPart is kept; other files start at -1 and take the size the loader
  // reports. Data with a size of 0 or less counts as missing.
  if (sub->size < 0) sub->size = size;
  sub->done = true;
  sub->data = size > 0 ? data : nullptr;
  const bool morph = r->morph, companion = r->companion;
  if (!r->sub[0].done || (companion && !r->sub[1].done) || (morph && !r->sub[2].done) ||
      (morph && companion && !r->sub[3].done))
    return;
  PartRt& p = s->parts[static_cast<size_t>(r->part)];
  ObjectRt& o = s->objects[static_cast<size_t>(r->object)];
  int32_t modelSize = sub == &r->sub[2] ? r->sub[0].size : size;
  // The companion's first word is the model's size; the bytes after it are handed on.
  void* companionBlock = nullptr;
  const void* companionData = nullptr;
  if (companion && r->sub[1].data && r->sub[1].size >= 4) {
    // The copy lets the loader's block be released just below, while companionData stays valid
    // until the add or replace call has returned. freeBlock accepts null, so the route without a
    // companion needs no test of its own.
    companionBlock = allocBlock(static_cast<size_t>(r->sub[1].size));
    if (companionBlock) {
      std::memcpy(companionBlock, r->sub[1].data, static_cast<size_t>(r->sub[1].size));
      std::memcpy(&modelSize, companionBlock, 4);
      companionData = static_cast<uint8_t*>(companionBlock) + 4;
    }
  }
  if (companion && r->sub[1].data) g_files->Release(r->sub[1].data);
  void* buffer;
  if (!r->sub[0].data) {
    SGR_printf("SGSM: couldn't load '%s', using dummy geometery\n", r->name);
    ++s->stats.fallbackModels;
    // A part without arguments has no buffer yet, so one is allocated for the fallback model. A
    // part with arguments reuses its own, which requestPart makes at least as large as the
    // fallback. The companion is dropped because it belongs to the file that failed.
    if (p.argCount == 0 && !p.buffer) {
      p.buffer = allocBlock(SGSM_fallbackModelSize());
      p.bufferSize = p.buffer ? SGSM_fallbackModelSize() : 0;
      p.bufferFromLoader = false;
    }
    if (p.buffer && p.bufferSize >= SGSM_fallbackModelSize() && !p.bufferFromLoader)
      std::memcpy(p.buffer, SGSM_fallbackModel(), SGSM_fallbackModelSize());
    modelSize = static_cast<int32_t>(SGSM_fallbackModelSize());
    companionData = nullptr;
    buffer = p.buffer;
  } else {
    // For a part without arguments the loader's block itself becomes the buffer and is held until
    // the purge. With arguments, the loader has already written the file into the buffer
    // requestPart prepared.
    if (p.argCount == 0) {
      p.buffer = r->sub[0].data;
      p.bufferSize = static_cast<uint32_t>(r->sub[0].size);
      p.bufferFromLoader = true;
    }
    buffer = p.buffer;
  }
  if (buffer && o.instance) {
    // Later passes replace the contents behind the existing handle. The handle therefore stays
    // valid for its holders, and the steps marked for the first pass below are not repeated.
    if (s->firstPass || !p.handle)
      p.handle = SGSM_addPartModel(o.instance, p.createValue, p.layer, buffer, buffer, static_cast<uint32_t>(modelSize),
                                   companionData, r->name, r->stadium ? 1 : 0);
    else
      SGSM_replacePartModel(p.handle, buffer, buffer, static_cast<uint32_t>(modelSize), companionData);
  }
  freeBlock(companionBlock);
  // The values are recorded even when the fallback stood in, so a missing file is not requested
  // again on each pass, only when an argument changes.
  rememberArgs(s, p.firstArg, p.argCount);
  applyPartVariables(s, p, s->firstPass);
  if (morph && r->sub[2].data) {
    const void* morphCompanion = nullptr;
    // The first four bytes are a size word, as in the model's own companion, and the morph data
    // begins after them. This block is released only after makeMorphLink has returned, because the
    // pointer refers into it.
    if (companion && r->sub[3].data && r->sub[3].size > 4) morphCompanion = static_cast<uint8_t*>(r->sub[3].data) + 4;
    makeMorphLink(s, r->part, r->sub[2].data, r->sub[2].size, morphCompanion, r->name);
    applyMorphWeights(s, r->part);
    if (companion && r->sub[3].data) g_files->Release(r->sub[3].data);
  }
  // The level-of-detail values are read without a null test, since an unbound one points at the
  // constant -1.0. After the first pass the call is skipped while neither value has changed.
  if (p.handle && (s->firstPass || *p.first != p.lastFirst || *p.second != p.lastSecond)) {
    SGSM_setPartLodValues(p.handle, *p.first, *p.second);
    p.lastFirst = *p.first;
    p.lastSecond = *p.second;
  }
  if (p.handle && s->firstPass) {
    SGSM_setPartMatrixSource(p.handle, p.matrixSource);
    for (int32_t i = 0; i < p.nodeCount; ++i) {
      NodeRt& n = s->nodes[static_cast<size_t>(p.firstNode + i)];
      // A node-link target is a pointer-sized variable of the module that owns it.
      if (n.target) *static_cast<void**>(n.target) = SGSM_findModelVariable(p.handle, n.name);
    }
    if (p.state) SGSM_setPartState(p.handle, p.state);
  }
  // The record is given back last, because its name and file sizes are used up to this point and a
  // free record may be taken for another part in the same pass.
  freeModelRequest(s, r);
}

// Runs once for each texture file, including those that were refused. A failed file is passed on
// as null data with size 0, so it still counts towards its group and the page can be made from the
// rest.
void onTextureLoaded(void* data, int32_t size, int32_t /*handle*/, void* user) {
  TextureRequest* r = static_cast<TextureRequest*>(user);
  Scene* s = g_current;
  if (!s || !r || !r->inUse) return;
  // A file of a single zero byte is treated like a missing one: its data is released at once and
  // an empty entry takes its place.
  if (data && size == 1 && *static_cast<uint8_t*>(data) == 0) {
    g_files->Release(data);
    data = nullptr;
  }
  if (size <= 0 && data) {
    g_files->Release(data);
    data = nullptr;
  }
  GroupRt& group = s->groups[static_cast<size_t>(r->group)];
  ObjectRt& o = s->objects[static_cast<size_t>(r->object)];
  ShapeStoreEntry* entry = nullptr;
  for (ShapeStoreEntry& e : s->store)
    if (e.group == r->group) entry = &e;
  // The first file of a group to arrive takes a free entry, recognised by a negative group, and
  // counts how many files this pass will bring. With 4 files of which 2 have changed arguments, a
  // later pass expects 2, so the second arrival updates the page. The selection has to agree with
  // requestTextures, or the count would never be met.
  if (!entry) {
    for (ShapeStoreEntry& e : s->store)
      if (e.group < 0) {
        entry = &e;
        break;
      }
    if (entry) {
      entry->group = r->group;
      entry->received = 0;
      entry->expected = 0;
      for (int32_t f = 0; f < group.fileCount; ++f) {
        const FileRt& file = s->files[static_cast<size_t>(group.firstFile + f)];
        entry->files[f] = {nullptr, 0};
        if (s->firstPass ? file.format != nullptr
                         : file.format && file.argCount > 0 && argsChanged(s, file.firstArg, file.argCount))
          ++entry->expected;
      }
    }
  }
  // The record is given back before the entry is tested, so both ways out return it. Its fields
  // are still read below, which works because nothing takes a record in between.
  r->inUse = false;
  --s->textureRequests.inUse;
  if (!entry) {
    capacityError(s, "shape store entries", static_cast<int32_t>(s->store.size()));
    if (data) g_files->Release(data);
    return;
  }
  entry->files[r->file] = {data, data ? static_cast<size_t>(size) : 0};
  // Arguments are recorded only once the whole group is in. Until then argsChanged keeps giving
  // the same answers, which the count of expected files depends on.
  if (++entry->received < entry->expected) return;
  // The first pass creates the page list; later passes update that list in place with the files
  // that changed. Positions without new data hold null.
  if (s->firstPass)
    group.pages = SGSM_buildTexturePage(group.pageTag, FourCC(o.modelTag), group.fileCount, entry->files);
  else if (group.pages)
    SGSM_updateTexturePage(group.pages, group.fileCount, entry->files, o.instance);
  if (group.pages && o.instance)
    for (int32_t i = 0; i < SGSM_getPageCount(group.pages); ++i) SGSM_attachTexturePage(o.instance, SGSM_getPage(group.pages, i));
  for (int32_t f = 0; f < group.fileCount; ++f) {
    const FileRt& file = s->files[static_cast<size_t>(group.firstFile + f)];
    rememberArgs(s, file.firstArg, file.argCount);
    void* d = entry->files[f].data;
    if (!d) continue;
    // Files without arguments are loaded once, and their data is kept until the purge. Files with
    // arguments are released as soon as the page has been built or updated. If the deferred list
    // is full, the data is released at once instead.
    if (file.argCount == 0) {
      if (static_cast<int32_t>(s->deferred.size()) < kMaxDeferredReleases)
        s->deferred.push_back(d);
      else {
        capacityError(s, "deferred releases", kMaxDeferredReleases);
        g_files->Release(d);
      }
    } else {
      g_files->Release(d);
    }
  }
  // Frees the entry for another group in the same pass, so the store needs room only for the
  // groups that are incomplete at the same time.
  entry->group = -1;
}

// --- Request passes -------------------------------------------------------------------------------------

void requestTextures(Scene* s, int32_t objectIndex) {
  ObjectRt& o = s->objects[static_cast<size_t>(objectIndex)];
  for (int32_t g = 0; g < o.groupCount; ++g) {
    const int32_t groupIndex = o.firstGroup + g;
    GroupRt& group = s->groups[static_cast<size_t>(groupIndex)];
    // The files are chosen before the first load is issued, because a refused load runs its
    // completion inside the loop below, and the choice must not depend on that.
    std::vector<int32_t> changed;
    for (int32_t f = 0; f < group.fileCount; ++f) {
      const FileRt& file = s->files[static_cast<size_t>(group.firstFile + f)];
      const bool isChanged = s->firstPass || (file.argCount > 0 && argsChanged(s, file.firstArg, file.argCount));
      if (isChanged && file.format && (s->firstPass || file.argCount > 0)) changed.push_back(f);
    }
    for (int32_t f : changed) {
      const FileRt& file = s->files[static_cast<size_t>(group.firstFile + f)];
      TextureRequest* r = nullptr;
      for (TextureRequest& t : s->textureRequests.items)
        if (!t.inUse) {
          r = &t;
          break;
        }
      if (!r) {
        capacityError(s, "texture requests", static_cast<int32_t>(s->textureRequests.items.size()));
        continue;
      }
      *r = {f, groupIndex, objectIndex, true};
      s->textureRequests.high = std::max(s->textureRequests.high, ++s->textureRequests.inUse);
      const std::string name = formatName(s, file.format, file.firstArg, file.argCount);
      ++s->stats.requestsIssued;
      int32_t handle;
      if (file.argCount == 0) {
        handle = g_files->Load(o.loaderTag, name.c_str(), 10, 0x400, onTextureLoaded, r);
      } else if (name.compare(0, 4, "t21_") == 0 && !g_files->FileExists(name.c_str())) {
        // A name with this prefix whose file does not exist is completed as missing without asking
        // the loader for it.
        onTextureLoaded(nullptr, 0, 0, r);
        continue;
      } else {
        handle = g_files->Load(o.loaderTag, name.c_str(), 10, 0x500, onTextureLoaded, r);
      }
      // The loader will not call back for handle 0, so the completion is run here; otherwise the
      // group would wait for this file for good.
      if (handle == 0) onTextureLoaded(nullptr, 0, 0, r);
    }
  }
}

// The handle is evaluated before the call, so the load has already been attempted here. Handle 0
// completes the sub-request as failed, which may finish the whole request and free its record
// before this returns.
void issue(Scene* s, SubRequest* sub, int32_t handle) {
  ++s->stats.requestsIssued;
  if (handle == 0) onModelLoaded(nullptr, 0, 0, sub);
}

void requestPart(Scene* s, int32_t objectIndex, int32_t partIndex) {
  ObjectRt& o = s->objects[static_cast<size_t>(objectIndex)];
  PartRt& p = s->parts[static_cast<size_t>(partIndex)];
  // After the first pass a part is requested again only when it has arguments and at least one
  // differs from its recorded value.
  if (!s->firstPass && (p.argCount == 0 || !argsChanged(s, p.firstArg, p.argCount))) return;
  const bool morph = p.Morphing();
  const std::string name = morph ? morphPartName(p, false) : plainPartName(s, p);
  const std::string target = morph ? morphPartName(p, true) : std::string();
  const bool companion = hasCompanion(name);
  const bool stadium = (o.name && std::strcmp(o.name, "stad") == 0) || std::strstr(p.name, "m200") ||
                       std::strstr(p.name, "m232");
  ModelRequest* r = takeModelRequest(s, objectIndex, partIndex, name);
  if (!r) return;
  r->companion = companion;
  r->morph = morph;
  r->stadium = stadium;
  // Every sub-request counts as issued before the first load, so a completion that runs at once (a
  // load the loader refused) cannot finish the request early.
  if (!companion) r->sub[1].done = r->sub[3].done = true;
  // A plain model waits for file 0, a companion adds file 1, a morph target adds file 2, and file
  // 3 is awaited only when the part has both.
  if (!morph) r->sub[2].done = r->sub[3].done = true;
  if (p.argCount > 0) {
    // The buffer is never smaller than the fallback model, so the fallback can be copied in when
    // the file turns out to be missing. A file size of 0 therefore gives a buffer of exactly the
    // fallback's size.
    uint32_t size = std::max(g_files->GetFileSize(name.c_str()), SGSM_fallbackModelSize());
    if (s->firstPass) {
      p.buffer = allocBlock(size);
      p.bufferSize = p.buffer ? size : 0;
      p.bufferFromLoader = false;
    } else {
      // The part model is reset before its buffer is overwritten by the load or exchanged for a
      // larger one, since the model was built on that memory. Its morph links go too, because they
      // hold weights applied to the old contents.
      if (p.handle) SGSM_resetPartModel(p.buffer, name.c_str());
      removePartLinks(s, partIndex);
      if (size > p.bufferSize) {
        // A later file larger than the part's buffer: a larger buffer takes its place.
        void* bigger = allocBlock(size);
        if (bigger) {
          freeBlock(p.buffer);
          p.buffer = bigger;
          p.bufferSize = size;
        }
      }
    }
    // This catches a failed allocation, both of the first buffer and of a larger one; in the
    // second case the old buffer is kept. The load is not attempted, and the sub-request is
    // completed as failed instead.
    if (!p.buffer || size > p.bufferSize) {
      SGR_printf("SGSM: error: no buffer of %u bytes for '%s'\n", size, name.c_str());
      r->sub[0].size = 0;
      issue(s, &r->sub[0], 0);
    } else {
      r->sub[0].size = static_cast<int32_t>(g_files->GetFileSize(name.c_str()));
      issue(s, &r->sub[0], g_files->LoadToBuffer(name.c_str(), p.buffer, p.bufferSize, 10, onModelLoaded, &r->sub[0]));
    }
  } else {
    issue(s, &r->sub[0], g_files->Load(o.loaderTag, name.c_str(), 10, 0, onModelLoaded, &r->sub[0]));
  }
  // A refused load can finish the request inside issue, after which its record is free or already
  // serves another part. Neither may be given further loads.
  if (!r->inUse || r->part != partIndex) return;
  if (companion)
    issue(s, &r->sub[1], g_files->Load(o.loaderTag, companionName(name).c_str(), 10, 0x100, onModelLoaded, &r->sub[1]));
  if (morph && r->inUse)
    issue(s, &r->sub[2], g_files->Load(o.loaderTag, target.c_str(), 10, g_transientMorphs == 1 ? 0x100 : 0, onModelLoaded,
                                       &r->sub[2]));
  // The morph target's name ends as the model's does, so it has a companion exactly when the model has.
  if (morph && companion && r->inUse)
    issue(s, &r->sub[3], g_files->Load(o.loaderTag, companionName(target).c_str(), 10, 0x100, onModelLoaded, &r->sub[3]));
}

// Starts one pass of loads for the scene. The pools and the store are rebuilt here while the
// loader holds pointers into them, so the previous pass has to have completed first. Hooks are
// processed in the order of the file, which gives callbacks their place between the objects.
void requestPass(Scene* s, bool first) {
  if (!s) return;
  g_current = s;
  s->firstPass = first;
  s->modelRequests.Make(first ? 350 : 100);
  s->textureRequests.Make(first ? 850 : 100);
  s->store.assign(first ? 80 : 30, ShapeStoreEntry{});
  for (ShapeStoreEntry& e : s->store) e.group = -1;
  for (const HookRt& h : s->hooks) {
    if (h.kind != 0) {
      if (first && h.callback) h.callback(nullptr, nullptr);
      continue;
    }
    ObjectRt& o = s->objects[static_cast<size_t>(h.object)];
    if (first) {
      // An object whose variable does not hold the wanted value now gets no instance and stays
      // inactive for the life of the scene, because later passes do not test this again.
      if (o.presence && *o.presence != o.presenceValue) continue;
      o.instance = SGSM_createModelInstance(o.modelTag);
      if (!o.instance) continue;
      o.active = true;
      ++s->stats.activeObjects;
      if (o.bounds) SGSM_setInstanceBounds(o.instance, o.centre, o.radius);
      SGSM_setInstanceUserValue(o.instance, o.userValue);
      SGSM_setInstanceMatrix(o.instance, o.matrix);
      // The set-up routine only serves as the key for the hook table here. The routine itself is
      // called later, by updatePass during set-up, when the files have arrived.
      RM_callObjectHook(o.instance, 0, o.setup, o.argument);
    }
    if (!o.active) continue;
    if (o.show && (first || *o.show != o.lastShow)) {
      SGSM_setInstanceVisible(o.instance, *o.show != 0);
      o.lastShow = *o.show;
    }
    requestTextures(s, h.object);
    for (int32_t p = 0; p < o.partCount; ++p) requestPart(s, h.object, o.firstPart + p);
  }
}

// Runs after the loads of a pass have completed, since it throws away the request records the
// completions use. Set-up calls it once with setup true; each later update passes false, and then
// changed values alone are passed on.
void updatePass(Scene* s, bool setup) {
  if (!s) return;
  s->modelRequests.Clear();
  s->textureRequests.Clear();
  s->store.clear();
  s->store.shrink_to_fit();
  if (g_transientMorphs == 1) releaseAllMorphs(s);
  for (const HookRt& h : s->hooks) {
    if (h.kind != 0) {
      if (setup && h.callback) h.callback(nullptr, nullptr);
      continue;
    }
    ObjectRt& o = s->objects[static_cast<size_t>(h.object)];
    if (!o.active) continue;
    for (int32_t p = 0; p < o.partCount; ++p) applyPartVariables(s, s->parts[static_cast<size_t>(o.firstPart + p)], setup);
    // Only persistent morph models can be weighted again here; transient ones were released a few
    // lines above.
    if (!setup && g_transientMorphs == 0)
      for (int32_t p = 0; p < o.partCount; ++p)
        if (s->parts[static_cast<size_t>(o.firstPart + p)].Morphing()) applyMorphWeights(s, o.firstPart + p);
    applyTextureBindings(s, o);
    // The set-up routine comes last for its object, so it finds the part variables and textures
    // already applied.
    if (setup && o.setup) o.setup(o.instance, o.argument);
  }
}

void allocRenderSlots(Scene* s) {
  // An upper bound for the slots: a marker for each layer and, for each object, at most one slot
  // per layer plus one for its draw callback. With 3 layers and 2 objects it reserves 3 + 2 * 5 =
  // 13, while at most 3 + 2 * 4 = 11 can be filled.
  const size_t room = static_cast<size_t>(s->layers) + s->objects.size() * static_cast<size_t>(s->layers + 2);
  s->slots.clear();
  s->slots.reserve(room);
  // The list is laid out in drawing order: a layer's marker, then the objects of that layer. An
  // object's draw callback comes before its parts in the same layer, and inactive objects get no
  // slot.
  for (int32_t layer = 0; layer < s->layers; ++layer) {
    s->slots.push_back({layer, 2});
    for (size_t i = 0; i < s->objects.size(); ++i) {
      const ObjectRt& o = s->objects[i];
      if (!o.active) continue;
      if (o.draw && o.drawLayer == layer) s->slots.push_back({static_cast<int32_t>(i), 1});
      for (int32_t p = 0; p < o.partCount; ++p)
        if (s->parts[static_cast<size_t>(o.firstPart + p)].layer == layer) {
          // One slot stands for all of the object's parts in this layer, because the whole layer
          // of the instance is drawn in one call. The search therefore stops at the first match.
          s->slots.push_back({static_cast<int32_t>(i), 0});
          break;
        }
    }
  }
  s->slots.shrink_to_fit();
  s->stats.renderSlots = static_cast<int32_t>(s->slots.size());
  SGR_printf("SGSM: allocated %d render slots out of a potential %d\n", static_cast<int32_t>(s->slots.size()),
             static_cast<int32_t>(room));
  for (ObjectRt& o : s->objects)
    if (o.active && o.instance) SGSM_sortInstanceParts(o.instance);
}

}  // namespace

// --- Entry points ---------------------------------------------------------------------------------------

void SGSM_setSceneFiles(SceneFiles* files) { g_files = files ? files : &g_loaderFiles; }
SceneFiles* SGSM_getSceneFiles() { return g_files; }

bool SGSM_checkScene(const void* image, uint32_t size, SceneResolver resolver, char* error, uint32_t errorSize) {
  // Image holds a writable pointer for the loader's sake, but Checker only reads, so casting the
  // const away does not alter the caller's data. A null image is given size 0 and fails the header
  // test.
  Image m{static_cast<uint8_t*>(const_cast<void*>(image)), image ? size : 0};
  Checker c(m, resolver);
  const bool ok = c.Run();
  if (!ok && error && errorSize) std::snprintf(error, errorSize, "%s", c.error.c_str());
  return ok;
}

// Returns null when the image is refused or memory runs out; a message is written only for a
// refusal. The image is not copied: it is written to, here and by plainPartName, so it has to be
// writable memory.
Scene* SGSM_loadScene(void* image, uint32_t size, SceneResolver resolver, char* error, uint32_t errorSize) {
  char why[256];
  if (!SGSM_checkScene(image, size, resolver, why, sizeof why)) {
    SGR_printf("SGSM: scene refused: %s\n", why);
    if (error && errorSize) std::snprintf(error, errorSize, "%s", why);
    return nullptr;
  }
  Scene* s = new (std::nothrow) Scene;
  if (!s) return nullptr;
  s->image = {static_cast<uint8_t*>(image), size};
  bindScene(s, resolver);
  // Marked only after binding, so an image that was refused is left unchanged and can be tried
  // again.
  s->image.put(60, 1);
  s->links.reserve(kMaxMorphLinks);
  s->morphPools = true;
  return s;
}

// The calls follow a fixed order: load, request the files and let the pass complete, then
// initialise. After that each round is refresh, completion and update, with drawing in between,
// until the purge.
void SGSM_requestSceneFiles(Scene* scene) { requestPass(scene, true); }
void SGSM_refreshSceneFiles(Scene* scene) { requestPass(scene, false); }

void SGSM_initScene(Scene* scene) {
  if (!scene) return;
  // Bindings and set-up routines are applied first, then the render slots are built from the
  // active objects. The layer switches are shared by all scenes, so initialising one turns each
  // layer back on.
  updatePass(scene, true);
  allocRenderSlots(scene);
  SGR_printf("SGSM: initialized scene\n");
  for (bool& on : g_layerSwitch) on = true;
}

void SGSM_updateScene(Scene* scene) { updatePass(scene, false); }

void SGSM_refreshSceneTextures(Scene* scene, bool /*force*/) {
  if (!scene) return;
  // Applies texture bindings outside the normal update. In transient mode the morph models are
  // dropped here as well, just as an update would do. Only bindings whose variable has changed
  // lead to a call.
  if (g_transientMorphs == 1) releaseAllMorphs(scene);
  for (const HookRt& h : scene->hooks)
    if (h.kind == 0 && scene->objects[static_cast<size_t>(h.object)].active)
      applyTextureBindings(scene, scene->objects[static_cast<size_t>(h.object)]);
}

void SGSM_drawScene(Scene* scene) {
  if (!scene) return;
  // Visibility and level of detail are brought up to date for all objects before anything is
  // drawn. Hidden objects skip the level-of-detail update.
  for (ObjectRt& o : scene->objects) {
    if (!o.active || !o.instance) continue;
    if (o.show && *o.show != o.lastShow) {
      SGSM_setInstanceVisible(o.instance, *o.show != 0);
      o.lastShow = *o.show;
    }
    if (!(o.show && *o.show == 0)) SGSM_updateInstanceLod(o.instance);
  }
  int32_t layer = 0;
  for (const RenderSlot& slot : scene->slots) {
    // A marker only sets the layer for the slots after it, so the list has to be walked from the
    // start and in order.
    if (slot.kind == 2) {
      layer = slot.value;
      continue;
    }
    // Layers beyond the switch table have no switch and are drawn. The range test also keeps the
    // index inside the array.
    if (layer < kSceneLayerSwitches && !g_layerSwitch[layer]) continue;
    ObjectRt& o = scene->objects[static_cast<size_t>(slot.value)];
    if (o.show && *o.show == 0) continue;
    if (slot.kind == 0)
      SGSM_drawInstanceLayer(o.instance, layer);
    else if (o.draw)
      o.draw(o.instance, o.argument);
  }
}

// Ends the scene and deletes it, so the pointer is dead afterwards. The caller's image is not
// freed. No load of this scene may still be in flight, as the loader would hold pointers into its
// records.
void SGSM_purgeScene(Scene* scene) {
  if (!scene) return;
  for (void* d : scene->deferred) g_files->Release(d);
  scene->deferred.clear();
  for (ObjectRt& o : scene->objects) {
    if (!o.active) continue;
    // The release routine runs while the part buffers still exist, since it receives the instance
    // built on them. Inactive objects are skipped; no files were requested for them, so they have
    // nothing to free.
    if (o.release) o.release(o.instance, o.argument);
    for (int32_t p = 0; p < o.partCount; ++p) {
      PartRt& part = scene->parts[static_cast<size_t>(o.firstPart + p)];
      if (part.bufferFromLoader)
        g_files->Release(part.buffer);
      else
        freeBlock(part.buffer);
      part.buffer = nullptr;
      part.handle = nullptr;
    }
  }
  scene->slots.clear();
  if (g_transientMorphs == 0) releaseAllMorphs(scene);
  scene->links.clear();
  releaseAllMorphs(scene);
  // Completions find their scene through this pointer, so it must not go on naming a deleted one.
  if (g_current == scene) g_current = nullptr;
  SGR_printf("SGSM: purged scene\n");
  delete scene;
}

void SGSM_setLayerEnabled(int32_t layer, bool flag) {
  if (layer >= 0 && layer < kSceneLayerSwitches) g_layerSwitch[layer] = flag;
}
// Agrees with SGSM_drawScene: a layer past the table counts as enabled because it has no switch,
// while a negative one does not. SGSM_setLayerEnabled ignores both.
bool SGSM_isLayerEnabled(int32_t layer) { return layer >= kSceneLayerSwitches || (layer >= 0 && g_layerSwitch[layer]); }
int32_t SGSM_getLayerCount() { return kSceneLayerSwitches; }
void SGSM_setMorphModelsTransient(int32_t flag) { g_transientMorphs = flag; }

// Asks whether the file that depends on exactly these variables, in this order, exists for their
// current values. Change the variables, then call this before a refresh to learn whether the new
// file is there. An empty list matches the first file without arguments.
bool SGSM_sceneFileExists(Scene* scene, const VariableList& list) {
  if (!scene) return false;
  auto matches = [&](int32_t first, int32_t count) {
    const void* vars[kMaxFileArguments];
    for (int32_t i = 0; i < count; ++i) vars[i] = scene->args[static_cast<size_t>(first + i)].variable;
    return list.Equals(count, vars);
  };
  for (const HookRt& h : scene->hooks) {
    if (h.kind != 0) continue;
    ObjectRt& o = scene->objects[static_cast<size_t>(h.object)];
    for (int32_t p = 0; p < o.partCount; ++p) {
      PartRt& part = scene->parts[static_cast<size_t>(o.firstPart + p)];
      // The first match gives the answer, and further files with the same variables are not looked
      // at. Parts are tried before texture groups within each object, and objects follow the order
      // of the hooks, whether they are active or not.
      if (matches(part.firstArg, part.argCount)) return g_files->FileExists(plainPartName(scene, part).c_str());
    }
    for (int32_t g = 0; g < o.groupCount; ++g) {
      const GroupRt& group = scene->groups[static_cast<size_t>(o.firstGroup + g)];
      for (int32_t f = 0; f < group.fileCount; ++f) {
        const FileRt& file = scene->files[static_cast<size_t>(group.firstFile + f)];
        if (file.format && matches(file.firstArg, file.argCount))
          return g_files->FileExists(formatName(scene, file.format, file.firstArg, file.argCount).c_str());
      }
    }
  }
  return false;
}

SceneStats SGSM_getSceneStats(const Scene* scene) {
  if (!scene) return {};
  // The running counters are copied, and the figures that depend on the present state of pools,
  // links and slots are filled into the copy, so the scene itself is not changed.
  SceneStats st = scene->stats;
  st.modelRequestsInUse = scene->modelRequests.inUse;
  st.modelRequestsHigh = scene->modelRequests.high;
  st.textureRequestsInUse = scene->textureRequests.inUse;
  st.textureRequestsHigh = scene->textureRequests.high;
  st.morphLinks = static_cast<int32_t>(scene->links.size());
  st.morphSlotsUsed = 0;
  for (const MorphModelSlot& m : scene->morphSlots)
    if (m.model || m.targetData) ++st.morphSlotsUsed;
  return st;
}

const void* SGSM_getSceneImage(const Scene* scene) { return scene ? scene->image.base : nullptr; }

ModelInstance* SGSM_getSceneObjectInstance(const Scene* scene, int32_t object) {
  // An index outside the table gives null, as does an object that got no instance in the first
  // pass, so callers have one case to test for.
  if (!scene || object < 0 || object >= static_cast<int32_t>(scene->objects.size())) return nullptr;
  const ObjectRt& o = scene->objects[static_cast<size_t>(object)];
  return o.active ? o.instance : nullptr;
}

int32_t SGSM_getRenderSlotCount(const Scene* scene) { return scene ? static_cast<int32_t>(scene->slots.size()) : 0; }

// Both outputs are written before the index is tested, so a null scene or a bad index yields -1 in
// each. The two pointers themselves must not be null.
void SGSM_getRenderSlot(const Scene* scene, int32_t index, int32_t* kind, int32_t* value) {
  *kind = -1;
  *value = -1;
  if (!scene || index < 0 || index >= static_cast<int32_t>(scene->slots.size())) return;
  *kind = scene->slots[static_cast<size_t>(index)].kind;
  *value = scene->slots[static_cast<size_t>(index)].value;
}
