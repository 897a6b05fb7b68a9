/*
 * Turns an index and an archive image, both held in g_library, into one parsed routine at a time.
 * SETPLAY_find takes over a pending source, scans the index run of the wanted kind and hands the
 * matching position to SETPLAY_load. That builds the member's name, unpacks archive and member
 * where needed and passes the bytes to SETPLAY_parse, which builds the result in g_block. The
 * parsed records hold copies of the file's values, so the unpack buffers are freed before the
 * routine is returned. Failed lookups and parses leave their reason in g_error.
 */
#include "match/setpieces/setplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/file/bigdir.h"
#include "platform/file/lz.h"

namespace {

struct IndexEntry {
  int32_t kind, number, variant;
};

// The default values are the empty state that SETPLAY_freeLibrary restores. entries is owned and
// deleted there; archive is borrowed from the caller.
struct Library {
  const uint8_t* archive = nullptr;
  size_t archiveSize = 0;
  IndexEntry* entries = nullptr;
  int32_t entryCount = 0;
  // One -1 for each kind: a further kind without its own initialiser would start at 0 and read as
  // "first at entry 0" instead of "none".
  int32_t firstOfKind[SETPLAY_KINDS] = {-1, -1, -1};
};
Library g_library;

// The parse block. Counted against SETPLAY_BLOCK_BYTES in the routines' own layout; held here in the
// machine's layout, whose pointers and padding need at most twice as much.
alignas(16) uint8_t g_block[SETPLAY_BLOCK_BYTES * 2 + 256];
SetPlayError g_error = SETPLAY_OK;
SETPLAY_SOURCEFN g_source = nullptr;
// Set by a load request; the source is read at the next lookup.
bool g_sourcePending = false;
void takePendingSource();

// Indexed by kind, so the order must follow the SETPLAY_ kind values.
const char* const kPrefix[SETPLAY_KINDS] = {"CRNR", "DFK", "IFK"};

// Returns null so that a caller can record, print and leave in one statement.
SetPlay* fail(SetPlayError e, const char* what) {
  g_error = e;
  PRINT_printf(PRINT_CH_ALERT, "Set plays: %s (%s)\n", what, SETPLAY_errorText(e));
  return nullptr;
}

// Each advance is checked first, so at_ stays within n_ and n_ - at_ cannot wrap. A failed read
// moves nothing and leaves the output unset. Words are copied byte for byte, which takes the
// machine's byte order and needs no alignment of the data.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool word(uint32_t* out) {
    if (n_ - at_ < 4 || at_ > n_) return false;
    std::memcpy(out, p_ + at_, 4);
    at_ += 4;
    return true;
  }
  bool i32(int32_t* out) {
    uint32_t w;
    if (!word(&w)) return false;
    std::memcpy(out, &w, 4);
    return true;
  }
  bool f32(float* out) {
    uint32_t w;
    if (!word(&w)) return false;
    std::memcpy(out, &w, 4);
    return true;
  }
  bool skip(size_t bytes) {
    if (n_ - at_ < bytes) return false;
    at_ += bytes;
    return true;
  }
  size_t left() const { return n_ - at_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

// Hands out g_block from the front. A new Arena starts at 0 again, which is what overwrites the
// previous parse. Nothing is constructed or cleared, so the parser must fill each field itself.
class Arena {
 public:
  template <typename T>
  T* take(size_t count) {
    const size_t align = alignof(T);
    // Rounds up to the type's alignment: with 52 bytes used and an alignment of 8, the next record
    // starts at 56.
    size_t at = (used_ + align - 1) / align * align;
    // The count is limited first, so that sizeof(T) * count cannot overflow in the second test.
    if (count > sizeof g_block / sizeof(T) || at + sizeof(T) * count > sizeof g_block) return nullptr;
    used_ = at + sizeof(T) * count;
    return reinterpret_cast<T*>(g_block + at);
  }

 private:
  size_t used_ = 0;
};

// The budget the routine format sets, in its own record sizes.
struct Budget {
  // Starts with the set play's own 32 bytes. One role with one step of two keys then adds 4 + 36 +
  // 76, giving 148.
  size_t used = 32;
  bool add(size_t bytes) {
    used += bytes;
    return used <= SETPLAY_BLOCK_BYTES;
  }
};

// A member or archive stored as packed data is unpacked into a buffer the caller frees; a plain one is
// used as it is (*owned stays null).
const uint8_t* unpacked(const uint8_t* data, size_t size, size_t* outSize, uint8_t** owned) {
  *owned = nullptr;
  *outSize = size;
  if (!PACK_ispacked(data, size)) return data;
  const uint32_t full = PACK_unpackedsize(data, size);
  // The size claimed by the packed data is checked before any memory is requested for it.
  if (full == 0 || !PACK_plausiblesize(full, size)) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(full));
  if (!buffer) return nullptr;
  // Only a complete result counts. The buffer is freed here because *owned is still null and the
  // caller would have nothing to free.
  if (PACK_unpack(data, size, buffer, full) != full) {
    std::free(buffer);
    return nullptr;
  }
  *owned = buffer;
  *outSize = full;
  return buffer;
}

}  // namespace

