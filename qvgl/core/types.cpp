/*
 * Turns text declarations of data layouts into type descriptors, and measures and walks bytes by
 * them. A lexer with one character of lookahead feeds the parser, which builds a type from types
 * declared earlier and puts it on the linker's list once its closing brace is read. Fixed sizes
 * are multiplied out; other structures are measured member by member, with counts read from the
 * instance. Sizing, counting, path lookup and visiting call one another with the same bounds and
 * budget, so one failure ends the walk. The built-in types must be registered before a structure
 * names them.
 */
#include "qvgl/core/types.h"
#include "qvgl/core/variables.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qvgl/core/linker.h"

namespace QvglCore {

namespace {

// Init compares a new type's name with these entries; a match makes it a built-in kind with this
// size in bytes, and a name that matches none becomes a structure.
struct KindName {
  const char* name;
  int32_t kind;
  int32_t size;
};

constexpr KindName kKinds[] = {
    {"String", kKindString, 4}, {"AssetName", kKindAssetName, 4}, {"ptr", kKindPtr, 4},
    {"pad", kKindPad, 1},       {"i8", kKindI8, 1},               {"i16", kKindI16, 2},
    {"i32", kKindI32, 4},       {"i64", kKindI64, 8},             {"i128", kKindI128, 16},
    {"f32", kKindF32, 4},       {"f64", kKindF64, 8},
};

// With no lower bound set every read is allowed. Otherwise p is compared with hi first, so that
// the difference is not negative when it is cast to an unsigned size.
bool Readable(const uint8_t* p, size_t n, const WalkBounds& b) {
  if (b.lo == nullptr) return true;
  return p >= b.lo && p <= b.hi && static_cast<size_t>(b.hi - p) >= n;
}

// The counter belongs to the caller and is shared by the whole recursion, so nested structures
// draw on the same budget. No counter means no limit.
bool Spend(const WalkBounds& b) {
  if (b.budget == nullptr) return true;
  if (*b.budget <= 0) return false;
  --*b.budget;
  return true;
}

// Member counts of one instance, worked out before any of its bytes is touched.
class Counts {
 public:
  // Up to 16 counts live inside the object and larger structures take heap memory, so ok() has to
  // be checked before the first index. Copying is deleted because m_data may point into the object
  // itself.
  explicit Counts(int32_t n) : m_data(n <= 16 ? m_local : static_cast<int64_t*>(std::malloc(sizeof(int64_t) * n))) {}
  ~Counts() {
    if (m_data != m_local) std::free(m_data);
  }
  Counts(const Counts&) = delete;
  Counts& operator=(const Counts&) = delete;
  bool ok() const { return m_data != nullptr; }
  int64_t& operator[](int32_t i) { return m_data[i]; }

