/*
 * Keeps two stores of text: a fixed array looked up by StringCode, and a chained hash table that
 * hands out one shared VytString for equal texts. VytInitStringPool fills the first and allocates
 * the second, so it has to run before either is of use, and VytFreeStringPool empties both.
 * Interned strings are chained through their own link field and keep their user count in the GC
 * root count, apart from the reference the table holds. Interning adds a user, releasing takes one
 * away, and the release by the last user unlinks the string.
 */
#include "vyt/string_pool.h"

#include <cstring>

#include "vyt/value.h"

namespace {

// The position of a text is its StringCode, so an entry inserted or moved here without the same
// change to the codes shifts the answers of GetString. A text too few still compiles and leaves a
// null pointer at the end.
const char* const kPoolTexts[kStringCodeCount] = {
    "__proto__",
    "_alpha",
    "_currentframe",
    "_down",
    "_droptarget",
    "_focusrect",
    "_framesloaded",
    "_global",
    "_height",
    "_highquality",
    "_left",
    "_name",
    "_quality",
    "_right",
    "_rotation",
    "_soundbuftime",
    "_target",
    "_totalframes",
    "_type",
    "_up",
    "_url",
    "_visible",
    "_width",
    "_x",
    "_xmouse",
    "_xscale",
    "_y",
    "_ymouse",
    "_yscale",
    "aa",
    "ab",
    "abs",
    "acos",
    "Array",
    "asin",
    "atan",
    "atan2",
    "ba",
    "bb",
    "boolean",
    "ceil",
    "center",
    "charAt",
    "charCodeAt",
    "Color",
    "concat",
    "contentType",
    "controller",
    "cos",
    "Date",
    "Error",
    "exp",
    "false",
    "floor",
    "fromCharCode",
    "function",
    "fXAxisValue",
    "fYAxisValue",
    "ga",
    "gb",
    "getBytesLoaded",
    "getBytesTotal",
    "getDate",
    "getDay",
    "getFullYear",
    "getHours",
    "getMilliseconds",
    "getMinutes",
    "getMonth",
    "getRGB",
    "getSeconds",
    "getTime",
    "getTimezoneOffset",
    "getTransform",
    "getUTCDate",
    "getUTCDay",
    "getUTCFullYear",
    "getUTCHours",
    "getUTCMilliseconds",
    "getUTCMinutes",
    "getUTCMonth",
    "getUTCSeconds",
    "getYear",
    "indexOf",
    "join",
    "lastIndexOf",
    "left",
    "length",
    "load",
    "loaded",
    "LoadVars",
    "log",
    "max",
    "min",
    "movieclip",
    "NodeName",
    "NodeValue",
    "none",
    "null",
    "number",
    "object",
    "onData",
    "onDragOut",
    "onDragOver",
    "onEnterFrame",
    "onKeyDown",
    "onKeyUp",
    "onLoad",
    "onMouseDown",
    "onMouseMove",
    "onMouseUp",
    "onMouseWheel",
    "onPress",
    "onRelease",
    "onReleaseOutside",
    "onRollOut",
    "onRollOver",
    "onUnload",
    "pop",
    "pow",
    "prototype",
    "push",
    "ra",
    "random",
    "rb",
    "reverse",
    "right",
    "round",
    "send",
    "sendAndLoad",
    "setDate",
    "setFullYear",
    "setHours",
    "setMilliseconds",
    "setMinutes",
    "setMonth",
    "setRGB",
    "setSeconds",
    "setTime",
    "setTransform",
    "setUTCDate",
    "setUTCFullYear",
    "setUTCHours",
    "setUTCMilliseconds",
    "setUTCMinutes",
    "setUTCMonth",
    "setUTCSeconds",
    "setYear",
    "shift",
    "sin",
    "slice",
    "sort",
    "sortOn",
    "Sound",
    "splice",
    "split",
    "sqrt",
    "string",
    "substr",
    "substring",
    "super",
    "tan",
    "target",
    "TextFormat",
    "this",
    "toLowerCase",
    "toString",
    "toUpperCase",
    "true",
    "undefined",
    "undefKey",
    "unshift",
    "UTC",
    "xMax",
    "xMin",
    "XML",
    "yMax",
    "yMin",
};

QVStringC g_pool[kStringCodeCount];
// Null while there is no table. Otherwise each slot heads a chain that runs through
// VytString::link and ends in null.
VytString** g_buckets = nullptr;
uint32_t g_bucketCount = 0;
uint32_t g_internedCount = 0;

// A user count that reaches this value sticks: interning no longer raises it and releasing no
// longer lowers it, so the string stays until the whole table is freed.
constexpr uint32_t kSaturatedUsers = 255;

// The hash kept with an interned text (the shared empty block keeps none of its own).
uint16_t storedHash(const QVStringC& t) {
  // Lookup and release both go through here, so the empty text lands in the same bucket for both.
  return t.Size() ? t.GetHashValue() : QVStringC::CalculateHashValue("");
}

}  // namespace

