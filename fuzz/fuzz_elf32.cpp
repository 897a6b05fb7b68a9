// Relocatable objects from outside (models, scenes, the render-method package): the loader takes a
// whole image or fails closed. Checked on every input: a failed load leaves no module, no object and
// no pool entry behind; a load split at any offset succeeds exactly when the whole does and gives the
// same relocated bytes; every word's target can be read as far as the loader says; unloading ends
// every object it built. The pieces lie in blocks of exactly their size, so a read or write past them
// is caught.
// Input: two bytes choosing the split offset, then the image.
// With ZEVO_WRITE_SEEDS=<folder> in the environment the harness writes its seed corpus there.
// fuzz-deps: qvgl_render testkit_base testkit_shape
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/symbols.h"
#include "qvgl/render/system.h"
#include "qvgl/render/tar.h"
#include "testkit/bytes.h"
#include "testkit/elf32_writer.h"
#include "testkit/shape_writer.h"

namespace {

int g_alive = 0;

struct Widget {
  uint32_t first;
};

void* makeWidget(void* image, DynamicLoader* loader, const char*) {
  const size_t n = loader->BytesAt(image);
  if (n < 4) return nullptr;
  ++g_alive;
  auto* w = new Widget;
  std::memcpy(&w->first, image, 4);
  return w;
}
void endWidget(void* object) {
  --g_alive;
  delete static_cast<Widget*>(object);
}
void* makeTar(void* image, DynamicLoader* loader, const char*) {
  void* t = TAR::ConstructLoaded(image, loader);
  if (t) ++g_alive;
  return t;
}
void endTar(void* object) {
  --g_alive;
  TAR::DestroyLoaded(object);
}
// Run-time objects are always released here, so that every one is accounted for.
void* makeState(const char* text, DynamicLoader* loader, uint32_t* extra, bool* release, const char*) {
  GeoPrimState* s = GeoPrimState::CreateFromText(text, loader, extra, release);
  *release = true;
  if (s) ++g_alive;
  return s;
}
void freeState(void* object, uint32_t) {
  --g_alive;
  GeoPrimState::Free(static_cast<GeoPrimState*>(object));
}
void* makeTars(const char* text, DynamicLoader* loader, uint32_t* count, bool* release, const char*) {
  TAR* t = TAR::CreateFromText(text, loader, count, release);
  *release = true;
  if (t) ++g_alive;
  return t;
}
void freeTars(void* object, uint32_t count) {
  --g_alive;
  TAR::DestroyArray(static_cast<TAR*>(object), count);
}

template <typename F>
TypeFunction asType(F f) {
  return reinterpret_cast<TypeFunction>(f);
}

void quiet(const char*, va_list) {}

std::vector<uint8_t> g_poolShape;

void setup() {
  QVGL::SetReportHook(quiet);
  g_loadTypeRegistry.Register("QVGL::TAR", asType(makeTar), asType(endTar));
  for (const char* type : {"RenderMethod", "Model", "Morph"})
    g_loadTypeRegistry.Register(type, asType(makeWidget), asType(endWidget));
  g_runtimeTypeRegistry.Register("QVGL::GeoPrimState", asType(makeState), asType(freeState));
  g_runtimeTypeRegistry.Register("QVGL::TAR", asType(makeTars), asType(freeTars));
  g_poolShape = testkit::ShapeBuilder(125, 4, 4).attachment().build();
  QVGL::AddSymbol("shape_pool", g_poolShape.data());
  QVGL::AddSymbol("&QVGL::RenderMethodConstants::gScreenInfo", QVGL::RenderMethodConstants::gScreenInfo);
}

// --- Seeds ---------------------------------------------------------------------------------------------

void writeSeed(const std::string& path, uint16_t split, const std::vector<uint8_t>& image) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  const uint8_t prefix[2] = {static_cast<uint8_t>(split), static_cast<uint8_t>(split >> 8)};
  std::fwrite(prefix, 1, 2, f);
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
}