 private:
  int64_t m_local[16];
  int64_t* m_data;
};

}  // namespace

void TypeDescriptor::Init(Linker* owner, const String& typeName, int32_t align) {
  linker = owner;
  name.Assign(typeName);
  alignment = align;
  kind = kKindStruct;
  size = 0;
  plain = 1;
  for (const KindName& k : kKinds)
    if (typeName.Equals(k.name)) {
      kind = k.kind;
      size = k.size;
      // These three kinds hold offsets or handles instead of bare values, so a pass that skips
      // plain types still has to reach them. AddMember carries the flag up into the structures
      // that contain them.
      plain = (k.kind == kKindString || k.kind == kKindAssetName || k.kind == kKindPtr) ? 0 : 1;
    }
  init = nullptr;
  cleanup = nullptr;
  noCallbacks = 1;
  members.Clear();
}

// Returns 1 on success, 0 for a negative count or a structure that grows too large, and a negative
// code otherwise. The size is worked out again after each member, so a type under construction
// already has the size of its members so far.
int32_t TypeDescriptor::AddMember(const char* typeName, const char* memberName, int32_t count) {
  if (kind != kKindStruct) return kTypeNotStruct;
  if (count < 0) return 0;
  // A type is not on the linker's list until it is fully parsed, so its own name has to be
  // recognised here.
  TypeDescriptor* t = name.Equals(typeName) ? this : linker->FindType(typeName);
  if (t == nullptr) return kTypeUnknown;
  // The structure starts where its first member starts, so it may not promise less alignment than
  // that member needs. With the default of 4, a structure that begins with an i64 (alignment 8)
  // has to state 8.
  if (members.Count() == 0 && alignment < t->alignment) return kTypeBadFirstAlignment;
  if (!t->plain) plain = 0;
  MemberDescriptor m;
  m.type = t;
  m.count = count;
  m.name.Set(memberName, false);
  if (!members.PushBack(m)) return kEboNoMemory;
  int32_t s = StaticSize();
  if (s < 0) {  // more bytes than any image can hold
    members.Erase(members.Count() - 1);
    return 0;
  }
  size = s;
  return 1;
}

// The path is stored as text and not checked here; it is looked up in the data each time an
// instance is measured. The size becomes 0, which sends SizeOfChecked down its member by member
// branch.
int32_t TypeDescriptor::AddMemberExpr(const char* typeName, const char* memberName, const char* countExpr) {
  if (kind != kKindStruct) return kTypeNotStruct;
  TypeDescriptor* t = name.Equals(typeName) ? this : linker->FindType(typeName);
  if (t == nullptr) return kTypeUnknown;
  if (members.Count() == 0 && alignment < t->alignment) return kTypeBadFirstAlignment;
  if (!t->plain) plain = 0;
  MemberDescriptor m;
  m.type = t;
  m.count = 0;
  m.countExpr.Set(countExpr, false);
  m.name.Set(memberName, false);
  if (!members.PushBack(m)) return kEboNoMemory;
  size = StaticSize();
  return 1;
}

void TypeDescriptor::Clear() {
  name.Release();
  members.Clear();
}

// One member with a count path, or of a type without a fixed size, makes the whole structure
// measured per instance. The sum is kept in 64 bits and compared with the limit after each member,
// so it cannot wrap before -1 is returned.
int32_t TypeDescriptor::StaticSize() const {
  if (kind != kKindStruct) return size;
  int64_t total = 0;
  for (int32_t i = 0; i < members.Count(); ++i) {
    const MemberDescriptor& m = members.At(i);
    if (!m.countExpr.IsNull() || m.type->size == 0) return 0;
    total += static_cast<int64_t>(m.type->size) * m.count;
    if (total > static_cast<int64_t>(kEboMaxSize)) return -1;
  }
  return static_cast<int32_t>(total);
}

// A structure { i32 n; i16 v[n]; } has size 0 and is measured from its data: with n = 3 the first
// member takes 4 bytes and the second 3 * 2, so the result is 10. Later instances start where the
// previous one ended.
int64_t TypeDescriptor::SizeOfChecked(const uint8_t* instance, int64_t count, const WalkBounds& b, int depth) const {
  if (depth > kMaxTypeDepth || count < 0) return -1;
  if (size != 0) {
    int64_t total = count * size;
    if (b.lo != nullptr && total > b.hi - instance) return -1;  // the instances run out of their place
    return total;
  }
  const uint8_t* p = instance;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* start = p;
    for (int32_t k = 0; k < members.Count(); ++k) {
      if (!Spend(b)) return -1;
      // Count paths start at the beginning of the instance, not at the current member, so start is
      // passed and not p.
      int64_t c = MemberCountChecked(k, start, b, depth);
      if (c < 0) return -1;
      int64_t s = members.At(k).type->SizeOfChecked(p, c, b, depth + 1);
      if (s < 0) return -1;
      if (b.lo != nullptr && s > b.hi - p) return -1;  // the instance runs out of its place
      if (b.lo == nullptr && s > static_cast<int64_t>(kEboMaxSize)) return -1;
      p += s;
    }
    // A structure without members spends nothing in the loop above, so it pays one unit per
    // instance here; otherwise a huge count could spin without using up the budget.
    if (members.Count() == 0 && !Spend(b)) return -1;
  }
  return p - instance;
}

int64_t TypeDescriptor::MemberCountChecked(int32_t member, const uint8_t* instance, const WalkBounds& b,
                                           int depth) const {
  const MemberDescriptor& m = members.At(member);
  if (m.countExpr.IsNull()) return m.count;
  const char* path = m.countExpr.Chars();
  return EvaluatePathChecked(path, std::strlen(path), instance, b, depth + 1);
}