// The code is not range checked, and the reference points into the pool itself, so its text lasts
// until VytFreeStringPool clears the entry.
const QVStringC& StringPool::GetString(StringCode code) { return g_pool[code]; }

// On false the fixed texts are already in place, but the bucket count is 0 and VytInternString
// answers null.
bool VytInitStringPool(uint32_t buckets) {
  for (auto& entry : g_pool)
    if (!entry.IsValid()) entry.Validate();
  for (uint32_t i = 0; i < kStringCodeCount; ++i) {
    g_pool[i] = kPoolTexts[i];
    g_pool[i].UpdateHashValue();
  }
  // A bucket count of 0 would make the modulo divide by zero, and it is also the mark of a missing
  // table.
  if (buckets == 0) buckets = 1;
  g_buckets = static_cast<VytString**>(VytAlloc(buckets * static_cast<uint32_t>(sizeof(VytString*))));
  if (!g_buckets) {
    g_bucketCount = 0;
    return false;
  }
  // The chain walks stop at null, so the heads must be cleared before the count makes them
  // reachable.
  for (uint32_t i = 0; i < buckets; ++i) g_buckets[i] = nullptr;
  g_bucketCount = buckets;
  g_internedCount = 0;
  return true;
}

// Strings leave the table here however many users they still have, the saturated ones included.
// The fixed texts go too, so VytInitStringPool has to run again before further use.
void VytFreeStringPool() {
  for (uint32_t b = 0; b < g_bucketCount; ++b) {
    while (VytString* v = g_buckets[b]) {
      // The head moves on before Release, because the string and its link may be gone afterwards.
      g_buckets[b] = v->link;
      v->link = nullptr;
      v->setGCRoot(0);
      v->Release();
    }
    VytDrainReleaseAtEnd();
  }
  if (g_buckets) VytFree(g_buckets, g_bucketCount * static_cast<uint32_t>(sizeof(VytString*)));
  g_buckets = nullptr;
  g_bucketCount = 0;
  g_internedCount = 0;
  for (auto& entry : g_pool) entry.Clear();
}

// Answers null without a table or when the string cannot be created. A successful call counts as
// one user and is paired with one VytReleaseInternedString. The text must not be null, as strlen
// reads it at once.
VytString* VytInternString(const char* text) {
  if (!g_bucketCount) return nullptr;
  uint32_t len = static_cast<uint32_t>(std::strlen(text));
  uint16_t hash = QVStringC::CalculateHashValue(text, len > QVStringC::kMaxLength ? QVStringC::kMaxLength : len);
  // A reference to the slot itself, so that assigning head below changes the table. With 8 buckets
  // a hash of 21 selects bucket 5.
  VytString*& head = g_buckets[hash % g_bucketCount];
  for (VytString* v = head; v; v = v->link) {
    const QVStringC& t = v->Text();
    // Comparing hashes first spares most text comparisons; the text still decides, since different
    // texts can share a hash.
    if (storedHash(t) == hash && t == text) {
      if (v->getGCRoot() < kSaturatedUsers) v->incGCRoot();
      return v;
    }
  }
  VytString* v = VytString::Create(text);
  if (!v) return nullptr;
  // Later lookups compare the stored hash, so a string entered without it would be missed and
  // entered twice.
  v->Text().UpdateHashValue();
  v->link = head;
  head = v;
  v->AddRef();  // the table's reference
  // The caller is the first user. A second intern of the text makes this 2, and two releases then
  // take the string out.
  v->setGCRoot(1);
  ++g_internedCount;
  return v;
}

void VytReleaseInternedString(VytString* value) {
  if (!value) return;
  uint32_t users = value->getGCRoot();
  // Past saturation the true number of users is unknown, so the string must not be taken out here.
  if (users >= kSaturatedUsers) return;
  if (users > 1) {
    value->decGCRoot();
    return;
  }
  value->setGCRoot(0);
  uint16_t hash = storedHash(value->Text());
  if (g_bucketCount) {
    // Walks the pointers that lead to the nodes, so unlinking the head of a chain needs no case of
    // its own.
    for (VytString** at = &g_buckets[hash % g_bucketCount]; *at; at = &(*at)->link) {
      if (*at == value) {
        *at = value->link;
        value->link = nullptr;
        --g_internedCount;
        // Gives up the table's reference last, after the unlinking, because the value may not
        // outlive it.
        value->Release();
        return;
      }
    }
  }
}

// Counts distinct texts in the table, not their users.
uint32_t VytInternedStringCount() { return g_internedCount; }
