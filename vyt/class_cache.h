// Native method objects of the built-in classes (Array, Date, Color, Sound, XML, TextFormat): each is
// made on the first read of its member, pinned for the collector and kept until the runtime shuts down.
#pragma once

#include <cstring>

#include "vyt/value.h"

namespace VytClassCache {

// One cached method slot per member code of a class.
template <int N>
struct Slots {
  VytNativeFunction* at[N] = {};
  // The method object for the code (made on first use); none when the host gives no memory.
  VytValue* Get(int code, VytNativeFn fn) {
    if (code < 0 || code >= N || !fn) return nullptr;
    if (!at[code]) {
      VytNativeFunction* f = VytExtObject::CreateNewVytFunction(fn);
      if (!f) return nullptr;
      f->AddRef();
      f->setGCRoot(1);
      at[code] = f;
    }
    return at[code];
  }
  void Release() {
    for (auto*& f : at) {
      if (!f) continue;
      VytNativeFunction* gone = f;
      f = nullptr;
      gone->setGCRoot(0);
      gone->Release();
    }
  }
  void Mark() {
    for (auto* f : at) VytMarkValue(f);
  }
};

// A member name table entry; codes start at 1.
struct Name {
  const char* text;
  int code;
};
// Exact (case-sensitive) match of a name within the table's length bounds; 0 when absent.
inline int Find(const Name* table, int n, const char* name, int minLen, int maxLen) {
  size_t len = std::strlen(name);
  if (len < static_cast<size_t>(minLen) || len > static_cast<size_t>(maxLen)) return 0;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(table[i].text, name) == 0) return table[i].code;
  return 0;
}

// Every class's cache, released by VytShutdown and marked with the built-in objects.
void Release();
void Mark();

}  // namespace VytClassCache