// Finds the member named by the first path segment and, on the way, adds up the real sizes of the
// members before it, since those can vary per instance. A name that is not found, or a member that
// is not i8, i16, i32 or a structure, gives 0. For an array member the first element is used.
int64_t TypeDescriptor::EvaluatePathChecked(const char* path, size_t len, const uint8_t* instance,
                                            const WalkBounds& b, int depth) const {
  if (depth > kMaxTypeDepth) return -1;
  size_t first = 0;
  while (first < len && path[first] != '.') ++first;
  const uint8_t* p = instance;
  for (int32_t k = 0; k < members.Count(); ++k) {
    if (!Spend(b)) return -1;
    const MemberDescriptor& m = members.At(k);
    const char* mn = m.name.Chars();
    if (mn != nullptr && std::strlen(mn) == first && std::memcmp(mn, path, first) == 0) {
      const TypeDescriptor* t = m.type;
      if (t->kind == kKindStruct) {
        // Steps over the dot: for "hdr.count" first is 3, so the nested call gets "count" with
        // length 5. A path that ends at a structure passes on length 0.
        size_t rest = first < len ? first + 1 : len;
        return t->EvaluatePathChecked(path + rest, len - rest, p, b, depth + 1);
      }
      if (t->kind == kKindI32) {
        if (!Readable(p, 4, b)) return -1;
        uint32_t v;
        std::memcpy(&v, p, 4);
        if (b.swapped) v = __builtin_bswap32(v);
        // Only the 32-bit kind is signed: the bytes FF FF FF FF give -1, which the callers refuse
        // as a count, while an i16 of FF FF gives 65535.
        return static_cast<int32_t>(v);
      }
      if (t->kind == kKindI16) {
        if (!Readable(p, 2, b)) return -1;
        uint16_t v;
        std::memcpy(&v, p, 2);
        if (b.swapped) v = __builtin_bswap16(v);
        return v;
      }
      if (t->kind == kKindI8) {
        if (!Readable(p, 1, b)) return -1;
        return *p;
      }
      return 0;
    }
    int64_t c = MemberCountChecked(k, instance, b, depth);
    if (c < 0) return -1;
    int64_t s = m.type->SizeOfChecked(p, c, b, depth + 1);
    if (s < 0) return -1;
    if (b.lo != nullptr && s > b.hi - p) return -1;
    p += s;
  }
  return 0;
}

int64_t TypeDescriptor::SizeOf(const void* instance, int64_t count) const {
  return SizeOfChecked(static_cast<const uint8_t*>(instance), count, WalkBounds{}, 0);
}

int64_t TypeDescriptor::MemberCount(int32_t member, const void* instance) const {
  if (member < 0 || member >= members.Count()) return 0;
  return MemberCountChecked(member, static_cast<const uint8_t*>(instance), WalkBounds{}, 0);
}

int64_t TypeDescriptor::EvaluatePath(const char* path, const void* instance) const {
  if (path == nullptr) return 0;
  return EvaluatePathChecked(path, std::strlen(path), static_cast<const uint8_t*>(instance), WalkBounds{}, 0);
}

// Instances are visited in address order and each call returns where the next member begins. A
// failure does not undo what the visitor did to earlier elements.
uint8_t* TypeDescriptor::Walk(uint8_t* instance, int64_t count, InstanceVisitor& v, const WalkBounds& b,
                              int depth) const {
  if (depth > kMaxTypeDepth || count < 0) return nullptr;
  // A skipped type still has to be measured, because the caller needs the address after it to go
  // on. Neither Enter nor Leaf is called for it.
  if ((v.skipPlain && plain) || (v.skipNoCallbacks && noCallbacks)) {
    int64_t s = SizeOfChecked(instance, count, b, depth);
    if (s < 0 || (b.lo != nullptr && s > b.hi - instance)) return nullptr;
    return instance + s;
  }
  if (kind != kKindStruct) {
    uint8_t* p = instance;
    for (int64_t i = 0; i < count; ++i, p += size) {
      if (!Readable(p, static_cast<size_t>(size), b) || !Spend(b)) return nullptr;
      if (!v.Enter(this, p) || !v.Leaf(this, p)) return nullptr;
    }
    return p;
  }
  uint8_t* p = instance;
  int32_t n = members.Count();
  Counts counts(n);
  if (!counts.ok()) return nullptr;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* start = p;
    if (!Spend(b) || !v.Enter(this, start)) return nullptr;
    // All counts are read before the first member is walked, since a visitor may change the bytes
    // in place. Once a count of 3 is byte-swapped it would read as 50331648 for the members after
    // it.
    for (int32_t k = 0; k < n; ++k) {
      counts[k] = MemberCountChecked(k, start, b, depth);
      if (counts[k] < 0) return nullptr;
    }
    for (int32_t k = 0; k < n; ++k) {
      p = members.At(k).type->Walk(p, counts[k], v, b, depth + 1);
      if (p == nullptr) return nullptr;
    }
  }
  return p;
}