void writeSeeds(const std::string& folder) {
  using W = testkit::Elf32Writer;
  {  // words naming the image, the pool and a typed object
    W w;
    std::vector<uint8_t> d(32, 0);
    testkit::putLe32(d, 4, 8);
    const int data = w.Section(".data", d);
    const int table = w.Symbol("table", data, 0);
    w.Relocation(data, 4, W::kR32, table);
    w.Relocation(data, 8, W::kR32, w.Symbol("&QVGL::RenderMethodConstants::gScreenInfo"));
    w.Relocation(data, 12, W::kR32, w.Symbol(W::Typed("Model", "pitch"), data, 16));
    w.Symbol(W::Typed("RenderMethod", "Gouraud"), data, 20);
    const std::vector<uint8_t> image = w.Build();
    writeSeed(folder + "/words", 0, image);
    writeSeed(folder + "/words_split", static_cast<uint16_t>(w.SectionOffset(data) + 6), image);
  }
  {  // run-time objects from statement texts
    W w;
    const int data = w.Section(".data", std::vector<uint8_t>(16, 0));
    w.Relocation(data, 0, W::kR32,
                 w.Symbol(W::Typed("QVGL::GeoPrimState", "RUNTIME_ALLOC::UID=1;SetCullEnable=true;"
                                                         "PCEXTOBJ_SetAlphaBlend=QVGL::PCBF_ONE,QVGL::PCBF_ZERO,"
                                                         "QVGL::PCBO_ADD")));
    const int tars = w.Symbol(W::Typed("QVGL::TAR", "RUNTIME_ALLOC::UID=1;SHAPENAME=pool,3;SetFilterMode=QVGL::FM_POINT"));
    w.Relocation(data, 4, W::kR32, tars);
    w.Relocation(data, 8, W::kR32, tars);
    writeSeed(folder + "/runtime", 0, w.Build());
  }
  {  // TAR images with a shape of the object and one of the pool
    W w;
    std::vector<uint8_t> d(96, 0);
    std::memcpy(d.data() + 4, "mine", 4);
    testkit::putLe32(d, 28, 1);
    std::memcpy(d.data() + 48 + 4, "pool", 4);
    testkit::putLe32(d, 48 + 28, 2);
    const int data = w.Section(".data", d);
    const int shapes = w.Section(".shapes", testkit::ShapeBuilder(120, 4, 4).attachment().build());
    w.Symbol(W::Typed("QVGL::TAR", "own"), data, 0);
    w.Symbol(W::Typed("QVGL::TAR", "pooled"), data, 48);
    w.Symbol(W::Typed("SHAPE", "shape_mine"), shapes, 0);
    const std::vector<uint8_t> image = w.Alignment(16).Build();
    writeSeed(folder + "/tars", 0, image);
    writeSeed(folder + "/tars_split", static_cast<uint16_t>(w.SectionOffset(shapes) + 20), image);
  }
  {  // the 16- and 26-bit forms, section symbols and two relocation sections
    W w;
    const int text = w.Section(".text", std::vector<uint8_t>(24, 0));
    const int data = w.Section(".data", std::vector<uint8_t>(16, 0));
    const int section = w.Symbol("", data, 0, W::kSectionSymbol);
    const int code = w.Symbol("entry", text, 4, W::kFunction);
    w.Word(text, 8, 0x0C000002);
    w.Relocation(text, 0, W::kRHi16, section);
    w.Relocation(text, 4, W::kRLo16, section);
    w.Relocation(text, 8, W::kR26, code);
    w.Relocation(text, 12, W::kRNone, code);
    w.Relocation(data, 0, W::kR32, code);
    w.Symbol("limit", data, 12, W::kObject, 1);
    writeSeed(folder + "/forms", 0xFFFF, w.Build());
  }
}

// --- One input -----------------------------------------------------------------------------------------

uint8_t* block(const uint8_t* data, size_t n) {
  auto* p = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (n) std::memcpy(p, data, n);
  return p;
}

int moduleCount() {
  int n = 0;
  for (DynamicModule* m = g_moduleList; m; m = m->Next()) ++n;
  return n;
}

// Every word the image holds, read through the loader as far as it says may be read.
void readTargets(const DynamicLoader& loader, uint32_t size) {
  volatile uint8_t sink = 0;
  for (uint32_t at = 0; at + 4 <= size; at += 4) {
    uint32_t word;
    if (!loader.CopyOut(at, &word, 4)) std::abort();
    size_t available = 0;
    const auto* p = static_cast<const uint8_t*>(loader.Target(word, &available));
    if (!p || available == SIZE_MAX) continue;
    for (size_t k = 0; k < available && k < 64; ++k) sink = sink + p[k];
  }
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  if (const char* seeds = std::getenv("ZEVO_WRITE_SEEDS")) {
    static bool written = (writeSeeds(seeds), true);
    (void)written;
  }
  if (size < 2 || size > (1u << 20)) return 0;
  const uint32_t n = static_cast<uint32_t>(size - 2);
  const uint8_t* image = data + 2;
  const uint32_t split = (data[0] | data[1] << 8) % (n + 1);
  const uint32_t poolCount = g_symbolPool.Count();

  uint8_t* whole = block(image, n);
  DynamicLoader loader;
  const bool loaded = loader.Load(whole, n, nullptr);
  std::vector<uint8_t> relocated;
  if (loaded) {
    if (moduleCount() != 1 || !loader.IsResolved()) std::abort();
    relocated.resize(n);
    if (!loader.CopyOut(0, relocated.data(), n)) std::abort();
    readTargets(loader, n);
    uint32_t cursor = 0, found = 0;
    SymbolInfo info;
    while (loader.FindSymbolOfType("QVGL::TAR", &cursor, &info)) ++found;
    if (found > loader.GetSymbolCount()) std::abort();
    for (uint32_t i = 0; i < loader.GetSymbolCount(); ++i) {
      const SymbolInfo s = loader.GetSymbolInfo(i);
      void* address = nullptr;
      if (!s.name || !s.type) std::abort();
      loader.GetAddr(s.type, s.name, &address);
    }
    loader.Unload();
  } else if (loader.GetError()[0] == 0) {
    std::abort();  // a failure names its reason
  }
  if (g_moduleList || g_alive != 0 || g_symbolPool.Count() != poolCount) std::abort();
  std::free(whole);

  uint8_t* first = block(image, split);
  uint8_t* second = block(image + split, n - split);
  DynamicLoader pieces;
  const bool loadedSplit = pieces.LoadSplit(first, split, second, n - split, false, nullptr);
  if (loadedSplit != loaded) std::abort();
  if (loadedSplit) {
    std::vector<uint8_t> again(n);
    if (!pieces.CopyOut(0, again.data(), n) || again != relocated) std::abort();
    readTargets(pieces, n);
    pieces.Unload();
  }
  if (g_moduleList || g_alive != 0 || g_symbolPool.Count() != poolCount) std::abort();
  std::free(first);
  std::free(second);
  return 0;
}
