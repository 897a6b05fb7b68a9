/*
 * Implements the script array: a growable block of counted value pointers, the native methods
 * scripts call on it, and its sorting. A member read goes through GetNativeMember, which tries the
 * method names, then element numbers, then ordinary members; methods come from a cache shared by
 * all arrays. The methods read their arguments from the interpreter's stack and work on the block
 * directly or through SetElement and GetElement. Each filled slot owns one count, and slots past
 * the length stay null, which growing and storing rely on. The end of the file keeps an object's
 * interface list in a member and its count in the option word.
 */
#include "vyt/array.h"

#include <cstring>

#include "vyt/class_cache.h"
#include "vyt/interpreter.h"

namespace {

// Indexed by the codes in kNames, which run from 1 to 13; slot 0 stands for no match and stays
// unused.
VytClassCache::Slots<14> g_cache;

VytActionInterpreter& I() { return VytInterpreter(); }
VytValue* arg(int i) { return I().At(i); }
VytValue* undef() { return VytUndefinedValue(); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole decimal integer (leading spaces and a sign allowed), as element names are read.
bool wholeInteger(const char* s, int32_t* out) {
  while (*s == ' ') ++s;
  // A minus sign is applied at the end, so " -12" gives -12. Trailing characters, spaces included,
  // refuse the name.
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  if (!isDigit(*s)) return false;
  int64_t v = 0;
  for (; isDigit(*s); ++s) {
    v = v * 10 + (*s - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the name is;
    // 2147483648 is already refused.
    if (v > 0x7FFFFFFFLL) return false;
  }
  if (*s) return false;
  *out = static_cast<int32_t>(neg ? -v : v);
  return true;
}

// A leading decimal integer, as element names are written: "12abc" is 12, while a name that reads as
// 0 must start with "0" so that ordinary names do not land on element 0.
bool leadingInteger(const char* s, int32_t* out) {
  const char* start = s;
  while (*s == ' ') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  if (!isDigit(*s)) return false;
  int64_t v = 0;
  for (; isDigit(*s); ++s) {
    v = v * 10 + (*s - '0');
    // Large numbers stick at the limit instead of failing, and SetElement then refuses that index.
    if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  }
  // Looks at the very first character, so "0" and "0abc" are element 0 while " 0" and "-0" are not
  // element names.
  if (v == 0 && start[0] != '0') return false;
  *out = static_cast<int32_t>(neg ? -v : v);
  return true;
}

VytArray* self(VytValue* v) { return isArray(v) ? c_array(v) : nullptr; }

VytValue* lengthValue(VytArray* a) { return VytInteger::Create(a->length); }

VytValue* push(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a) return undef();
  for (int i = 0; i < argc; ++i) a->Push(arg(i));
  return lengthValue(a);
}

VytValue* unshift(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a) return undef();
  // If the block cannot grow, nothing is inserted and the old length is returned. Otherwise [A, B]
  // with arguments x, y becomes [x, y, A, B]; the moved pointers keep their counts and only the
  // new ones are counted.
  if (argc > 0 && a->Reserve(a->length + argc)) {
    std::memmove(a->items + argc, a->items, sizeof(VytValue*) * static_cast<size_t>(a->length));
    for (int i = 0; i < argc; ++i) {
      a->items[i] = arg(i);
      VytCountUp(a->items[i]);
    }
    a->length += argc;
  }
  return lengthValue(a);
}

// Takes the slot's reference out of the array: the value lives on until the next drain unless the
// caller keeps it.
VytValue* takeOut(VytValue*& slot) {
  VytValue* v = slot;
  slot = nullptr;
  if (!v) return undef();
  v->Release();
  return v;
}

VytValue* pop(VytValue* t, int) {
  VytArray* a = self(t);
  if (!a || a->length == 0) return undef();
  --a->length;
  return takeOut(a->items[a->length]);
}

VytValue* shift(VytValue* t, int) {
  VytArray* a = self(t);
  if (!a || a->length == 0) return undef();
  VytValue* first = a->items[0];
  std::memmove(a->items, a->items + 1, sizeof(VytValue*) * static_cast<size_t>(a->length - 1));
  --a->length;
  // The first value is parked in the slot the move left over, so takeOut clears that slot: [A, B,
  // C] becomes [B, C, C], then [B, C, A], then [B, C] with a null behind it.
  a->items[a->length] = first;
  return takeOut(a->items[a->length]);
}

VytValue* reverse(VytValue* t, int) {
  VytArray* a = self(t);
  if (!a) return undef();
  for (int32_t i = 0, j = a->length - 1; i < j; ++i, --j) {
    VytValue* x = a->items[i];
    a->items[i] = a->items[j];
    a->items[j] = x;
  }
  return a;
}

VytValue* join(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a) return undef();
  QVStringC sep(",");
  if (argc > 0) ToText(arg(0), sep);
  VytString* s = VytString::Create();
  if (s) s->Text() = a->Join(sep.c_str());
  return s;
}

