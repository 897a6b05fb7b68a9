// Models from outside (typed "Model" symbols of loaded objects): the twin reads its record, its
// render-method table, patch list, child lists, groups and morph tables only inside the image, and
// drawing, morphing and group look-ups stay inside it. The input is the data of one section holding two
// model records (at 0 and 256) and a bitmap choosing which of its words are relocated: a marked word
// of 0xFFFFFFFF names the render method "&m" (a live one), any other marked word is an offset into the
// section.
// Input: 64 bytes of bitmap (512 words), then up to 2,048 bytes of section data.
// fuzz-deps: qvgl_render testkit_base
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/model.h"
#include "qvgl/render/symbols.h"
#include "qvgl/render/tar.h"
#include "seed_writer.h"
#include "testkit/elf32_writer.h"

namespace {

void quiet(const char*, va_list) {}

template <typename F>
TypeFunction asType(F f) {
  return reinterpret_cast<TypeFunction>(f);
}
void* makeModel(void* image, DynamicLoader* loader, const char* name) { return Model::ConstructLoaded(image, loader, name); }
void endModel(void* object) { Model::DestroyLoaded(object); }

float g_constant[16];

void* named(const char* name, bool* found) {
  *found = true;
  if (std::strcmp(name, "&m") == 0) return &g_gouraudRenderMethod;
  if (std::strcmp(name, "&t") == 0) return &g_textureRenderMethod;
  if (std::strcmp(name, "&c") == 0) return g_constant;
  *found = false;
  return nullptr;
}

void* makeTars(const char* text, DynamicLoader* loader, uint32_t* count, bool* release, const char*) {
  TAR* tars = TAR::CreateFromText(text, loader, count, release);
  *release = true;
  return tars;
}
void endTars(void* object, uint32_t count) { TAR::DestroyArray(static_cast<TAR*>(object), count); }
void* makeState(const char* text, DynamicLoader* loader, uint32_t* extra, bool* release, const char*) {
  GeoPrimState* state = GeoPrimState::CreateFromText(text, loader, extra, release);
  *release = true;
  return state;
}
void endState(void* object, uint32_t) { GeoPrimState::Free(static_cast<GeoPrimState*>(object)); }

// A seed of records named from outside: model "a" of two sets draws through "&t" with its state made
// from a text and a TAR per set, and has a texture group "kit" of the same TARs.
std::string recordsSeed() {
  std::vector<uint8_t> bitmap(64, 0), section(1024, 0);
  auto put = [&](uint32_t at, uint32_t value, bool relocated) {
    std::memcpy(&section[at], &value, 4);
    if (relocated) bitmap[at / 4 / 8] |= static_cast<uint8_t>(1u << (at / 4 % 8));
  };
  put(8, 2, false);
  put(188, 600, true);
  put(200, 1, false);
  put(204, 300, true);
  put(304, 1, false);
  put(308, 0xFFFFFFFEu, true);  // "&t"
  const uint32_t slots[9][2] = {{1, 500},        {1, 520}, {1, 0xFFFFFFFBu}, {2, 0xFFFFFFFCu}, {1, 520},
                                {1, 520},        {1, 520}, {3, 700},         {3, 800}};
  for (uint32_t v = 0; v < 9; ++v) put(312 + 8 * v, slots[v][0], false), put(316 + 8 * v, slots[v][1], true);
  put(500, 3, false), put(504, 3, false), put(508, 1, false);
  for (uint32_t i = 0; i < 4; ++i) put(520 + 20 * i, 0x3F800000u, false);
  put(600, 900, true), put(604, 1, false), put(608, 0xFFFFFFFCu, true);
  section[612] = 1, section[614] = 1;
  for (uint32_t v = 0; v < 3; ++v) put(700 + 24 * v + 12, 0xFFFFFFFFu, false);
  section[802] = 1, section[804] = 2;
  std::memcpy(&section[900], "kit", 4);
  std::string out(bitmap.begin(), bitmap.end());
  out.append(section.begin(), section.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    QVGL::SetReportHook(quiet);
    g_loadTypeRegistry.Register("Model", asType(makeModel), asType(endModel));
    g_runtimeTypeRegistry.Register("QVGL::TAR", asType(makeTars), asType(endTars));
    g_runtimeTypeRegistry.Register("QVGL::GeoPrimState", asType(makeState), asType(endState));
    fuzzseeds::writeIfAsked({{"records_from_outside", recordsSeed()}});
    return true;
  }();
  (void)ready;
  if (size < 64) return 0;
  using W = testkit::Elf32Writer;
  std::vector<uint8_t> section(512 + 224, 0);  // room for both records
  const size_t given = size - 64 > 2048 ? 2048 : size - 64;
  if (given > section.size()) section.resize(given);
  std::memcpy(section.data(), data + 64, given);
  section.resize((section.size() + 3) & ~size_t{3});
  W w;
  const int s = w.Section(".models", section);
  const int start = w.Symbol("start", s, 0);
  const int outside[] = {w.Symbol("&m"), w.Symbol("&t"), w.Symbol("&c"),
                         w.Symbol(W::Typed("QVGL::TAR", "RUNTIME_ALLOC::SHAPENAME=abcd,2")),
                         w.Symbol(W::Typed("QVGL::GeoPrimState", "RUNTIME_ALLOC::SetCullEnable=true"))};
  for (uint32_t i = 0; i < 512 && 4 * i + 4 <= section.size(); ++i) {
    if (!(data[i / 8] >> (i % 8) & 1)) continue;
    uint32_t word;
    std::memcpy(&word, &section[4 * i], 4);
    if (word >= 0xFFFFFFFBu) {
      w.Word(s, 4 * i, 0);
      w.Relocation(s, 4 * i, W::kR32, outside[0xFFFFFFFFu - word]);
    } else {
      w.Relocation(s, 4 * i, W::kR32, start);
    }
  }
  w.Symbol(W::Typed("Model", "a"), s, 0);
  w.Symbol(W::Typed("Model", "b"), s, 256);
  std::vector<uint8_t> built = w.Build();
  // The image in a block of exactly its size, so that a read or write past it is caught.
  auto* image = static_cast<uint8_t*>(std::malloc(built.size()));
  std::memcpy(image, built.data(), built.size());
  DynamicLoader loader;
  if (loader.Load(image, static_cast<uint32_t>(built.size()), named)) {
    const host::gfx::Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (const char* name : {"a", "b"}) {
      void* p = nullptr;
      if (!loader.GetAddr("Model", name, &p) || !p) continue;
      auto* m = static_cast<Model*>(p);
      m->Render(identity);
      m->ApplyMorphs();
      m->RestoreMorphBase();
      m->FindGroup("a");
      m->SetTexture("a", nullptr);
      m->RunMorphCommand("Morph");
      for (uint32_t i = 0; i < m->GetGeoPrimCount(); ++i)
        if (!RenderMethod::IsLive(m->GetGeoPrim(i)->method)) std::abort();
    }
    loader.Unload();
  }
  std::free(image);
  return 0;
}
