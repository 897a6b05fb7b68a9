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
#include <vector>

#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/model.h"
#include "qvgl/render/symbols.h"
#include "testkit/elf32_writer.h"

namespace {

void quiet(const char*, va_list) {}

template <typename F>
TypeFunction asType(F f) {
  return reinterpret_cast<TypeFunction>(f);
}
void* makeModel(void* image, DynamicLoader* loader, const char* name) { return Model::ConstructLoaded(image, loader, name); }
void endModel(void* object) { Model::DestroyLoaded(object); }

void* named(const char* name, bool* found) {
  *found = std::strcmp(name, "&m") == 0;
  return *found ? &g_gouraudRenderMethod : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    QVGL::SetReportHook(quiet);
    g_loadTypeRegistry.Register("Model", asType(makeModel), asType(endModel));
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
  const int method = w.Symbol("&m");
  for (uint32_t i = 0; i < 512 && 4 * i + 4 <= section.size(); ++i) {
    if (!(data[i / 8] >> (i % 8) & 1)) continue;
    uint32_t word;
    std::memcpy(&word, &section[4 * i], 4);
    if (word == 0xFFFFFFFFu) {
      w.Word(s, 4 * i, 0);
      w.Relocation(s, 4 * i, W::kR32, method);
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
      m->FindTextureGroup("a");
      m->RunMorphCommand("Morph");
      for (uint32_t i = 0; i < m->GetGeoPrimCount(); ++i)
        if (!RenderMethod::IsLive(m->GetGeoPrim(i)->method)) std::abort();
    }
    loader.Unload();
  }
  std::free(image);
  return 0;
}