// Builds a new array and opens array arguments one level only: [1] with [2, [3]] and 4 gives [1,
// 2, [3], 4]. Empty slots are copied as undefined.
VytValue* concat(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a) return undef();
  VytArray* r = VytArray::Create();
  if (!r) return undef();
  for (int32_t i = 0; i < a->length; ++i) r->Push(a->GetElement(i));
  for (int k = 0; k < argc; ++k) {
    VytValue* v = arg(k);
    if (VytArray* b = self(v)) {
      for (int32_t i = 0; i < b->length; ++i) r->Push(b->GetElement(i));
    } else {
      r->Push(v);
    }
  }
  return r;
}

VytValue* slice(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a) return undef();
  // 64 bits keep the negative adjustments from overflowing. With 5 elements, (-3, -1) becomes 2 to
  // 4 and copies elements 2 and 3.
  int64_t s = argc > 0 ? ToInteger(arg(0)) : 0;
  if (s < 0) s += a->length;
  int64_t e = a->length;
  if (argc > 1) {
    e = ToInteger(arg(1));
    if (e < 0)
      e += a->length;
    else if (e > a->length)
      e = a->length;
  }
  // A start still negative after the adjustment, or one past the end position, gives undefined;
  // equal positions give an empty array.
  if (s < 0 || e < s) return undef();
  VytArray* r = VytArray::Create();
  if (!r) return undef();
  for (int64_t i = s; i < e; ++i) r->Push(a->GetElement(static_cast<int32_t>(i)));
  return r;
}

// Removes first, then inserts. On [A, B, C, D], (1, 2, X) drops B and C, closes up to [A, D], then
// opens a gap at 1 for [A, X, D].
VytValue* splice(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a || argc < 1) return undef();
  int64_t n = a->length;
  int64_t s = ToInteger(arg(0));
  if (s < 0) s += n;
  // Starts and counts outside the array are clamped so that nothing moves outside the block.
  if (s < 0) s = 0;
  if (s > n) s = n;
  int64_t del = argc > 1 ? ToInteger(arg(1)) : n - s;
  if (del < 0) del = 0;
  if (del > n - s) del = n - s;
  if (del > 0) {
    for (int64_t i = s; i < s + del; ++i) {
      if (VytValue* v = a->items[i]) VytCountDown(v);
      a->items[i] = nullptr;
    }
    std::memmove(a->items + s, a->items + s + del, sizeof(VytValue*) * static_cast<size_t>(n - s - del));
    // The tail pointers were moved down, not copied with a new count, so the old slots must be
    // cleared or two slots would own one count.
    for (int64_t i = n - del; i < n; ++i) a->items[i] = nullptr;
    a->length = static_cast<int32_t>(n - del);
  }
  int insert = argc > 2 ? argc - 2 : 0;
  // When the block cannot grow, the insertion is skipped but the removal above stands.
  if (insert > 0 && a->Reserve(a->length + insert)) {
    std::memmove(a->items + s + insert, a->items + s, sizeof(VytValue*) * static_cast<size_t>(a->length - s));
    for (int i = 0; i < insert; ++i) {
      a->items[s + i] = arg(2 + i);
      VytCountUp(a->items[s + i]);
    }
    a->length += insert;
  }
  return a;
}

// ---- sorting ------------------------------------------------------------------------------------

struct Order {
  // Answers in the manner of strcmp: negative when x sorts before y, zero when they tie, positive
  // when it sorts after.
  virtual int Compare(VytValue* x, VytValue* y) = 0;
};