// Looks at the type's own functions only; SetTypeCallbacks afterwards clears the flag for
// structures that contain such a type.
bool TypeDescriptor::UpdateNoCallbacks() {
  noCallbacks = (init == nullptr && cleanup == nullptr) ? 1 : 0;
  return noCallbacks != 0;
}

// ---- Lexer ----

int32_t TypeLexer::ClassOf(int c) {
  if (c <= 0 || c == 8 || c >= 128) return kTokEnd;
  if (c < 33 || c == 127) return 47;
  if (c >= '0' && c <= '9') return kTokInt;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return kTokIdent;
  if (c == '`' || c == '~') return 27;
  if (c == '{') return 28;
  if (c == '|') return 29;
  if (c == '}') return 30;
  // The punctuation from '!' to '_', digits and letters left out, one class each in order.
  int32_t cls = 0;
  for (int ch = 33; ch < c; ++ch)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'))) ++cls;
  return cls;
}

void TypeLexer::Init(const char* text, size_t length, bool combineOperators, bool semicolonComments) {
  m_src = text;
  m_length = text ? length : 0;
  m_pos = 0;
  m_combine = combineOperators;
  m_semicolonComments = semicolonComments;
  m_line = 1;
  m_token = kTokEnd;
  m_text[0] = 0;
  m_textLen = 0;
  m_class = kTokEnd;
  m_prevClass = kTokEnd;
  Read();
}

// Moves the one-character lookahead on. Init calls it once, so Next always starts with a character
// already loaded, and the line number includes a newline that is only looked at.
void TypeLexer::Read() {
  m_prevClass = m_class;
  if (m_pos < m_length) {
    m_char = static_cast<unsigned char>(m_src[m_pos++]);
    if (m_char == '\n') ++m_line;
  } else {
    m_char = 0;
  }
  m_class = ClassOf(m_char);
  if (m_class == kTokEnd) m_pos = m_length;  // nothing is read past the end of the text
}

// Token text is cut at 255 characters and stays terminated; the rest of a longer token is consumed
// but dropped.
void TypeLexer::Append(int c) {
  if (m_textLen < sizeof m_text - 1) m_text[m_textLen++] = static_cast<char>(c);
  m_text[m_textLen] = 0;
}

int32_t TypeLexer::Next() {
  for (;;) {
    m_textLen = 0;
    m_text[0] = 0;
    while (m_class == 47) Read();
    if (m_class == kTokEnd) return m_token = kTokEnd;
    int first = m_char;
    Append(first);
    Read();

    if (first == '/' && m_char == '/') {
      while (m_class != kTokEnd && m_char != '\n') Read();
      continue;
    }
    if (first == '/' && m_char == '*') {
      // The '*' just read may close the comment itself: "/*/" is a whole comment.
      for (;;) {
        if (m_class == kTokEnd) break;
        int c = m_char;
        Read();
        if (c == '*' && m_char == '/') {
          Read();
          break;
        }
      }
      continue;
    }
    if (first == ';' && m_semicolonComments) {
      while (m_class != kTokEnd && m_char != '\n') Read();
      continue;
    }

    // Pairs are tried before numbers and single characters, so "-=" is one token and not a minus
    // sign followed by something else.
    if (m_combine) {
      static const struct {
        char a, b;
        int32_t code;
      } kOps[] = {{'=', '=', kTokEq}, {'!', '=', kTokNe}, {'<', '=', kTokLe}, {'>', '=', kTokGe},
                  {'+', '=', kTokAddAssign}, {'-', '=', kTokSubAssign}, {'*', '=', kTokMulAssign},
                  {'/', '=', kTokDivAssign}, {'+', '+', kTokInc}, {'-', '-', kTokDec}, {'<', '<', kTokShl},
                  {'>', '>', kTokShr}, {'&', '&', kTokAnd}, {'|', '|', kTokOr}};
      for (const auto& op : kOps)
        if (first == op.a && m_char == op.b) {
          Append(m_char);
          Read();
          return m_token = op.code;
        }
    }

    bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    bool digit = first >= '0' && first <= '9';
    // An underscore starts a name only when a letter, digit or second underscore follows; alone it
    // is punctuation. Colons are accepted after the start, so a qualified name such as A::B is one
    // token.
    bool identStart = letter || (first == '_' && (m_class == kTokIdent || m_class == kTokInt || m_char == '_'));
    // A minus directly before a digit belongs to the number, even after a name: "a-5" gives the
    // name a and the integer -5.
    bool numberStart = digit || (first == '-' && m_class == kTokInt);
    if (identStart) {
      while (m_class == kTokIdent || m_class == kTokInt || m_char == '_' || m_char == ':') {
        Append(m_char);
        Read();
      }
      return m_token = kTokIdent;
    }
    if (numberStart) {
      while (m_class == kTokInt) {
        Append(m_char);
        Read();
      }
      if (m_char != '.') return m_token = kTokInt;
      Append(m_char);
      Read();
      while (m_class == kTokInt) {
        Append(m_char);
        Read();
      }
      if (m_char == 'e' || m_char == 'E') {
        Append(m_char);
        Read();
        if (m_char == '+' || m_char == '-') {
          Append(m_char);
          Read();
        }
        while (m_class == kTokInt) {
          Append(m_char);
          Read();
        }
      }
      // The suffix is consumed but not stored, so "1.5e-3f" leaves the text "1.5e-3" for strtod.
      if (m_char == 'f' || m_char == 'F') Read();
      return m_token = kTokReal;
    }
    if (first == '"') {
      // Drops the opening quote appended above. A string without a closing quote ends with the
      // text and is still returned as a string.
      m_textLen = 0;
      m_text[0] = 0;
      while (m_class != kTokEnd && m_char != '"') {
        int c = m_char;
        Read();
        if (c == '\\' && m_class != kTokEnd) {
          int e = m_char;
          Read();
          switch (e) {
            case 'n': case '\n': c = '\n'; break;
            case 'a': c = '\a'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'v': c = '\v'; break;
            default: c = e; break;
          }
        }
        Append(c);
      }
      if (m_char == '"') Read();
      return m_token = kTokString;
    }
    return m_token = ClassOf(first);
  }
}

