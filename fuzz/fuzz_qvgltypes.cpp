// Type-description text from outside: parsing must end with a known result, keep every type it
// completed sound, and measuring any type over a bounded buffer must stay inside it.
// fuzz-deps: qvgl_core platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvgl/core/linker.h"
#include "qvgl/core/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  QvglCore::TypeLexer lex;
  lex.Init(text, size, false, true);
  for (int n = 0; lex.Next() != QvglCore::kTokEnd; ++n)
    if (n > static_cast<int>(size) + 1) std::abort();  // every token consumes input

  QvglCore::Linker linker;
  linker.RegisterBuiltins();
  int32_t r = linker.ParseTypes(text, size);
  if (r != 1 && r != 0 && r != QvglCore::kTypeBadFirstAlignment && r != QvglCore::kTypeNotStruct &&
      r != QvglCore::kTypeUnknown && r != QvglCore::kEboNoMemory)
    std::abort();
  static uint8_t buffer[256];
  for (int i = 0; i < 256; ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  for (const QvglCore::TypeDescriptor* t = linker.FirstType(); t != nullptr; t = t->next) {
    if (t->size < 0 || t->alignment <= 0 || (t->alignment & (t->alignment - 1)) != 0) std::abort();
    int64_t budget = 1 << 16;
    QvglCore::WalkBounds b{buffer, buffer + sizeof buffer, false, &budget};
    int64_t s = t->SizeOfChecked(buffer, 1, b, 0);
    if (s > static_cast<int64_t>(sizeof buffer)) std::abort();
  }
  return 0;
}