// Compares texts byte by byte, so the number 10 sorts before 9.
struct TextOrder final : Order {
  int Compare(VytValue* x, VytValue* y) override {
    QVStringC a, b;
    return std::strcmp(ToText(x, a).c_str(), ToText(y, b).c_str());
  }
};

// A script comparison: called at once with (a, b) and the function's home object as this; its result
// is truncated to an integer.
struct ScriptOrder final : Order {
  VytValue* fn;
  int Compare(VytValue* x, VytValue* y) override {
    VytActionInterpreter& in = I();
    // Once an exception is pending, the remaining comparisons count as ties and the sort ends
    // without calling the script again.
    if (in.exception) return 0;
    int32_t base = in.depth;
    // Pushed in reverse, since At(0) is the top of the stack and the first argument. If a push
    // fails, the stack goes back to its starting depth.
    if (!in.Push(y) || !in.Push(x)) {
      in.PopAboveBase(base);
      return 0;
    }
    VytValue* home = undef();
    if (isScriptFunction(fn) && static_cast<VytScriptFunctionBase*>(fn)->definingObject)
      home = static_cast<VytScriptFunctionBase*>(fn)->definingObject;
    in.InvokeFunction(home, fn, 2);
    int r = 0;
    if (in.depth > base) {
      // The result must be read before the stack is cut back to base.
      r = ToInteger(in.At(0));
      in.PopAboveBase(base);
    }
    return r;
  }
};

// Compares two objects by the member named `field`, or two arrays by the element at `index`, in
// both cases as text. Mixed pairs and objects lacking the member count as ties.
struct FieldOrder final : Order {
  QVStringC field;
  int32_t index = 0;
  int Compare(VytValue* x, VytValue* y) override {
    if (isObject(x) && isObject(y)) {
      VytValue* a = c_object(x)->members.Lookup(field);
      VytValue* b = c_object(y)->members.Lookup(field);
      if (!a || !b) return 0;
      QVStringC ta, tb;
      return std::strcmp(ToText(a, ta).c_str(), ToText(b, tb).c_str());
    }
    if (isArray(x) && isArray(y)) {
      QVStringC ta, tb;
      return std::strcmp(ToText(c_array(x)->GetElement(index), ta).c_str(),
                         ToText(c_array(y)->GetElement(index), tb).c_str());
    }
    return 0;
  }
};

// Quicksort that stays inside its range whatever the comparison answers (a script comparison need not
// be consistent): every pass shrinks both sides, so it ends after at most n^2 comparisons.
void quicksort(VytValue** v, int32_t lo, int32_t hi, Order& order) {
  while (lo < hi) {
    // Kept as a value, not a position, because the swaps below can move it.
    VytValue* pivot = v[lo + (hi - lo) / 2];
    int32_t i = lo, j = hi;
    while (i <= j) {
      while (i <= hi && order.Compare(v[i], pivot) < 0) ++i;
      while (j >= lo && order.Compare(v[j], pivot) > 0) --j;
      if (i <= j) {
        VytValue* x = v[i];
        v[i] = v[j];
        v[j] = x;
        ++i;
        --j;
      }
    }
    // Forces progress when the comparison is inconsistent. If it answers -1 throughout on 0 to 3,
    // i runs to 4 and j stays at 3; j becomes 2, so the next pass covers 0 to 2 instead of the
    // same range.
    if (j >= hi) j = hi - 1;
    if (i <= lo) i = lo + 1;
    // Recurses into the smaller side and loops on the larger, which keeps the recursion depth
    // logarithmic even when the splits are poor.
    if (j - lo < hi - i) {
      quicksort(v, lo, j, order);
      lo = i;
    } else {
      quicksort(v, i, hi, order);
      hi = j;
    }
  }
}

