/*
 * Keeps named settings of several types in a hash table, with each entry, key and copied text
 * taken from one arena that only fills up until Shutdown. Text goes from LoadFile or ParseString
 * through ParseText, which splits it with Tokenize and composes full keys, to ParseValue, which
 * calls a registered handler or picks a type and stores the value. Writes move the generation,
 * reach bound variables and tell the write observer. Keys are stored in upper case: Set and the
 * bindings accept any case, readers and Remove match exactly. Until Init or InitInPlace succeeds,
 * reads find nothing and writes are refused.
 */
#include "foundation/tunables/mirelin.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/memory/mem.h"

namespace {

constexpr size_t kArenaAlign = 8;  // entries and bindings hold pointers

// Rounds up to a multiple of 8: 13 + 7 is 20, and clearing the low three bits gives 16; 16 stays
// 16.
inline size_t RoundArena(size_t n) { return (n + kArenaAlign - 1) & ~(kArenaAlign - 1); }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool Blank(char c) { return c == ' ' || c == '\t'; }
inline bool Digit(char c) { return c >= '0' && c <= '9'; }
inline bool HexDigit(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void UpperInPlace(char* text) {
  for (; *text != '\0'; ++text) *text = Upper(*text);
}

// Pattern matching of the iterator: "*" matches any run; a pattern without "*" is a prefix test.
bool MatchPattern(const char* key, const char* pattern) {
  // The loop ends when either text runs out, and the keys match once the whole pattern is used up.
  // What is left of the key does not matter, so "OPT" matches "OPTIONS/RADAR".
  const char* k = key;
  const char* p = pattern;
  const char* afterStar = nullptr;
  while (*k != '\0' && *p != '\0') {
    if (*p == '*') {
      afterStar = ++p;
      continue;
    }
    if (*p == *k) {
      ++p;
      ++k;
      continue;
    }
    if (afterStar == nullptr) return false;
    p = afterStar;
    ++k;
  }
  return *p == '\0';
}

// Decimal text to int: clamped to the 32-bit range instead of overflowing.
int32_t ReadDecimal(const char* text) {
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Hexadecimal digits to int: the low 32 bits, so "0xFFFFFFFF" is -1.
int32_t ReadHex(const char* digits, bool negative) {
  uint32_t v = 0;
  for (const char* p = digits; HexDigit(*p); ++p) {
    char c = *p;
    uint32_t d = Digit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    v = v * 16u + d;
  }
  // Negated as unsigned, where wrap-around is defined: "-0x10" gives 16, then 0 - 16, which is -16
  // as an int.
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

// One element of a list text: optional sign and leading digits; no digits give 0.
int32_t ReadListElement(const char* text, size_t length) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < length && Digit(text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    // Capped at 2147483648, one past the largest int: v cannot overflow however many digits
    // follow, and "-2147483648" still comes out exactly. A positive value is brought down to
    // 2147483647 below.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------------------------------
// Tokenizer of the tunable text

struct TokenState {
  char section[256];    // kept from one entry to the next
  bool sectionTooLong;  // entries under an over-long section are refused until the next section
  char key[Mirelin::kKeyBuffer];
  char value[Mirelin::kValueBuffer];
};

struct TokenResult {
  long next;     // position after the entry, -1 when no key was read (ends the parse)
  bool refused;  // a key or value did not fit its buffer
};

// Reads one key and its value from start and stops after the value, so the caller resumes at next.
// For "[OPTIONS]", a line end and "RADAR = 1", the section is kept in t, the blanks around "=" are
// dropped, and the result is key "RADAR" with value "1".
TokenResult Tokenize(const char* text, size_t length, size_t start, TokenState& t) {
  enum { kIdle, kSection, kKey, kValue, kComment } state = kIdle;
  std::memset(t.key, 0, sizeof t.key);
  std::memset(t.value, 0, sizeof t.value);
  // One write position is shared by the section, key and value buffers and reset only when a section
  // or a key ends: a key line without "=" leaves its characters in front of the next line's key.
  size_t w = 0;
  bool quote = false;
  bool tooLong = false;
  bool sectionTooLong = false;
  auto put = [&](char* buffer, size_t size, char c, bool& overflow) {
    if (w + 1 < size) {
      buffer[w++] = c;
    } else {
      overflow = true;
    }
  };
  size_t i = start;
  for (; i < length; ++i) {
    char c = text[i];
    // Both characters must lie within length. A single "/" is dropped from a key but kept in a
    // section or a value, so a key's folders come from the section heading or the prefix.
    bool slashPair = c == '/' && i + 1 < length && text[i + 1] == '/';
    switch (state) {
      case kIdle:
        if (slashPair) {
          state = kComment;
        } else if (c == '[') {
          state = kSection;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '/' || c == '=' ||
                   c == ']') {
          // skipped
        } else {
          put(t.key, sizeof t.key, c, tooLong);
          state = kKey;
        }
        break;
      case kSection:
        if (c == '\n') {
          state = kIdle;
        } else if (slashPair) {
          state = kComment;
        } else if (c == ']') {
          if (w < sizeof t.section) t.section[w] = '\0';
          // Taken over only at the "]", so the new heading's verdict replaces the old one and
          // governs the entries that follow, in later calls too.
          t.sectionTooLong = sectionTooLong;
          sectionTooLong = false;
          w = 0;
          state = kIdle;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '=' || c == '[') {
          // skipped
        } else {
          put(t.section, sizeof t.section, c, sectionTooLong);
        }
        break;
      case kKey:
        if (c == '\n') {
          state = kIdle;
        } else if (slashPair) {
          state = kComment;
        } else if (c == '=') {
          w = 0;
          state = kValue;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '/' || c == '[' || c == ']') {
          // skipped
        } else {
          put(t.key, sizeof t.key, c, tooLong);
        }
        break;
      case kValue:
        if (c == '\n') {
          ++i;
          if (i < length && text[i] == '\n') ++i;
          return TokenResult{t.key[0] != '\0' ? static_cast<long>(i) : -1, tooLong};
        } else if (slashPair) {
          // The next call starts at this "/" and skips the comment.
          return TokenResult{t.key[0] != '\0' ? static_cast<long>(i) : -1, tooLong};
        } else if (c == '\r') {
          // skipped
        } else if (c == '"') {
          // The marks themselves are not stored. An open quote only lets blanks in before the
          // first character: "  x" in quotes keeps both blanks, while without quotes the value is
          // "x".
          quote = !quote;
        } else if (Blank(c)) {
          if (w > 0 || quote) put(t.value, sizeof t.value, c, tooLong);
        } else {
          put(t.value, sizeof t.value, c, tooLong);
        }
        break;
      case kComment:
        if (c == '\n') state = kIdle;
        break;
    }
  }
  // The text may end without a line end: the last entry still counts, and next equals length,
  // which ends ParseText's loop.
  return TokenResult{t.key[0] != '\0' ? static_cast<long>(i) : -1, tooLong};
}

// Skips a UTF-8 byte-order mark (the parser would skip the carriage returns that replace it).
size_t SkipByteOrderMark(const char* text, size_t length) {
  if (length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return 3;
  }
  return 0;
}

void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  PRINT_calldevice(PRINT_DEV_DEBUGGER, PRINT_CH_GENERAL, line);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

const char* const Mirelin::kCopyPrefixes[8] = {"OPTIONS", "UNLOCK/", "ACCOMPNEW/", "ACCOMPUNVIEWED/",
                                               "ALLSTARS", "CLASSIC", "5TH_DIFFICULTY", "UNLOCK_CHEAT"};

void* MirelinHeapAllocator::Alloc(size_t size, const MirelinRequest&) {
  // The cast below narrows the size to a signed 32-bit number, so a larger one would arrive
  // negative or too small.
  if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
  return MEM_allocalign("ZevoMirelin", static_cast<int32_t>(size), 128, 16, 0);
}

void MirelinHeapAllocator::Free(void* block, int) { MEM_free(block); }

Mirelin::Mirelin() { Clear(); }

Mirelin::~Mirelin() { Shutdown(); }

// Leaves announcesChanges_ and the write observer as they are, so both outlast a Shutdown. Zeroing
// the list cache also clears its valid flag.
void Mirelin::Clear() {
  initialised_ = false;
  ownsMemory_ = false;
  loadingDisabled_ = 0;
  allocator_ = nullptr;
  table_ = nullptr;
  arenaBase_ = arenaEnd_ = arenaCursor_ = nullptr;
  files_ = nullptr;
  copyPrefixes_ = nullptr;
  copyPrefixCount_ = 0;
  generation_ = 0;
  std::memset(&listCache_, 0, sizeof listCache_);
}

namespace {

// The code's typed declarations read the global database through this.
class GlobalReader : public TunableReader {
 public:
  bool ReadInt(const char* key, int32_t* out) override { return Mirelin::Instance().GetIntIf(key, out); }
  bool ReadFloat(const char* key, float* out) override { return Mirelin::Instance().GetFloatIf(key, out); }
  bool ReadString(const char* key, const char** out) override { return Mirelin::Instance().GetStringIf(key, out); }
};

}  // namespace

Mirelin& Mirelin::Instance() {
  static Mirelin& instance = MakeGlobal();
  return instance;
}

Mirelin& Mirelin::MakeGlobal() {
  static Mirelin global;
  static GlobalReader reader;
  // Its writes move the change count that the declarations watch, and it is what they read whenever
  // no other reader is installed.
  global.announcesChanges_ = true;
  SHELL_setBaseTunableReader(&reader);
  return global;
}

// Two counts move: generation_ tells GetListInt that its cached list is stale, and the global
// change count makes the typed declarations read again. Set and SetString call this after storing
// and before the observer hears of the write, so that an observer reading back gets the new value.
void Mirelin::Changed() {
  ++generation_;
  if (announcesChanges_) TUNABLES_noteChange();
}

bool Mirelin::InitInPlace(uint32_t maxKeys, void* memory, size_t memorySize, MirelinFileInterface* files,
                          uint32_t copyPrefixCount, const char* const* copyPrefixes) {
  // A second call changes nothing and still answers true; other memory or limits need a Shutdown
  // first.
  if (initialised_) return true;
  // The upper limit keeps the doubling below in range: 0x20000000 keys ask for 0x40000000 nodes,
  // the largest count BucketsFor gives.
  if (memory == nullptr || maxKeys == 0 || maxKeys > 0x20000000u) return false;
  // Twice the keys, rounded up to a power of two, keeps the chains short: 1000 keys give 2048
  // buckets. There are as many nodes, so the table itself refuses only the 2049th key.
  uint32_t buckets = System::HASHTABLE::BucketsFor(maxKeys * 2);
  System::HASHTABLE* table = System::HASHTABLE::InitInPlace(memory, memorySize, buckets);
  if (table == nullptr) return false;
  char* base = static_cast<char*>(memory);
  size_t tableBytes = RoundArena(System::HASHTABLE::BlockSize(buckets));
  // The table fitted, but rounding its size up can still pass the end of the block, which would
  // put the arena's start behind its end.
  if (tableBytes > memorySize) return false;
  table_ = table;
  arenaBase_ = arenaCursor_ = base + tableBytes;
  arenaEnd_ = base + memorySize;
  files_ = files;
  copyPrefixCount_ = copyPrefixCount;
  copyPrefixes_ = copyPrefixes;
  allocator_ = nullptr;
  ownsMemory_ = false;
  initialised_ = true;
  return true;
}

bool Mirelin::Init(uint32_t maxKeys, MirelinAllocator* allocator, size_t arenaSize, MirelinFileInterface* files,
                   uint32_t copyPrefixCount, const char* const* copyPrefixes) {
  if (initialised_) return true;
  if (allocator == nullptr || maxKeys == 0 || maxKeys > 0x20000000u) return false;
  // Taken before the first allocation and given back on each failure path, so a failed Init does
  // not keep its hold on the allocator.
  allocator->AddRef();
  System::HASHTABLE* table = System::HASHTABLE::Create(maxKeys * 2, allocator);
  if (table == nullptr) {
    allocator->Release();
    return false;
  }
  MirelinRequest request{4, 1, 1, "System::Mirelin memory", 0};
  char* arena = static_cast<char*>(allocator->Alloc(arenaSize, request));
  // ArenaAlloc only rounds sizes, so its blocks are aligned only if the arena's start is.
  if (arena == nullptr || reinterpret_cast<uintptr_t>(arena) % kArenaAlign != 0) {
    if (arena != nullptr) allocator->Free(arena, 0);
    System::HASHTABLE::Destroy(table);
    allocator->Release();
    return false;
  }
  table_ = table;
  arenaBase_ = arenaCursor_ = arena;
  arenaEnd_ = arena + arenaSize;
  files_ = files;
  copyPrefixCount_ = copyPrefixCount;
  copyPrefixes_ = copyPrefixes;
  allocator_ = allocator;
  ownsMemory_ = true;
  initialised_ = true;
  return true;
}

void Mirelin::Shutdown() {
  if (!initialised_) return;
  if (ownsMemory_) {
    System::HASHTABLE::Destroy(table_);
    // arenaBase_ and allocator_ are needed here, so the blocks go before Clear wipes the pointers,
    // and the allocator is released last because Free still uses it.
    allocator_->Free(arenaBase_, 0);
    allocator_->Release();
  }
  // The generation goes on counting: a value cached before the shutdown must not look current after
  // the next initialisation.
  const uint64_t generation = generation_;
  Clear();
  generation_ = generation;
  Changed();
}

// ---------------------------------------------------------------------------------------------------
// Arena

bool Mirelin::ArenaFits(size_t bytes) const {
  // The new cursor must stay below the end: the arena's last bytes are never handed out.
  return bytes < static_cast<size_t>(arenaEnd_ - arenaCursor_);
}

// Moves the cursor on by the rounded size, so 13 bytes use 16. Blocks are not given back singly:
// room once used by a replaced text or a removed key stays used until Shutdown.
void* Mirelin::ArenaAlloc(size_t bytes) {
  bytes = RoundArena(bytes);
  if (!ArenaFits(bytes)) return nullptr;
  void* block = arenaCursor_;
  arenaCursor_ += bytes;
  return block;
}

bool Mirelin::InArena(const void* p) const {
  const char* c = static_cast<const char*>(p);
  return c >= arenaBase_ && c < arenaEnd_;
}

// ---------------------------------------------------------------------------------------------------
// Readers

const Mirelin::Entry* Mirelin::FindEntry(const char* key) const {
  // Readers built on this see a null key or an uninitialised database as an absent key. The case
  // must match the stored one: "options/radar" is not found here, though Set would reach the
  // entry.
  if (!initialised_ || key == nullptr) return nullptr;
  System::HASHTABLE::Node* node = table_->FindNode(key);
  return node != nullptr ? static_cast<const Entry*>(node->value) : nullptr;
}

Mirelin::Entry* Mirelin::FindEntryUpper(const char* key) const {
  if (!initialised_ || key == nullptr) return nullptr;
  System::HASHTABLE::Node* node = table_->FindNodeUpper(key);
  return node != nullptr ? static_cast<Entry*>(node->value) : nullptr;
}

bool Mirelin::Exists(const char* key) const { return FindEntry(key) != nullptr; }

int32_t Mirelin::GetType(const char* key) const {
  const Entry* e = FindEntry(key);
  return e != nullptr ? e->value.type : -1;
}

// Only a string entry answers a text: a number read as an address would be followed by the caller.
const char* Mirelin::GetString(const char* key) const {
  const Entry* e = FindEntry(key);
  return (e != nullptr && e->value.type == kString) ? e->value.text : nullptr;
}

// The fallback also stands in for an entry of another type, unlike GetIntOr, where only an absent
// key gives the fallback and a text gives 0.
const char* Mirelin::GetStringOr(const char* key, const char* fallback) const {
  const Entry* e = FindEntry(key);
  if (e == nullptr) return fallback;
  return e->value.type == kString ? e->value.text : fallback;
}

// Ints and floats answer their 32 bits (a float its bit pattern); pointer entries answer 0.
int32_t Mirelin::GetInt(const char* key, int32_t) const {
  const Entry* e = FindEntry(key);
  // The unnamed second argument has no effect: an absent key gives 0 whatever was passed. GetIntOr
  // is the one that honours a fallback.
  if (e == nullptr) return 0;
  return (e->value.type == kInt || e->value.type == kFloat) ? e->value.i : 0;
}

float Mirelin::GetFloat(const char* key, float) const {
  const Entry* e = FindEntry(key);
  if (e == nullptr) return 0.0f;
  if (e->value.type == kInt) return static_cast<float>(e->value.i);
  if (e->value.type == kFloat) {
    float f;
    std::memcpy(&f, &e->value.bits, sizeof f);
    return f;
  }
  return 0.0f;
}

void* Mirelin::GetData(const char* key) const {
  const Entry* e = FindEntry(key);
  if (e == nullptr) return nullptr;
  return (e->value.type == kData || e->value.type == kString) ? e->value.data : nullptr;
}

// The entry holds the address of the program's handler variable, not the handler itself, so a
// later change of that variable takes effect without another SetFunction. Callers therefore test
// both the slot and what it points to.
MirelinHandler* Mirelin::GetFunction(const char* key) const {
  const Entry* e = FindEntry(key);
  return (e != nullptr && e->value.type == kFunction) ? e->value.handler : nullptr;
}

namespace {

// What GetInt and GetFloat answer for an entry, shared so that the fallback readers look a key up once.
int32_t entryInt(const Mirelin::Value& v) {
  return (v.type == Mirelin::kInt || v.type == Mirelin::kFloat) ? v.i : 0;
}

float entryFloat(const Mirelin::Value& v) {
  if (v.type == Mirelin::kInt) return static_cast<float>(v.i);
  if (v.type == Mirelin::kFloat) {
    float f;
    std::memcpy(&f, &v.bits, sizeof f);
    return f;
  }
  return 0.0f;
}

}  // namespace

int32_t Mirelin::GetIntOr(const char* key, int32_t fallback, int32_t) const {
  const Entry* e = FindEntry(key);
  return e != nullptr ? entryInt(e->value) : fallback;
}

float Mirelin::GetFloatOr(const char* key, float fallback, float) const {
  const Entry* e = FindEntry(key);
  return e != nullptr ? entryFloat(e->value) : fallback;
}

// One lookup answers both whether the key exists and what it holds. An absent key leaves *out as
// it was, so the caller can put its default there first; a null out only asks for existence.
// GetIntIf and GetFloatIf work the same way.
bool Mirelin::GetStringIf(const char* key, const char** out) const {
  const Entry* e = FindEntry(key);
  if (e == nullptr) return false;
  if (out != nullptr) *out = e->value.type == kString ? e->value.text : nullptr;
  return true;
}

bool Mirelin::GetIntIf(const char* key, int32_t* out) const {
  const Entry* e = FindEntry(key);
  if (e == nullptr) return false;
  if (out != nullptr) *out = entryInt(e->value);
  return true;
}

bool Mirelin::GetFloatIf(const char* key, float* out) const {
  const Entry* e = FindEntry(key);
  if (e == nullptr) return false;
  if (out != nullptr) *out = entryFloat(e->value);
  return true;
}

bool Mirelin::GetDataIf(const char* key, void** out) const {
  if (!Exists(key)) return false;
  if (out != nullptr) *out = GetData(key);
  return true;
}

void Mirelin::ValueToText(const char* key, char* out, size_t outSize) const {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  const Entry* e = FindEntry(key);
  if (e == nullptr) return;
  // Formatted in a buffer of its own: the arena's free space may be too small, or empty.
  char text[kValueBuffer];
  switch (e->value.type) {
    case kString:
      std::snprintf(text, sizeof text, "%s", e->value.text != nullptr ? e->value.text : "");
      break;
    case kInt:
      std::snprintf(text, sizeof text, "%d", e->value.i);
      break;
    case kFloat: {
      float f;
      std::memcpy(&f, &e->value.bits, sizeof f);
      std::snprintf(text, sizeof text, "%.4f", static_cast<double>(f));
      break;
    }
    default:
      std::snprintf(text, sizeof text, "(void *)0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(e->value.data));
      break;
  }
  std::snprintf(out, outSize, "%s", text);
}

// Reads the element at index from the entry's text form, so number entries work too: "3, 7 12" at
// index 1 gives 7, an int entry of 5 is a list of one, and a float 2.5 gives 2. *found tells a
// real element from a fallback of the same value.
int32_t Mirelin::GetListInt(const char* key, int32_t index, int32_t fallback, int32_t* found) {
  if (found != nullptr) *found = 0;
  if (key == nullptr || index < 0 || !Exists(key)) return fallback;
  size_t keyLength = std::strlen(key);
  bool cacheable = keyLength < sizeof listCache_.key;
  // The cache holds one list. It serves only the same key, and only while nothing in the database
  // has been written since. An incomplete list has 32 values kept, so indexes 0 to 31 come from
  // the cache and higher ones are read from the text each time.
  if (cacheable && listCache_.valid && listCache_.generation == generation_ &&
      std::strcmp(listCache_.key, key) == 0 && index < 32 && (index < listCache_.count || listCache_.complete)) {
    if (index < listCache_.count) {
      if (found != nullptr) *found = 1;
      return listCache_.values[index];
    }
    return fallback;
  }
  char text[kValueBuffer];
  ValueToText(key, text, sizeof text);
  int32_t count = 0;
  int32_t result = fallback;
  bool hit = false;
  int32_t values[32];
  for (size_t i = 0; text[i] != '\0';) {
    if (text[i] == ' ' || text[i] == ',') {
      ++i;
      continue;
    }
    size_t start = i;
    while (text[i] != '\0' && text[i] != ' ' && text[i] != ',') ++i;
    int32_t v = ReadListElement(text + start, i - start);
    // Elements past the 32nd are still counted and compared with index, just not kept.
    if (count < 32) values[count] = v;
    if (count == index) {
      result = v;
      hit = true;
    }
    ++count;
  }
  if (cacheable) {
    std::memcpy(listCache_.key, key, keyLength + 1);
    listCache_.generation = generation_;
    listCache_.count = count < 32 ? count : 32;
    std::memcpy(listCache_.values, values, sizeof(int32_t) * static_cast<size_t>(listCache_.count));
    // For 40 elements count is 40, 32 are kept and complete is false; a list of exactly 32 is
    // still complete.
    listCache_.complete = count <= 32;
    listCache_.valid = true;
  }
  if (hit && found != nullptr) *found = 1;
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Writers

void Mirelin::Notify(const Entry* entry) {
  const Value& v = entry->value;
  // A function entry updates no variable: whatever was bound keeps its last value.
  if (v.type == kFunction) return;
  // The value is converted to the type each variable was bound as, whatever the entry holds now:
  // after a float 1.0 an int variable gets its bit pattern, 1065353216, and after a text it gets
  // 0.
  for (Watcher* w = entry->watchers; w != nullptr; w = w->next) {
    switch (w->kind) {
      case kBindInt: {
        int32_t i = (v.type == kInt || v.type == kFloat) ? v.i : 0;
        std::memcpy(w->variable, &i, sizeof i);
        break;
      }
      case kBindFloat: {
        float f = 0.0f;
        if (v.type == kInt) f = static_cast<float>(v.i);
        else if (v.type == kFloat) std::memcpy(&f, &v.bits, sizeof f);
        std::memcpy(w->variable, &f, sizeof f);
        break;
      }
      case kBindText: {
        const char* t = v.type == kString ? v.text : nullptr;
        std::memcpy(w->variable, &t, sizeof t);
        break;
      }
      case kBindData: {
        void* d = (v.type == kData || v.type == kString) ? v.data : nullptr;
        std::memcpy(w->variable, &d, sizeof d);
        break;
      }
    }
  }
}

// Answers 1 only when a new entry was made. An overwritten entry and a refused write both give 0,
// so a caller that has to know whether the key is there asks Exists afterwards, as ParseValue
// does.
int Mirelin::Set(const char* key, const Value& value) {
  if (!initialised_ || key == nullptr) return 0;
  // Keys are stored upper-cased; a set with any case reaches the same entry and its bindings. Looking
  // the key up only as given would put a second entry over the first for a lower-case key: the old
  // entry's bound variables would stop hearing of changes, and every such set would take new arena
  // room until the table refused all later keys.
  Entry* existing = FindEntryUpper(key);
  if (existing != nullptr) {
    existing->value = value;
    Changed();
    Notify(existing);
    // The observer gets the key as the caller spelled it; for a new entry below it gets the stored
    // upper-case copy.
    if (writeObserver_ != nullptr) writeObserver_(key, writeObserverContext_);
    return 0;
  }
  // A full table keeps what it has; the key that did not fit is named, so that a lost setting shows.
  size_t keyBytes = std::strlen(key) + 1;
  // Room for both blocks is checked together before either is taken, so the allocations below
  // cannot fail and no half-made entry is left.
  if (!table_->HasFreeNode() || !ArenaFits(RoundArena(sizeof(Entry)) + RoundArena(keyBytes))) {
    PRINT_alert("Mirelin - the tunables table is full: %s is not stored\n", key);
    return 0;
  }
  Entry* entry = static_cast<Entry*>(ArenaAlloc(sizeof(Entry)));
  char* copy = static_cast<char*>(ArenaAlloc(keyBytes));
  std::memcpy(copy, key, keyBytes);
  UpperInPlace(copy);
  entry->value = value;
  entry->watchers = nullptr;
  // The table keeps the key's address only, so it must be given the arena copy. Notify is not
  // called: a new entry has no watchers yet.
  table_->Insert(copy, entry);
  Changed();
  if (writeObserver_ != nullptr) writeObserver_(copy, writeObserverContext_);
  return 1;
}

int Mirelin::SetString(const char* key, const char* text) {
  if (!initialised_ || key == nullptr) return 0;
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  Entry* existing = FindEntryUpper(key);
  // A shorter text goes over the old one in place, so bound variables keep seeing it. Only texts this
  // database copied are overwritten: a text set by address may be the caller's constant.
  if (existing != nullptr && existing->value.type == kString && InArena(existing->value.text) &&
      std::strlen(existing->value.text) >= length) {
    // The text's address does not change, so Notify is not needed: bound text and data pointers
    // already lead to it, and bound numbers stay 0. memmove allows text to be part of the stored
    // text itself. Only the present length counts as room: "abcdef" can become "abc" in place, but
    // "abcd" after that takes new arena room.
    std::memmove(const_cast<char*>(existing->value.text), text, length + 1);
    Changed();
    if (writeObserver_ != nullptr) writeObserver_(key, writeObserverContext_);
    return 0;
  }
  size_t need = RoundArena(length + 1);
  if (existing == nullptr) {
    if (!table_->HasFreeNode()) return 0;
    // Adds what Set will take for the entry and the key, so that Set cannot refuse after the text
    // has already used arena room.
    need += RoundArena(sizeof(Entry)) + RoundArena(std::strlen(key) + 1);
  }
  if (!ArenaFits(need)) return 0;
  char* copy = static_cast<char*>(ArenaAlloc(length + 1));
  std::memmove(copy, text, length + 1);
  Value v;
  v.type = kString;
  v.text = copy;
  return Set(key, v);
}

// There is one observer at a time, and a null one switches the calls off. Set and SetString call
// it after each stored write; Remove does not.
void Mirelin::SetWriteObserver(WriteObserver observer, void* context) {
  writeObserver_ = observer;
  writeObserverContext_ = context;
}

int Mirelin::SetInt(const char* key, int32_t value) {
  Value v;
  v.type = kInt;
  v.data = nullptr;
  v.i = value;
  return Set(key, v);
}

int Mirelin::SetFloat(const char* key, float value) {
  Value v;
  v.type = kFloat;
  v.data = nullptr;
  std::memcpy(&v.bits, &value, sizeof value);
  return Set(key, v);
}

int Mirelin::SetData(const char* key, void* pointer) {
  Value v;
  v.type = kData;
  v.data = pointer;
  return Set(key, v);
}

// handlerSlot is kept by address and read at each call, so it must be a variable that lives as
// long as the entry.
int Mirelin::SetFunction(const char* key, MirelinHandler* handlerSlot) {
  Value v;
  v.type = kFunction;
  v.handler = handlerSlot;
  return Set(key, v);
}

// The key must be given in the stored upper case. The entry's bindings go with it: setting the key
// again makes a new entry without watchers, and variables bound before keep their last value.
int Mirelin::Remove(const char* key) {
  if (!initialised_ || key == nullptr) return 0;
  Changed();
  return table_->Remove(key) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Bindings

bool Mirelin::Bind(const char* key, void* variable, BindKind kind) {
  Entry* entry = FindEntryUpper(key);
  if (entry == nullptr || variable == nullptr) return false;
  for (Watcher* w = entry->watchers; w != nullptr; w = w->next) {
    if (w->variable == variable) return true;
  }
  // The watcher lives in the arena and keeps the variable's address, which later sets write
  // through, so the variable must live as long as the entry.
  Watcher* watcher = static_cast<Watcher*>(ArenaAlloc(sizeof(Watcher)));
  if (watcher == nullptr) return false;
  watcher->variable = variable;
  watcher->kind = kind;
  watcher->next = entry->watchers;
  entry->watchers = watcher;
  return true;
}

bool Mirelin::BindInt(const char* key, int32_t* variable) {
  if (!initialised_ || key == nullptr || variable == nullptr) return false;
  // Only BindInt makes a missing key, with the value 0; the other three answer false for it.
  if (FindEntryUpper(key) == nullptr) SetInt(key, 0);
  bool bound = Bind(key, variable, kBindInt);
  // Looked up again because SetInt may have been refused by a full table; the variable is then
  // left alone. When only the watcher found no room, the variable still gets the present value but
  // no later ones, and the answer is false.
  const Entry* e = FindEntryUpper(key);
  if (e != nullptr) *variable = (e->value.type == kInt || e->value.type == kFloat) ? e->value.i : 0;
  return bound;
}

bool Mirelin::BindFloat(const char* key, float* variable) {
  const Entry* e = FindEntryUpper(key);
  if (e == nullptr || variable == nullptr) return false;
  bool bound = Bind(key, variable, kBindFloat);
  if (e->value.type == kInt) *variable = static_cast<float>(e->value.i);
  else if (e->value.type == kFloat) std::memcpy(variable, &e->value.bits, sizeof *variable);
  else *variable = 0.0f;
  return bound;
}

bool Mirelin::BindString(const char* key, const char** variable) {
  const Entry* e = FindEntryUpper(key);
  if (e == nullptr || variable == nullptr) return false;
  bool bound = Bind(key, variable, kBindText);
  *variable = e->value.type == kString ? e->value.text : nullptr;
  return bound;
}

bool Mirelin::BindData(const char* key, void** variable) {
  const Entry* e = FindEntryUpper(key);
  if (e == nullptr || variable == nullptr) return false;
  bool bound = Bind(key, variable, kBindData);
  *variable = (e->value.type == kData || e->value.type == kString) ? e->value.data : nullptr;
  return bound;
}

// ---------------------------------------------------------------------------------------------------
// Text and files

namespace {

// A settings file is text: a control character other than a blank or a line end, or lines of content
// of which none was read as a setting, mean the file is damaged or not a settings file at all.
bool LooksLikeSettingsText(const char* text, size_t length, int32_t settingsRead) {
  bool content = false;
  bool lineStart = true;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == '\n') {
      lineStart = true;
      continue;
    }
    if (!lineStart || c == ' ' || c == '\t' || c == '\r' || c == '\f') continue;
    lineStart = false;
    // A comment or a section heading is not a setting of its own.
    const bool comment = c == '/' && i + 1 < length && text[i + 1] == '/';
    if (!comment && c != '[') content = true;
  }
  // One setting read is enough. A file of comments and headings alone passes with none, while a
  // line "hello" with no settings read fails.
  return settingsRead > 0 || !content;
}

}  // namespace

// Answers how many settings were taken over. An absent file is no error and quietly gives 0; one
// that exists but cannot be loaded is reported.
int32_t Mirelin::LoadFile(const char* name, const char* prefix) {
  if (!initialised_ || loadingDisabled_ != 0 || files_ == nullptr || name == nullptr) return 0;
  if (!files_->Exists(name)) return 0;
  size_t size = 0;
  MirelinRequest request{16, 1, 1, "System", 0};
  void* data = files_->LoadWithSize("System", name, request, &size);
  if (data == nullptr) {
    // There but unreadable (a folder, a device, no permission): its settings would vanish unnoticed.
    PRINT_alert("Mirelin - %s cannot be read: none of its settings are used\n", name);
    return 0;
  }
  const char* text = static_cast<const char*>(data);
  size_t skip = SkipByteOrderMark(text, size);
  int32_t count = ParseText(text + skip, size - skip, prefix);
  // A warning only: by now ParseText has stored whatever it could read, and that stays.
  if (!LooksLikeSettingsText(text + skip, size - skip, count))
    PRINT_alert("Mirelin - %s is not a settings text (%d settings read from %zu bytes)\n", name, count, size);
  // Can be freed at once, because the database copies the keys and texts it stores from here.
  files_->Free(data);
  return count;
}

int32_t Mirelin::ParseString(const char* text, const char* prefix) {
  if (!initialised_ || loadingDisabled_ != 0 || text == nullptr) return 0;
  size_t length = strnlen(text, 65535);
  size_t skip = SkipByteOrderMark(text, length);
  return ParseText(text + skip, length - skip, prefix);
}

int32_t Mirelin::ParseText(const char* text, size_t length, const char* prefix) {
  if (!initialised_ || text == nullptr) return 0;
  TokenState* t = new (std::nothrow) TokenState;
  if (t == nullptr) return 0;
  // Cleared once for the whole text, not per entry: the section has to last from its heading to
  // the next one, and before the first heading it must be empty.
  std::memset(t, 0, sizeof *t);
  int32_t count = 0;
  size_t pos = 0;
  while (pos < length) {
    TokenResult r = Tokenize(text, length, pos, *t);
    if (r.next < 0) break;
    size_t next = static_cast<size_t>(r.next);
    if (next <= pos) break;
    pos = next;
    // pos has already moved on, so a refused entry costs only itself and the next one is still
    // read.
    if (r.refused || t->sectionTooLong) continue;
    char fullKey[kKeyBuffer];
    int n;
    // The parts present are joined with "/": prefix "A", section "OPTIONS" and key "RADAR" give
    // "A/OPTIONS/RADAR", and without a prefix "OPTIONS/RADAR". An empty prefix counts as none, or
    // keys would begin with "/".
    const char* p = (prefix != nullptr && prefix[0] != '\0') ? prefix : nullptr;
    if (p != nullptr && t->section[0] != '\0') {
      n = std::snprintf(fullKey, sizeof fullKey, "%s/%s/%s", p, t->section, t->key);
    } else if (p != nullptr) {
      n = std::snprintf(fullKey, sizeof fullKey, "%s/%s", p, t->key);
    } else if (t->section[0] != '\0') {
      n = std::snprintf(fullKey, sizeof fullKey, "%s/%s", t->section, t->key);
    } else {
      n = std::snprintf(fullKey, sizeof fullKey, "%s", t->key);
    }
    if (n < 0 || static_cast<size_t>(n) >= sizeof fullKey) continue;  // composed key too long: refused
    UpperInPlace(fullKey);
    if (ParseValue(fullKey, t->value)) ++count;
  }
  delete t;
  return count;
}

// Turns value text into an entry of a fitting type, or passes it to a handler. "12" and "-0x10"
// become ints, "1.5" a float, while "1.5.2", "1e5", "0X1F" and an empty text stay texts. True
// means that a handler took the value or that the key exists afterwards.
bool Mirelin::ParseValue(const char* key, const char* valueText) {
  if (!initialised_ || key == nullptr) return false;
  if (valueText == nullptr) valueText = "";
  size_t keyLength = std::strlen(key);
  size_t valueLength = std::strlen(valueText);
  if (keyLength >= kKeyBuffer || valueLength >= kValueBuffer) return false;
  char realKey[kKeyBuffer];
  char value[kValueBuffer];
  // Worked on as copies because both are cut below; handlers also receive these buffers, which are
  // gone once this call returns.
  std::memcpy(realKey, key, keyLength + 1);
  std::memcpy(value, valueText, valueLength + 1);

  // "key:HANDLER": a registered handler takes the value instead of the store.
  char* colon = std::strchr(realKey, ':');
  if (colon != nullptr) {
    *colon = '\0';
    // Without a handler of that name the cut stays: the value of "A:B" is then stored under "A".
    MirelinHandler* slot = GetFunction(colon + 1);
    if (slot != nullptr && *slot != nullptr) {
      (*slot)(realKey, value);
      return true;
    }
  }

  // Trailing blanks are cut from the stored text; leading ones (kept by quotes) stay in it.
  while (valueLength > 0 && Blank(value[valueLength - 1])) value[--valueLength] = '\0';
  const char* start = value;
  while (Blank(*start)) ++start;

  bool numeric = *start != '\0';
  bool hex = false;
  bool negative = false;
  bool isFloat = false;
  const char* open = nullptr;
  const char* close = nullptr;
  const char* p = start;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (p[0] == '0' && p[1] == 'x') {
    hex = true;
    p += 2;
  }
  // ReadHex needs the place after the sign and "0x"; ReadDecimal and strtof read from start and
  // take the sign themselves.
  const char* digits = p;
  for (; *p != '\0'; ++p) {
    char c = *p;
    if (c == '(') {
      if (open == nullptr) open = p;
    } else if (c == ')' && open != nullptr) {
      if (close == nullptr) close = p;
    } else if (c == '.' && !isFloat) {
      isFloat = true;
    } else if (!(hex ? HexDigit(c) : Digit(c))) {
      numeric = false;
    }
  }

  if (open != nullptr && close != nullptr) {
    // "NAME(argument)": only a handler registered by the program is called.
    size_t nameLength = static_cast<size_t>(open - start);
    char name[kValueBuffer];  // the name comes from the value text
    std::memcpy(name, start, nameLength);
    name[nameLength] = '\0';
    // Looked up as spelled in the value, so the name must be in upper case there. An empty name,
    // as in "(5)", names no handler and the value is stored as text.
    MirelinHandler* slot = nameLength > 0 ? GetFunction(name) : nullptr;
    if (slot != nullptr && *slot != nullptr) {
      char argument[kValueBuffer];
      // For "SET(12)" open is at 3 and close at 6: 6 - 3 - 1 gives the 2 characters of "12".
      size_t argumentLength = static_cast<size_t>(close - open - 1);
      std::memcpy(argument, open + 1, argumentLength);
      argument[argumentLength] = '\0';
      (*slot)(realKey, argument);
      return true;
    }
    return SetString(realKey, value) != 0 || Exists(realKey);
  }
  if (!numeric) return SetString(realKey, value) != 0 || Exists(realKey);
  if (isFloat) {
    float f = std::strtof(start, nullptr);
    return SetFloat(realKey, f) != 0 || Exists(realKey);
  }
  int32_t i = hex ? ReadHex(digits, negative) : ReadDecimal(start);
  return SetInt(realKey, i) != 0 || Exists(realKey);
}

// ---------------------------------------------------------------------------------------------------
// Iteration and diagnostics

void Mirelin::BeginIteration(MirelinIterator* iterator, const char* pattern) const {
  if (iterator == nullptr) return;
  size_t n = 0;
  if (pattern != nullptr) {
    // Upper case because the stored keys are. A null pattern becomes an empty one, which matches
    // every key; one too long for the buffer is cut.
    for (; pattern[n] != '\0' && n < sizeof iterator->pattern_ - 1; ++n) iterator->pattern_[n] = Upper(pattern[n]);
  }
  iterator->pattern_[n] = '\0';
  iterator->patternLength_ = static_cast<int32_t>(n);
  // An uninitialised database gives the cursor no table, so the first Next answers null.
  iterator->cursor_.Reset(initialised_ ? table_ : nullptr);
}

const char* MirelinIterator::Next() {
  void* value = nullptr;
  const char* key = nullptr;
  while (cursor_.Next(&value, &key)) {
    if (key != nullptr && MatchPattern(key, pattern_)) return key;
  }
  return nullptr;
}

// Without verbose the entries are left out and only the arena figures are printed.
void Mirelin::Dump(bool verbose) const {
  DebugLine("\n===========================\nMirelin Database Contents:\n");
  if (verbose) {
    DebugLine("Type:   Key : Value\n");
    DebugLine("====    ===   =====\n");
    MirelinIterator it;
    BeginIteration(&it, "*");
    for (const char* key = it.Next(); key != nullptr; key = it.Next()) {
      const Entry* e = FindEntry(key);
      if (e == nullptr) continue;
      switch (e->value.type) {
        case kData:
          DebugLine("DATA:     %s : 0x%08" PRIxPTR "\n", key, reinterpret_cast<uintptr_t>(e->value.data));
          break;
        case kString:
          DebugLine("STRING:   %s : %s\n", key, e->value.text != nullptr ? e->value.text : "");
          break;
        case kInt:
          DebugLine("INT:      %s : %i\n", key, e->value.i);
          break;
        case kFloat:
          DebugLine("FLOAT:    %s : %f\n", key, static_cast<double>(GetFloat(key)));
          break;
        default:
          DebugLine("FUNCTION: %s : 0x%08" PRIxPTR "\n", key, reinterpret_cast<uintptr_t>(e->value.handler));
          break;
      }
    }
  }
  DebugLine("===========================\n");
  DebugLine("Database Size: %i bytes\n", static_cast<int>(ArenaSize()));
  DebugLine("Database Used: %i bytes\n", static_cast<int>(ArenaUsed()));
  DebugLine("Database Free: %i bytes\n", static_cast<int>(arenaEnd_ - arenaCursor_));
  DebugLine("===========================\n");
}

// The second argument is ignored, as in GetInt: an absent key gives 0.
int32_t GetTunableInt(const char* key, int32_t) { return Mirelin::Instance().GetInt(key); }