SetPlayError SETPLAY_lastError() { return g_error; }

const char* SETPLAY_errorText(SetPlayError error) {
  switch (error) {
    case SETPLAY_OK: return "no error";
    case SETPLAY_ERR_TRUNCATED: return "the file ends inside a field";
    case SETPLAY_ERR_COUNT: return "a negative count";
    case SETPLAY_ERR_TOO_LARGE: return "the routine does not fit into the 3200-byte parse block";
    case SETPLAY_ERR_MISSING: return "no such routine";
    case SETPLAY_ERR_UNPACK: return "packed data that does not unpack";
  }
  return "unknown error";
}

// The file is nested: each role is followed by its steps, each step by its keys. Every count is
// tested for a negative value, compared with the bytes left and charged to the budget before its
// array is taken, so no loop runs on an unchecked count.
SetPlay* SETPLAY_parse(const void* data, size_t size) {
  g_error = SETPLAY_OK;
  if (!data) return fail(SETPLAY_ERR_TRUNCATED, "no routine data");
  Reader r(static_cast<const uint8_t*>(data), size);
  Arena arena;
  Budget budget;
  SetPlay* sp = arena.take<SetPlay>(1);
  uint32_t header[3];
  float sx, sz;
  int32_t roleCount;
  // The header takes 56 bytes: three words, two floats, the role count and 32 bytes that are
  // passed over.
  if (!sp || !r.word(&header[0]) || !r.word(&header[1]) || !r.word(&header[2]) || !r.f32(&sx) || !r.f32(&sz) ||
      !r.i32(&roleCount) || !r.skip(32))
    return fail(SETPLAY_ERR_TRUNCATED, "routine header");
  if (roleCount < 0) return fail(SETPLAY_ERR_COUNT, "role count");
  // Every role needs at least 24 bytes of file and 36 of budget: counts are checked before any is trusted.
  if (static_cast<size_t>(roleCount) > r.left() / 24) return fail(SETPLAY_ERR_TRUNCATED, "roles");
  // Only the pointers are charged here; each role adds its own 32 bytes in the loop. At most 88
  // roles without steps fit: 32 + 88 * 36 = 3200.
  if (!budget.add(4 * static_cast<size_t>(roleCount))) return fail(SETPLAY_ERR_TOO_LARGE, "roles");
  std::memcpy(sp->header, header, sizeof header);
  sp->spot = {sx, 0.0f, sz};
  sp->roleCount = roleCount;
  sp->roles = arena.take<SetPlayRole*>(static_cast<size_t>(roleCount));
  if (!sp->roles) return fail(SETPLAY_ERR_TOO_LARGE, "roles");
  for (int32_t i = 0; i < roleCount; ++i) {
    int32_t id, flag, stepCount;
    float value, x, z;
    if (!r.i32(&id) || !r.i32(&flag) || !r.f32(&value) || !r.f32(&x) || !r.f32(&z) || !r.i32(&stepCount))
      return fail(SETPLAY_ERR_TRUNCATED, "role");
    if (stepCount < 0) return fail(SETPLAY_ERR_COUNT, "step count");
    // A step takes at least 20 bytes of file, its five words. Dividing the bytes left avoids a
    // product that could overflow.
    if (static_cast<size_t>(stepCount) > r.left() / 20) return fail(SETPLAY_ERR_TRUNCATED, "steps");
    if (!budget.add(32 + 4 * static_cast<size_t>(stepCount))) return fail(SETPLAY_ERR_TOO_LARGE, "role");
    SetPlayRole* role = arena.take<SetPlayRole>(1);
    SetPlayStep** steps = arena.take<SetPlayStep*>(static_cast<size_t>(stepCount));
    if (!role || (stepCount > 0 && !steps)) return fail(SETPLAY_ERR_TOO_LARGE, "role");
    *role = SetPlayRole{id, {x, 0.0f, z}, value, static_cast<uint8_t>(flag > 0 ? 1 : 0), stepCount, steps};
    sp->roles[i] = role;
    for (int32_t s = 0; s < stepCount; ++s) {
      uint32_t words[3];
      int32_t keyCount, stepWord;
      if (!r.word(&words[0]) || !r.word(&words[1]) || !r.word(&words[2]) || !r.i32(&keyCount) ||
          !r.i32(&stepWord))
        return fail(SETPLAY_ERR_TRUNCATED, "step");
      if (keyCount < 0) return fail(SETPLAY_ERR_COUNT, "key count");
      // A key is 20 bytes in the file but 24 in the budget, because the stored position gains a y.
      if (static_cast<size_t>(keyCount) > r.left() / 20) return fail(SETPLAY_ERR_TRUNCATED, "keys");
      if (!budget.add(28 + 24 * static_cast<size_t>(keyCount))) return fail(SETPLAY_ERR_TOO_LARGE, "step");
      SetPlayStep* step = arena.take<SetPlayStep>(1);
      SetPlayKey* keys = arena.take<SetPlayKey>(static_cast<size_t>(keyCount));
      if (!step || (keyCount > 0 && !keys)) return fail(SETPLAY_ERR_TOO_LARGE, "step");
      std::memcpy(step->words, words, sizeof words);
      step->spare = 0;
      step->keyCount = keyCount;
      step->stepWord = stepWord;
      // An empty take still returns an address, the one the next record will use, so a step
      // without keys gets null instead.
      step->keys = keyCount > 0 ? keys : nullptr;
      steps[s] = step;
      for (int32_t k = 0; k < keyCount; ++k) {
        SetPlayKey& key = keys[k];
        float kx, kz;
        if (!r.f32(&kx) || !r.f32(&kz) || !r.i32(&key.a) || !r.f32(&key.b) || !r.i32(&key.c))
          return fail(SETPLAY_ERR_TRUNCATED, "key");
        key.position = {kx, 0.0f, kz};
      }
    }
  }
  return sp;
}