// Sorts a counted copy of the elements, so that a comparison that changes the array cannot pull
// values from under the sort; the sorted values are written back over the array's slots.
void sortArray(VytArray* a, Order& order) {
  int32_t n = a->length;
  if (n < 2) return;
  uint32_t bytes = static_cast<uint32_t>(sizeof(VytValue*)) * static_cast<uint32_t>(n);
  auto** copy = static_cast<VytValue**>(VytAlloc(bytes));
  if (!copy) return;
  for (int32_t i = 0; i < n; ++i) {
    copy[i] = a->GetElement(i);
    VytCountUp(copy[i]);
  }
  // Holds the array through the comparisons, which may run script that drops the last other
  // reference to it.
  a->AddRef();
  quicksort(copy, 0, n - 1, order);
  for (int32_t i = 0; i < n; ++i) {
    // If a comparison shortened the array, this grows it back to n elements; elements added past n
    // stay where they are.
    a->SetElement(i, copy[i]);
    VytCountDown(copy[i]);
  }
  VytFree(copy, bytes);
  a->Release();
}

VytValue* sort(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a) return undef();
  if (argc > 0) {
    ScriptOrder order;
    order.fn = arg(0);
    // Counted across the sort, because the comparison is script and could release its own function
    // value.
    order.fn->AddRef();
    sortArray(a, order);
    order.fn->Release();
  } else {
    TextOrder order;
    sortArray(a, order);
  }
  return undef();
}

VytValue* sortOn(VytValue* t, int argc) {
  VytArray* a = self(t);
  if (!a || argc < 1) return undef();
  FieldOrder order;
  ToText(arg(0), order.field);
  // The same argument serves as member name and as element index, so one call can order a list of
  // objects or a list of arrays.
  order.index = ToInteger(arg(0));
  sortArray(a, order);
  return undef();
}

const VytClassCache::Name kNames[] = {{"length", 1}, {"concat", 2},  {"join", 3},    {"pop", 4},     {"push", 5},
                                      {"shift", 6},  {"unshift", 7}, {"reverse", 8}, {"sort", 9},    {"splice", 10},
                                      {"slice", 11}, {"sortOn", 12}, {"toString", 13}};
// Positions must match the codes in kNames. Entry 1 is null because GetNativeMember answers length
// itself.
const VytNativeFn kMethods[14] = {nullptr, nullptr, concat, join, pop,   push,   shift,
                                  unshift, reverse, sort,   splice, slice, sortOn, join};

}  // namespace

VytArray* VytArray::Create() { return VytNewCollectable<VytArray>(); }

VytArray::~VytArray() {
  ReleaseElements();
  if (items) VytFree(items, static_cast<uint32_t>(sizeof(VytValue*)) * static_cast<uint32_t>(capacity));
  items = nullptr;
  capacity = 0;
}

// Sets the length to 0 and clears each slot before dropping its count, so whatever a release sets
// off finds no dying value in the array. The block itself is kept.
void VytArray::ReleaseElements() {
  int32_t n = length;
  length = 0;
  for (int32_t i = 0; i < n; ++i) {
    VytValue* v = items[i];
    items[i] = nullptr;
    if (v) VytCountDown(v);
  }
}

// Capacity grows in powers of two from 8, so 9 elements take 16 slots. A false return leaves the
// array as it was.
bool VytArray::Reserve(int32_t n) {
  if (n <= capacity) return true;
  if (n > (1 << 24)) return false;  // far past any menu's needs; refuse rather than overflow
  int32_t c = 8;
  while (c < n) c <<= 1;
  uint32_t bytes = static_cast<uint32_t>(sizeof(VytValue*)) * static_cast<uint32_t>(c);
  auto** fresh = static_cast<VytValue**>(VytAlloc(bytes));
  if (!fresh) return false;
  // SetElement reads the old pointer of slots past the length too, so new slots must start out
  // null.
  std::memset(fresh, 0, bytes);
  if (items) {
    std::memcpy(fresh, items, sizeof(VytValue*) * static_cast<size_t>(capacity));
    VytFree(items, static_cast<uint32_t>(sizeof(VytValue*)) * static_cast<uint32_t>(capacity));
  }
  items = fresh;
  capacity = c;
  return true;
}

bool VytArray::SetElement(int32_t index, VytValue* value) {
  // A negative index counts as handled, though nothing is stored.
  if (index < 0) return true;
  if (index >= 0x7FFFFFFF || !Reserve(index + 1)) return false;
  if (!value) value = VytUndefinedValue();
  // Counted up before the old value is counted down, so that storing a value over itself cannot
  // free it.
  VytCountUp(value);
  VytValue* old = items[index];
  items[index] = value;
  if (old) VytCountDown(old);
  // Storing at 5 in an array of 2 makes the length 6; slots 2 to 4 stay null and read as
  // undefined.
  if (length < index + 1) length = index + 1;
  return true;
}