// strtoll saturates on very long digit runs, so the clamp to 32 bits holds for them too:
// 99999999999 gives 2147483647.
int32_t TypeLexer::TokenInt() const {
  if (m_token != kTokInt) return 0;
  long long v = std::strtoll(m_text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double TypeLexer::TokenReal() const { return m_token == kTokReal ? std::strtod(m_text, nullptr) : 0.0; }

// ---- Linker: types ----

TypeDescriptor* Linker::FindType(const String& name) const {
  for (TypeDescriptor* t = m_types; t != nullptr; t = t->next)
    if (t->name == name) return t;
  return nullptr;
}

TypeDescriptor* Linker::FindType(const char* name) const {
  if (name == nullptr) return nullptr;
  // Only an interned text can be a type's name.
  String s = String::Existing(name);
  return s.IsNull() ? nullptr : FindType(s);
}

namespace {

void DestroyType(TypeDescriptor* t) {
  t->~TypeDescriptor();
  Free(t, sizeof(TypeDescriptor));
}

// A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, 12 & 11 is 8 and
// is refused.
bool ValidAlignment(int32_t a) { return a > 0 && a <= 4096 && (a & (a - 1)) == 0; }

}  // namespace

// Returns 1 at the end of the text, 0 on a syntax error, or the code from adding a member. Types
// completed before the error stay on the list.
int32_t Linker::ParseTypes(const char* text, size_t length) {
  TypeLexer lex;
  lex.Init(text, length, true, false);
  for (;;) {
    int32_t tok = lex.Next();
    if (tok == kTokEnd) return 1;
    if (tok != kTokIdent) return 0;
    String name(lex.TokenText());
    int32_t align = 4;
    tok = lex.Next();
    if (tok == kTokComma) {
      if (lex.Next() != kTokInt) return 0;
      align = lex.TokenInt();
      if (!ValidAlignment(align)) return 0;
      tok = lex.Next();
    }
    if (tok != kTokLBrace) return 0;
    // The first declaration of a name stays in force and a later one is skipped up to its closing
    // brace unread, so parsing the same text twice adds nothing.
    if (FindType(name) != nullptr) {
      do tok = lex.Next();
      while (tok != kTokRBrace && tok != kTokEnd);
      continue;
    }
    void* mem = Alloc(sizeof(TypeDescriptor), 16, "QvglCore::TypeDescriptor", false);
    if (mem == nullptr) return 0;
    TypeDescriptor* t = new (mem) TypeDescriptor;
    t->Init(this, name, align);
    for (;;) {
      tok = lex.Next();
      if (tok == kTokRBrace) break;
      int32_t result = 0;
      if (tok == kTokIdent) {
        // The lexer reuses its text buffer for each token, so the name must be copied before the
        // next call. Both buffers hold 256 bytes, which keeps the fixed-size copy in range.
        char typeName[256];
        std::memcpy(typeName, lex.TokenText(), sizeof typeName);
        tok = lex.Next();
        bool pointer = false;
        while (tok == kTokStar) {
          pointer = true;
          tok = lex.Next();
        }
        if (tok == kTokIdent) {
          char memberName[256];
          std::memcpy(memberName, lex.TokenText(), sizeof memberName);
          tok = lex.Next();
          int32_t count = 1;
          char expr[256];
          size_t exprLen = 0;
          expr[0] = 0;
          bool ok = true;
          if (tok == kTokLBracket) {
            tok = lex.Next();
            if (tok == kTokInt) {
              count = lex.TokenInt();
              tok = lex.Next();
            } else {
              while (tok == kTokIdent || tok == kTokDot) {
                size_t n = std::strlen(lex.TokenText());
                if (exprLen + n >= sizeof expr) n = sizeof expr - 1 - exprLen;
                std::memcpy(expr + exprLen, lex.TokenText(), n);
                exprLen += n;
                expr[exprLen] = 0;
                tok = lex.Next();
              }
              if (exprLen == 0) ok = false;
            }
            if (tok != kTokRBracket) ok = false;
            else tok = lex.Next();
          }
          if (ok && tok == kTokSemicolon) {
            // Any number of stars gives one ptr field, and the name before them is not looked up,
            // so a pointer may name a type that is not declared.
            const char* mt = pointer ? "ptr" : typeName;
            result = exprLen ? t->AddMemberExpr(mt, memberName, expr) : t->AddMember(mt, memberName, count);
            if (result == 1) continue;
          }
        }
      }
      // Reached by each kind of member failure. The type is not on the list yet, so no other type
      // can refer to it.
      DestroyType(t);
      return result;
    }
    t->next = m_types;
    t->prev = nullptr;
    if (m_types != nullptr) m_types->prev = t;
    m_types = t;
  }
}

int32_t Linker::ParseTypesText(const char* text) { return ParseTypes(text, text ? std::strlen(text) : 0); }

int32_t Linker::SetTypeCallbacks(const char* typeName, TypeFn init, TypeFn cleanup) {
  TypeDescriptor* t = FindType(typeName);
  if (t == nullptr) return kTypeUnknown;
  t->init = init;
  t->cleanup = cleanup;
  // A structure needs its pass when any member type, however deep, has a function.
  for (TypeDescriptor* x = m_types; x != nullptr; x = x->next) x->UpdateNoCallbacks();
  // Repeats until a pass changes nothing, because new types go to the front of the list. If A
  // holds B and B holds the type with the function, the first pass visits A too early and clears
  // only B, the second clears A and the third ends the loop.
  for (bool changed = true; changed;) {
    changed = false;
    for (TypeDescriptor* x = m_types; x != nullptr; x = x->next) {
      if (!x->noCallbacks) continue;
      for (int32_t i = 0; i < x->members.Count(); ++i)
        if (!x->members.At(i).type->noCallbacks) {
          x->noCallbacks = 0;
          changed = true;
          break;
        }
    }
  }
  return 1;
}

// The last text has to come after the others, since its members are looked up among the types
// already declared, and its functions can be attached only once it exists.
int32_t Linker::RegisterBuiltins() {
  static const char* const kBuiltins[] = {
      "String,    4 {}", "AssetName, 4 {}", "ptr,       4 {}", "pad,       1 {}",
      "i8,        1 {}", "i16,       2 {}", "i32,       4 {}", "i64,       8 {}",
      "i128,     16 {}", "f32,       4 {}", "f64,       4 {}",
      "ExternalVariable { String mType; String mName; AssetName mAssetName; i32 mData; i32 mVariable; }",
  };
  for (const char* text : kBuiltins) ParseTypesText(text);
  AttachExternalVariableType(this);
  return 1;
}

void Linker::DestroyTypes() {
  while (m_types != nullptr) {
    TypeDescriptor* next = m_types->next;
    DestroyType(m_types);
    m_types = next;
  }
}

}  // namespace QvglCore
