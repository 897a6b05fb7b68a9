// The graphics core's object images: linking and unlinking an image of typed nodes in place (checks,
// string interning, pointer checks, exports), against an image of plain vectors that the common path
// skips; and interning texts that are already present.
// bench-deps: qvgl_core platform_core host_os
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvgl/core/linker.h"
#include "qvgl/core/writer.h"

namespace {

using namespace QvglCore;

struct Image {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ~Image() { std::free(bytes); }
};

Linker& TheLinker() {
  static Linker* l = [] {
    auto* x = new Linker;
    x->RegisterBuiltins();
    x->ParseTypesText("Vec { f32 x; f32 y; f32 z; } Node { String name; AssetName asset; ptr parent; i32 value; }");
    return x;
  }();
  return *l;
}

// count nodes (names shared by groups of 8, each pointing at the previous) or count vectors.
void Build(Image& out, int count, bool nodes) {
  Linker& linker = TheLinker();
  std::vector<uint8_t> arena(static_cast<size_t>(count) * 16 + 64, 0);
  std::vector<String> names;
  for (int i = 0; i < count / 8 + 1; ++i) names.emplace_back(("joint" + std::to_string(i)).c_str());
  EboWriter w(&linker);
  w.SetPointerBase(arena.data());
  int32_t s = w.AddSection(0, 0);
  for (int i = 0; i < count; ++i) {
    uint8_t* p = arena.data() + 16 + 16 * i;
    if (nodes) {
      uint32_t name = names[i / 8].Handle(), parent = i ? static_cast<uint32_t>(16 * i) : 0;
      std::memcpy(p, &name, 4);
      std::memcpy(p + 8, &parent, 4);
      w.AddItem(s, "Node", p);
    } else {
      w.AddItem(s, "Vec", p);
    }
  }
  w.AddExport("root", AssetName(), arena.data() + 16);
  out.size = static_cast<uint32_t>(w.ComputeSize());
  out.bytes = static_cast<uint8_t*>(std::aligned_alloc(128, (out.size + 127) / 128 * 128));
  w.Write(out.bytes, out.size, false);
}

void BM_LinkUnlink(benchmark::State& state) {
  Image img;
  Build(img, static_cast<int>(state.range(0)), state.range(1) != 0);
  Linker& linker = TheLinker();
  for (auto _ : state) {
    if (linker.Link(img.bytes, img.size) != 1) state.SkipWithError("link failed");
    linker.Unlink(img.bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * img.size);
}
BENCHMARK(BM_LinkUnlink)->ArgsProduct({{100, 10000}, {0, 1}})->ArgNames({"items", "nodes"});

void BM_InternExisting(benchmark::State& state) {
  std::vector<String> held;
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    texts.push_back("skeleton/joint_" + std::to_string(i));
    held.emplace_back(texts.back().c_str());
  }
  size_t i = 0;
  for (auto _ : state) {
    String s(texts[i++ % texts.size()].c_str());
    benchmark::DoNotOptimize(s.Chars());
  }
}
BENCHMARK(BM_InternExisting);

}  // namespace