bool SETPLAY_loadLibrary(const void* index, size_t indexSize, const void* archive, size_t archiveSize) {
  SETPLAY_freeLibrary();
  g_sourcePending = false;
  g_library.archive = static_cast<const uint8_t*>(archive);
  g_library.archiveSize = archive ? archiveSize : 0;
  if (!index) return true;
  Reader r(static_cast<const uint8_t*>(index), indexSize);
  int32_t count = 0;
  // Twelve bytes per entry must really be there, which is why the reads in the loop below need no
  // check.
  if (!r.i32(&count) || count < 0 || static_cast<size_t>(count) > r.left() / 12) {
    PRINT_printf(PRINT_CH_ALERT, "Set plays: the index is damaged (%zu bytes for %d entries); no set plays are used\n",
                 indexSize, count);
    return false;
  }
  if (count > 0) {
    g_library.entries = new (std::nothrow) IndexEntry[static_cast<size_t>(count)];
    if (!g_library.entries) return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    IndexEntry& e = g_library.entries[i];
    r.i32(&e.kind);
    r.i32(&e.number);
    r.i32(&e.variant);
    // Entries of an unknown kind keep their place, so positions still match the index, but no
    // kind's run starts at them.
    if (e.kind >= 0 && e.kind < SETPLAY_KINDS && g_library.firstOfKind[e.kind] < 0) g_library.firstOfKind[e.kind] = i;
  }
  // Set last: if the allocation above fails, the count is still 0 and no lookup touches the null
  // array.
  g_library.entryCount = count;
  return true;
}

void SETPLAY_freeLibrary() {
  delete[] g_library.entries;
  g_library = Library{};
  g_sourcePending = false;
}

