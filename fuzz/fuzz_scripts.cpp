// Arbitrary bytes as the cut-scene script file ("script.bin"): the library either refuses the file whole
// or indexes scripts that each expand inside the descriptor and evaluate to at most 64 leaves, reading
// nothing outside the file.
// fuzz-deps: presentation_cutscene
// fuzz-flags: -fno-rtti
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "presentation/cutscene/nis.h"
#include "presentation/cutscene/script_trees.h"

namespace {

// A generator that walks through every small number, so that each choice takes a different child.
struct Churning : NeutralCutsceneHost {
  uint32_t n = 0;
  int32_t Random() override { return static_cast<int32_t>((n++ * 2654435761u) >> 8); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  static Churning host;
  NIS_setHost(&host);
  const bool checked = ScriptLibrary_check(bytes.empty() ? nullptr : bytes.data(), bytes.size(), nullptr, 0);
  NIS_create(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  NIS_matchStart();
  if (!checked && ScriptLibrary_getCount() != 0) std::abort();
  for (int32_t i = 0; i < ScriptLibrary_getCount(); ++i) {
    ScriptEntry* e = ScriptLibrary_getEntry(i);
    (void)ScriptEntry_getName(e);
    ScriptDescriptor* d = ScriptEntry_expand(e);
    if (d == nullptr) std::abort();
    for (int32_t round = 0; round < 3; ++round) {
      ScriptDescriptor_evaluate(d, ScriptContext{e->situation, e->variant, round == 1, nullptr, nullptr});
      if (d->leafCount > SCRIPT_MAX_LEAVES) std::abort();
      for (int32_t k = 0; k < d->leafCount; ++k) (void)ScriptNode_shotText(d->leaves[k]);
    }
  }
  NIS_destroy();
  return 0;
}
