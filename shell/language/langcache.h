// The language string cache: the texts a match needs, copied while the whole language file is in
// memory into a fixed table of 418 ids whose strings live in a private 32 KB heap. In a match the text
// language asks it first, so the language database (then read through small pages) is rarely touched.
#pragma once

#include <cstdint>

#include "foundation/system/string.h"

namespace DB {

class LanguageDb {
 public:
  static constexpr int32_t kEntries = 418;
  static constexpr int32_t kHeapBytes = 32768;

  // The heap's block and heap; nothing when it exists.
  static void CreateHeap();
  // Every cached id again from the language database (Language::LookupText).
  static void Fill();
  // The cached text of id; a miss answers found false and the empty text, with a message.
  static System::STRING Find(int32_t id, bool* found);
  // Every string empty (the ids stay), the heap destroyed.
  static void Clear();

  static int32_t IdAt(int32_t index);
  static int32_t HeapId();
  // Whether an entry's text lives in its inline bytes (tests).
  static bool IsInline(int32_t id);
};

}  // namespace DB
