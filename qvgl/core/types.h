// Type descriptors and the type-description language. Object images carry no code: everything done to
// their data (byte swapping, checking, turning string offsets into interned strings, set-up and
// clean-up calls, writing them back out) is driven by a descriptor of each type, declared in text:
//
//   Name [, alignment] { MemberType [*...] memberName [ [count | path.to.intMember] ] ; ... }
//
// Built-in kinds: String, AssetName, ptr, pad, i8, i16, i32, i64, i128, f32, f64; any other name is a
// structure whose members are packed one after the other. The number after a name is its alignment;
// a structure whose member counts come from its own data has size 0 and is measured per instance.
//
// Fields in object images are 32 bits wide whatever the host: a ptr field holds an offset from its
// image's base (0 for none), a String field a string offset in the file and an intern handle once
// linked (`String::Handle`), an AssetName field an odd id or, for a name, a string offset in the file
// and twice the intern handle once linked.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/alloc.h"
#include "qvgl/core/string.h"

namespace QvglCore {

class Linker;

enum TypeKind : int32_t {
  kKindStruct = 0,
  kKindPtr = 1,
  kKindString = 2,
  kKindAssetName = 3,
  kKindPad = 4,
  kKindI8 = 5,
  kKindI16 = 6,
  kKindI32 = 7,
  kKindI64 = 8,
  kKindI128 = 9,
  kKindF32 = 10,
  kKindF64 = 11,
};

enum : int32_t {
  kTypeBadFirstAlignment = -239,
  kTypeNotStruct = -240,
  kTypeUnknown = -251,
};

using TypeFn = void (*)(void* instance);

class TypeDescriptor;

struct MemberDescriptor {
  TypeDescriptor* type = nullptr;
  int32_t count = 0;   // fixed element count; 0 when countExpr gives it
  String countExpr;    // dotted path of an integer member of the same instance
  String name;
};

// Walks refuse data nested deeper than this (a structure may name itself).
constexpr int kMaxTypeDepth = 16;

// Where a checked walk may read and how: reads outside [lo, hi) fail; counts read from data are
// byte-swapped when swapped is set; each member visited costs one unit of budget, and a walk that
// runs out fails (type texts can describe data whose measuring alone would take very long).
struct WalkBounds {
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
  bool swapped = false;
  int64_t* budget = nullptr;
};

// One pass over instances: Leaf sees each element of a built-in kind, Enter each instance before its
// members. A false return ends the walk as failed.
class InstanceVisitor {
 public:
  bool skipPlain = false;        // plain types need nothing of this pass
  bool skipNoCallbacks = false;  // types without set-up or clean-up functions need nothing
  virtual bool Leaf(const TypeDescriptor* type, uint8_t* p) = 0;
  virtual bool Enter(const TypeDescriptor*, uint8_t*) { return true; }

 protected:
  ~InstanceVisitor() = default;
};

class TypeDescriptor {
 public:
  void Init(Linker* linker, const String& name, int32_t alignment);
  int32_t AddMember(const char* typeName, const char* memberName, int32_t count);
  int32_t AddMemberExpr(const char* typeName, const char* memberName, const char* countExpr);
  void Clear();

  // The fixed size; 0 for a structure measured per instance.
  int32_t StaticSize() const;
  // Bytes taken by count instances at an address of native data; -1 when the data cannot be measured
  // (negative counts, nesting too deep).
  int64_t SizeOf(const void* instance, int64_t count) const;
  int64_t MemberCount(int32_t member, const void* instance) const;
  int64_t EvaluatePath(const char* path, const void* instance) const;

  // The checked forms: -1 on any read outside the bounds, instances that would run past them, a
  // negative count or too deep a nesting.
  int64_t SizeOfChecked(const uint8_t* instance, int64_t count, const WalkBounds& b, int depth) const;
  int64_t MemberCountChecked(int32_t member, const uint8_t* instance, const WalkBounds& b, int depth) const;
  int64_t EvaluatePathChecked(const char* path, size_t len, const uint8_t* instance, const WalkBounds& b,
                              int depth) const;

  // Visits count instances at an address; the address after them, or null when the walk failed.
  uint8_t* Walk(uint8_t* instance, int64_t count, InstanceVisitor& v, const WalkBounds& b, int depth = 0) const;

  bool UpdateNoCallbacks();

  Linker* linker = nullptr;
  int32_t kind = kKindStruct;
  uint8_t plain = 1;
  uint8_t noCallbacks = 1;
  int32_t size = 0;
  int32_t alignment = 4;
  TypeFn init = nullptr;
  TypeFn cleanup = nullptr;
  String name;
  TypeDescriptor* next = nullptr;
  TypeDescriptor* prev = nullptr;
  VectorAlloc<MemberDescriptor> members;
};

// Tokens of the declaration language.
enum : int32_t {
  kTokEq = 31, kTokNe, kTokLe, kTokGe, kTokAddAssign, kTokSubAssign, kTokMulAssign, kTokDivAssign,
  kTokInc, kTokDec, kTokShl, kTokShr, kTokAnd, kTokOr,
  kTokEnd = 46, kTokIdent = 48, kTokInt = 49, kTokReal = 50, kTokString = 51,
};
// Classes of single punctuation characters as token codes.
enum : int32_t { kTokComma = 11, kTokStar = 9, kTokDot = 13, kTokSemicolon = 16, kTokLBracket = 22,
                 kTokRBracket = 24, kTokLBrace = 28, kTokRBrace = 30, kTokSlash = 14 };

class TypeLexer {
 public:
  void Init(const char* text, size_t length, bool combineOperators, bool semicolonComments);
  int32_t Next();
  int32_t Token() const { return m_token; }
  const char* TokenText() const { return m_text; }
  int32_t TokenInt() const;
  double TokenReal() const;
  int32_t Line() const { return m_line; }

  static int32_t ClassOf(int c);

 private:
  void Read();
  void Append(int c);

  const char* m_src = nullptr;
  size_t m_length = 0;
  size_t m_pos = 0;
  bool m_combine = true;
  bool m_semicolonComments = false;
  int32_t m_line = 1;
  int m_char = 0;
  int32_t m_class = kTokEnd;
  int32_t m_prevClass = kTokEnd;
  int32_t m_token = kTokEnd;
  char m_text[256] = {};
  size_t m_textLen = 0;
};

}  // namespace QvglCore