VytValue* VytArray::GetElement(int32_t index) const {
  if (index < 0 || index >= length || !items[index]) return VytUndefinedValue();
  return items[index];
}

QVStringC VytArray::Join(const char* separator) const {
  // An array that holds itself (directly or through others) would print forever: past a few levels
  // the nested arrays print as empty texts.
  static int s_depth = 0;
  QVStringC out;
  // Returns before Nest is created, so this early exit leaves the depth count untouched.
  if (s_depth >= 16) return out;
  struct Nest {
    Nest() { ++s_depth; }
    ~Nest() { --s_depth; }
  } nest;
  for (int32_t i = 0; i < length; ++i) {
    if (i) out.Append(separator);
    // An empty slot adds no text but keeps its separator: 1, an empty slot and 3 print as "1,,3".
    if (items[i]) {
      QVStringC t;
      out.Append(ToText(items[i], t));
    }
  }
  return out;
}

VytValue* VytArray::GetNativeMember(const QVStringC& name) {
  int code = VytClassCache::Find(kNames, 13, name.c_str(), 3, 8);
  if (code == 1) return lengthValue(this);
  // Turning 13 into 3 makes toString share join's cached function.
  if (code == 13) code = 3;  // toString is join
  if (code) return g_cache.Get(code, kMethods[code]);
  int32_t index;
  // A number outside the array gives undefined here and is not looked up among the members.
  if (wholeInteger(name.c_str(), &index)) return GetElement(index);
  return members.Lookup(name);
}

// True means the name was taken as an element number, even if SetElement stored nothing.
bool VytArray::SetNativeMember(const QVStringC& name, VytValue* value) {
  int32_t index;
  if (!leadingInteger(name.c_str(), &index)) return false;
  SetElement(index, value);
  return true;
}

void VytArray::ReleaseMembers() {
  ReleaseElements();
  VytObject::ReleaseMembers();
}

void VytArray::MarkChildren() {
  for (int32_t i = 0; i < length; ++i) VytMarkValue(items[i]);
  VytObject::MarkChildren();
}

void VytArrayCache::Release() { g_cache.Release(); }
// The cached functions hang on no single array, so MarkChildren does not reach them and they are
// marked here.
void VytArrayCache::Mark() { g_cache.Mark(); }

namespace {
constexpr const char* kInterfacesName = "__INTERFACEs__";

// Values whose class is built on the plain object and so has an option word.
VytObject* withOptionWord(VytValue* v) {
  switch (v->getVtblIndex()) {
    case kVytNativeFunction: case kVytScriptFunction: case kVytFrameStack: case kVytSound: case kVytArray:
    case kVytMathObj: case kVytKey: case kVytGlobal: case kVytScriptColour: case kVytObject:
    case kVytPrototype: case kVytDate: case kVytMouse: case kVytXmlNode: case kVytXml:
    case kVytXmlAttributes: case kVytLoadVars: case kVytTextFormat: case kVytGlobalExtensionObject:
    case kVytStage: case kVytErrorObject:
      return c_object(v);
    default:
      return nullptr;
  }
}
}  // namespace

// The count lives in the low 8 bits of the option word and is held to 0 to 255; the other bits are
// kept, so options 0x1203 with count 2 become 0x1202.
void VytSetInterfaces(VytObject* object, VytArray* list, int32_t count) {
  if (count < 0) count = 0;
  if (count > 255) count = 255;
  object->members.Set(kInterfacesName, list);
  object->options = (object->options & ~0xFFu) | static_cast<uint32_t>(count);
}

// Gives 0 and a null list unless the value has an option word, its count is not 0 and the member
// is still an array. The result is the stored count, not the list's length.
int32_t VytGetInterfaces(VytValue* value, VytArray** list) {
  *list = nullptr;
  VytObject* o = value ? withOptionWord(value) : nullptr;
  if (!o || !(o->options & 0xFFu)) return 0;
  VytValue* v = o->members.Lookup(kInterfacesName);
  if (!v || !isArray(v)) return 0;
  *list = c_array(v);
  return static_cast<int32_t>(o->options & 0xFFu);
}