// Does not take a pending source: after SETPLAY_loadFromSource the count stays 0 until
// SETPLAY_find runs.
int32_t SETPLAY_entryCount() { return g_library.entryCount; }
int32_t SETPLAY_firstOfKind(int32_t kind) {
  return kind >= 0 && kind < SETPLAY_KINDS ? g_library.firstOfKind[kind] : -1;
}

SetPlay* SETPLAY_find(uint32_t code, int32_t variant) {
  // Must come before the first index access, since it may replace the whole library.
  takePendingSource();
  // Code 0x20025 splits into kind 2 and number 37.
  const int32_t kind = static_cast<int32_t>(code >> 16);
  const int32_t number = static_cast<int32_t>(code & 0xFFFF);
  const int32_t first = SETPLAY_firstOfKind(kind);
  if (first < 0) {
    g_error = SETPLAY_ERR_MISSING;
    return nullptr;
  }
  // The run ends at the first entry of another kind, so entries must be grouped by kind. Of
  // duplicates, the first is taken.
  for (int32_t i = first; i < g_library.entryCount && g_library.entries[i].kind == kind; ++i) {
    const IndexEntry& e = g_library.entries[i];
    if (e.variant == variant && e.number == number) return SETPLAY_load(i);
  }
  g_error = SETPLAY_ERR_MISSING;
  return nullptr;
}

SetPlay* SETPLAY_load(int32_t entry) {
  if (entry < 0 || entry >= g_library.entryCount) return fail(SETPLAY_ERR_MISSING, "no such index entry");
  const IndexEntry& e = g_library.entries[entry];
  // The kind is checked here as well, because callers may pass any entry and kPrefix is indexed
  // with it.
  if (e.kind < 0 || e.kind >= SETPLAY_KINDS || !g_library.archive) return fail(SETPLAY_ERR_MISSING, "no archive");
  char name[48];
  // Kind 2, variant 5, number 37 gives "IFKL5I37.FKS".
  std::snprintf(name, sizeof name, "%sL%dI%d.FKS", kPrefix[e.kind], e.variant, e.number);
  uint8_t* ownedArchive = nullptr;
  size_t archiveSize = 0;
  const uint8_t* image = unpacked(g_library.archive, g_library.archiveSize, &archiveSize, &ownedArchive);
  if (!image) return fail(SETPLAY_ERR_UNPACK, "the archive");
  uint32_t memberSize = 0;
  const uint8_t* member = BIGFILE_dataptr(image, archiveSize, name, &memberSize);
  SetPlay* sp = nullptr;
  if (!member) {
    fail(SETPLAY_ERR_MISSING, name);
  } else {
    uint8_t* ownedMember = nullptr;
    size_t size = 0;
    const uint8_t* data = unpacked(member, memberSize, &size, &ownedMember);
    sp = data ? SETPLAY_parse(data, size) : fail(SETPLAY_ERR_UNPACK, name);
    std::free(ownedMember);
  }
  // Freed only after the parse, as the member's bytes may lie inside this image. For a plain
  // archive the pointer is null and nothing happens.
  std::free(ownedArchive);
  return sp;
}

// A start of (100, 0, 200) with a spot of x -5, z 3 gives (-100, 0, 200). A spot coordinate of
// exactly 0 does not mirror, and a null argument leaves out untouched.
void SETPLAY_mirrorPoint(const SetPlayRole* role, const Vec3* spot, Vec3* out) {
  if (!role || !spot || !out) return;
  *out = role->start;
  if (spot->x < 0.0f) out->x = -out->x;
  if (spot->z < 0.0f) out->z = -out->z;
}

void SETPLAY_setSource(SETPLAY_SOURCEFN source) { g_source = source; }

void SETPLAY_loadFromSource() {
  SETPLAY_freeLibrary();
  // Set after the free, which clears the flag. A request made without a source is not remembered.
  g_sourcePending = g_source != nullptr;
}

namespace {

void takePendingSource() {
  if (!g_sourcePending) return;
  // Cleared before the call, so a source that fails is asked once per request, not at every
  // lookup; the library then stays empty.
  g_sourcePending = false;
  const void* index = nullptr;
  const void* archive = nullptr;
  size_t indexSize = 0, archiveSize = 0;
  if (g_source && g_source(&index, &indexSize, &archive, &archiveSize))
    SETPLAY_loadLibrary(index, indexSize, archive, archiveSize);
}

}  // namespace
