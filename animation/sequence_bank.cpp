#include "animation/sequence_bank.h"

#include <cmath>
#include <cstring>
#include <new>

#include "animation/actor_anim.h"
#include "animation/canned_instance.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_instance.h"
#include "platform/core/sys.h"
#include "platform/math/vmath.h"
#include "platform/memory/mem.h"

namespace Animation {

SequenceBankRegistry g_sequenceBankRegistry;
SequenceBank* g_globalSequenceBank = nullptr;

namespace {
// Counts every bank built, so that a bank built where a freed one stood is still told apart.
uint32_t s_bankLoads = 0;
}  // namespace
void* g_bankAnimContext = nullptr;

float SEQ_wrapFar(float a) {
  if (a >= -0.5f && a < 0.5f) return a;
  // floor, not an integer cast: banks may carry any float, infinities and NaN included.
  float f = a - std::floor(a + 0.5f);
  if (f >= 0.5f) f -= 1.0f;
  if (f < -0.5f) f += 1.0f;
  return f;
}

// ---------------------------------------------------------------- reader

bool BankReader::Need(size_t n, const char* why) {
  if (m_error != nullptr) return false;
  if (n > m_size - m_pos) {
    m_error = why;
    return false;
  }
  return true;
}

const uint8_t* BankReader::Bytes(size_t n) {
  if (!Need(n, "the image ends inside a record")) return nullptr;
  const uint8_t* p = m_data + m_pos;
  m_pos += n;
  return p;
}

uint8_t BankReader::U8() {
  const uint8_t* p = Bytes(1);
  return p != nullptr ? p[0] : 0;
}

uint16_t BankReader::U16() {
  const uint8_t* p = Bytes(2);
  return p != nullptr ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
}

uint32_t BankReader::U32() {
  const uint8_t* p = Bytes(4);
  return p != nullptr ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                      : 0;
}

float BankReader::F32() {
  const uint32_t u = U32();
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

void BankReader::Pad(size_t recordStart) {
  const size_t len = m_pos - recordStart;
  Skip((4 - len % 4) % 4);
}

// ---------------------------------------------------------------- arena

void* BankArena::Take(size_t size, size_t align) {
  if (align < 8) align = 8;
  if (m_head != nullptr) {
    uint8_t* base = reinterpret_cast<uint8_t*>(m_head);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(base) + m_head->used + align - 1) & ~(uintptr_t)(align - 1);
    const size_t used = at - reinterpret_cast<uintptr_t>(base);
    if (used + size <= m_head->size) {
      m_head->used = used + size;
      return reinterpret_cast<void*>(at);
    }
  }
  const size_t header = (sizeof(Chunk) + 15) & ~size_t(15);
  size_t chunk = header + size + align;
  if (chunk < 16384) chunk = 16384;
  if (chunk > 0x7FFFFFFF) return nullptr;
  void* mem = MEM_allocalign("Animation::SequenceBank:SequenceBankLookupTable", static_cast<int32_t>(chunk), 16, 0, 0);
  if (mem == nullptr) return nullptr;
  std::memset(mem, 0, chunk);
  Chunk* c = static_cast<Chunk*>(mem);
  c->next = m_head;
  c->size = chunk;
  c->used = header;
  m_head = c;
  return Take(size, align);
}

void BankArena::Release() {
  while (m_head != nullptr) {
    Chunk* next = m_head->next;
    MEM_free(m_head);
    m_head = next;
  }
}

// ---------------------------------------------------------------- motion records

bool ReadMotionRecord(BankReader& in, BankArena& arena, SequenceBank* bank, MotionRecord* out) {
  const size_t start = in.Pos();
  MotionRecord r = {};
  r.endHeading = in.F32();
  r.targetKind = in.U16();
  r.blendTicks = in.U16();
  r.blendCurve = in.U16();
  r.linkTicks = in.U16();
  r.targetIndex = in.U16();
  r.value0 = in.U16();
  if (r.targetKind == 1) {
    const uint16_t startTick = in.U16();
    in.Pad(start);
    if (!in.Ok()) return false;
    void* mem = arena.Take(sizeof(CannedMotionTarget));
    if (mem == nullptr) {
      in.Fail("no memory for the bank");
      return false;
    }
    r.target = new (mem) CannedMotionTarget(r.targetIndex, bank, startTick);
  } else if (r.targetKind == 6) {
    const float speed = in.F32();
    const float phase = in.F32();
    const float offset = in.F32();
    if (!in.Ok()) return false;
    void* mem = arena.Take(sizeof(MoveGroupMotionTarget));
    if (mem == nullptr) {
      in.Fail("no memory for the bank");
      return false;
    }
    r.target = new (mem) MoveGroupMotionTarget(r.targetIndex, bank, speed, phase, offset);
  }
  *out = r;
  return in.Ok();
}

Sequence* CannedMotionTarget::Resolve() const {
  if (m_bank == nullptr) return nullptr;
  Sequence* s = m_bank->At(m_targetIndex);
  if (s != nullptr && s->GetKind() == 1) return s;
  s = m_bank->At(0);
  return s != nullptr && s->GetKind() == 1 ? s : nullptr;
}

void CannedMotionTarget::CreateInstance(InstanceRef* out, bool) {
  out->Reset();
  if (CannedSequence* s = SEQ_asCanned(Resolve()))
    SEQ_makeInstance<CannedSequenceInstance>(out, s, 1.0f, static_cast<float>(m_startTick), false);
}

Sequence* MoveGroupMotionTarget::Resolve() const {
  Sequence* s = m_bank != nullptr ? m_bank->At(m_targetIndex) : nullptr;
  return s != nullptr && s->GetKind() == 6 ? s : nullptr;
}

void MoveGroupMotionTarget::CreateInstance(InstanceRef* out, bool mirror) {
  out->Reset();
  if (mirror) {
    m_phase += 0.25f;
    if (m_phase >= 1.0f) m_phase -= 1.0f;
  }
  if (auto* group = static_cast<MoveGroupSequence*>(Resolve()))
    SEQ_makeInstance<MoveGroupInstance>(out, group, m_headingOffset, m_startSpeed, m_phase);
}

// ---------------------------------------------------------------- bank

uint32_t SequenceBank::HashName(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    const int32_t c = static_cast<signed char>(*p);
    h = (h << 4) + static_cast<uint32_t>(c);
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h;
}

bool SequenceBank::Build(BankReader& in, BankArena& arena, bool reload) {
  const uint8_t* magic = in.Bytes(4);
  if (magic == nullptr) return false;
  if (magic[0] != 'S' || magic[1] != 'Q' || magic[2] != 'B') {
    in.Fail("not a sequence bank (bad magic)");
    return false;
  }
  if (magic[3] != kBankVersion) {
    in.Fail("sequence bank of an unknown version");
    return false;
  }
  const int32_t n = in.I32();
  const int32_t k = in.I32();
  const int32_t l = in.I32();
  const int32_t a = in.I32();
  const int32_t b = in.I32();
  in.I32();  // record-memory hint: the records are sized from the contents instead
  if (!in.Ok()) return false;
  if (n < 0 || n > 0xFFFF) return in.Fail("sequence count out of range"), false;
  if (reload && n != m_count) return in.Fail("a reload must keep the sequence count"), false;
  if (k < 0 || l < 0 || a < 0 || b < 0) return in.Fail("negative count or size in the header"), false;
  // Every count is bounded by the bytes that must hold it before anything is allocated for it.
  if (static_cast<uint64_t>(a) + static_cast<uint64_t>(b) + 36ull * static_cast<uint64_t>(k) + 16ull * l +
          (24ull + 4 + 16 + 8) * n >
      in.Left())
    return in.Fail("the header's counts need more bytes than the image holds"), false;

  in.Skip(static_cast<size_t>(a));
  const uint8_t* pool = in.Bytes(static_cast<size_t>(b));
  char* poolCopy = arena.Array<char>(static_cast<size_t>(b) + 1);
  if (b > 0 && poolCopy == nullptr) return in.Fail("no memory for the bank"), false;
  if (b > 0) std::memcpy(poolCopy, pool, static_cast<size_t>(b));

  int32_t* grid = arena.Array<int32_t>(9 * static_cast<size_t>(k));
  if (k > 0 && grid == nullptr) return in.Fail("no memory for the bank"), false;
  for (int32_t i = 0; i < 9 * k; ++i) grid[i] = in.I32();

  MotionRecord** motions = arena.Array<MotionRecord*>(static_cast<size_t>(l));
  MotionRecord* motionStore = arena.Array<MotionRecord>(static_cast<size_t>(l));
  if (l > 0 && (motions == nullptr || motionStore == nullptr)) return in.Fail("no memory for the bank"), false;
  for (int32_t i = 0; i < l && in.Ok(); ++i) {
    motions[i] = &motionStore[i];
    ReadMotionRecord(in, arena, this, &motionStore[i]);
  }

  SequenceRootRecord* roots = arena.Array<SequenceRootRecord>(static_cast<size_t>(n));
  if (n > 0 && roots == nullptr) return in.Fail("no memory for the bank"), false;
  for (int32_t i = 0; i < n && in.Ok(); ++i) {
    SequenceRootRecord& r = roots[i];
    r.sequenceIndex = in.U16();
    r.nextVariant = in.U16();
    r.firstVariant = in.U16();
    r.rootX = in.F32();
    r.rootY = in.F32();
    r.rootZ = in.F32();
    r.rootHeading = in.F32();
    in.Skip(2);
  }
  if (!in.Ok()) return false;

  // The new sequences are published as they are built: a group looks its members up through the bank.
  Sequence** sequences = arena.Array<Sequence*>(static_cast<size_t>(n));
  if (n > 0 && sequences == nullptr) return in.Fail("no memory for the bank"), false;
  m_count = n;
  m_sequences = sequences;
  m_motionCount = l;
  m_motionRecords = motions;
  m_roots = roots;
  m_stringPool = poolCopy;
  m_stringPoolSize = b;
  m_columns = k;
  m_grid = grid;
  for (int32_t i = 0; i < n && in.Ok(); ++i) {
    const int32_t kind = in.I32();
    if (!in.Ok()) break;
    if (kind < 1 || kind > 8) {
      in.Fail("a sequence of an unknown kind");
      break;
    }
    sequences[i] = SEQ_build(kind, in, arena, static_cast<uint32_t>(m_id) << 16 | static_cast<uint32_t>(i), this);
  }
  if (!in.Ok()) return false;

  if (!reload) {
    uint32_t* hashes = static_cast<uint32_t*>(n > 0 ? MEM_alloc("Animation::mSeqHashes", n * 4, 0) : nullptr);
    uint16_t* ids = static_cast<uint16_t*>(n > 0 ? MEM_alloc("Animation::mSeqIds", n * 2, 0) : nullptr);
    if (n > 0 && (hashes == nullptr || ids == nullptr)) {
      if (hashes != nullptr) MEM_free(hashes);
      if (ids != nullptr) MEM_free(ids);
      return in.Fail("no memory for the bank's name table"), false;
    }
    for (int32_t i = 0; i < n; ++i) hashes[i] = in.U32();
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t v = in.U32() & 0xFFFF;
      if (in.Ok() && v >= static_cast<uint32_t>(n)) in.Fail("a name entry names a sequence beyond the bank");
      ids[i] = static_cast<uint16_t>(v);
    }
    for (int32_t i = 1; i < n && in.Ok(); ++i)
      if (hashes[i] > hashes[i - 1]) in.Fail("the name hashes are not in descending order");
    if (!in.Ok()) {
      if (hashes != nullptr) MEM_free(hashes);
      if (ids != nullptr) MEM_free(ids);
      return false;
    }
    m_nameHashes = hashes;
    m_nameIndices = ids;
  }
  return true;
}

bool SequenceBank::Load(const uint8_t* image, size_t size, void* animContext, bool reload, const char** error) {
  const char* why = nullptr;
  if (image == nullptr) why = "no image";
  else if (reload && !m_loaded) why = "a reload of a bank that is not loaded";
  else if (!reload && m_loaded) why = "the bank is loaded already";
  else if (!reload && g_sequenceBankRegistry.Full()) why = "the bank registry is full (five banks)";
  if (why != nullptr) {
    PRINT_printf(PRINT_CH_ALERT, "SequenceBank::Load: %s\n", why);
    if (error != nullptr) *error = why;
    return false;
  }

  // Keep the present bank until the new one is whole, so that a refused image changes nothing.
  const uint8_t oldId = m_id;
  const int32_t oldCount = m_count;
  Sequence** oldSequences = m_sequences;
  char* oldPool = m_stringPool;
  const int32_t oldPoolSize = m_stringPoolSize;
  const int32_t oldColumns = m_columns;
  int32_t* oldGrid = m_grid;
  const int32_t oldMotionCount = m_motionCount;
  MotionRecord** oldMotions = m_motionRecords;
  SequenceRootRecord* oldRoots = m_roots;

  if (!reload) m_id = g_sequenceBankRegistry.NextId();
  BankArena arena;
  BankReader in(image, size);
  if (!Build(in, arena, reload)) {
    for (int32_t i = 0; i < m_count && m_sequences != oldSequences && m_sequences != nullptr; ++i)
      if (m_sequences[i] != nullptr) m_sequences[i]->~Sequence();
    arena.Release();
    m_id = oldId;
    m_count = oldCount;
    m_sequences = oldSequences;
    m_stringPool = oldPool;
    m_stringPoolSize = oldPoolSize;
    m_columns = oldColumns;
    m_grid = oldGrid;
    m_motionCount = oldMotionCount;
    m_motionRecords = oldMotions;
    m_roots = oldRoots;
    PRINT_printf(PRINT_CH_ALERT, "SequenceBank::Load: refused at byte %zu: %s\n", in.Pos(), in.Error());
    if (error != nullptr) *error = in.Error();
    return false;
  }
  if (reload) {
    for (int32_t i = 0; i < oldCount; ++i)
      if (oldSequences[i] != nullptr) oldSequences[i]->~Sequence();
    m_arena.Release();
  }
  m_arena = arena;
  m_lastFound = nullptr;
  m_searching = false;
  m_loadSerial = ++s_bankLoads;
  if (!reload) {
    g_sequenceBankRegistry.Add(this);
    m_loaded = true;
  }
  g_bankAnimContext = animContext;
  return true;
}

SequenceBank* SequenceBank::LoadFromImage(const uint8_t* image, size_t size, void* animContext, const char** error) {
  void* mem = MEM_allocalign("Animation::Global SequenceBank", sizeof(SequenceBank), 16, 0, 0);
  if (mem == nullptr) {
    if (error != nullptr) *error = "no memory for the bank";
    return nullptr;
  }
  SequenceBank* bank = new (mem) SequenceBank();
  if (!bank->Load(image, size, animContext, false, error)) {
    Delete(bank);
    return nullptr;
  }
  return bank;
}

void SequenceBank::Delete(SequenceBank* bank) {
  if (bank == nullptr) return;
  bank->~SequenceBank();
  MEM_free(bank);
}

void SequenceBank::Unload() {
  if (!m_loaded) return;
  // A body's sample put off plays this bank's sequences: it is built while they are here.
  ActorAnim::SettleSampledPoses();
  g_sequenceBankRegistry.Remove(this);
  if (g_globalSequenceBank == this) g_globalSequenceBank = nullptr;
  for (int32_t i = 0; i < m_count; ++i)
    if (m_sequences[i] != nullptr) m_sequences[i]->~Sequence();
  m_arena.Release();
  if (m_nameHashes != nullptr) MEM_free(m_nameHashes);
  if (m_nameIndices != nullptr) MEM_free(m_nameIndices);
  m_nameHashes = nullptr;
  m_nameIndices = nullptr;
  m_sequences = nullptr;
  m_motionRecords = nullptr;
  m_roots = nullptr;
  m_grid = nullptr;
  m_stringPool = nullptr;
  m_count = m_columns = m_motionCount = m_stringPoolSize = 0;
  m_lastFound = nullptr;
  m_searching = false;
  m_loaded = false;
}

Sequence* SequenceBank::FindByName(const char* name, int32_t) const {
  if (name == nullptr || m_count == 0) return nullptr;
  const uint32_t h = HashName(name);
  int32_t lo = 0, hi = m_count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (h == m_nameHashes[mid]) return m_sequences[m_nameIndices[mid]];
    if (h < m_nameHashes[mid]) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

int32_t SequenceBank::GridCell(int32_t kind, int32_t category) const {
  if (kind < 0 || kind > 8 || category < 0 || category >= m_columns) return -1;
  return m_grid[kind * m_columns + category];
}

Sequence* SequenceBank::FindFirst(int32_t kind, int32_t category, int32_t mask, bool exact) {
  m_searchKind = kind;
  m_searchCategory = category;
  m_searchMask = mask;
  m_searchExact = mask == -1 ? false : exact;
  m_lastFound = nullptr;
  m_searching = true;
  return FindNext();
}

Sequence* SequenceBank::FindNext() {
  if (!m_searching) return nullptr;  // the last call ended the scan
  int32_t i;
  if (m_lastFound != nullptr) {
    i = m_lastFound->index + 1;
  } else if (m_searchCategory < 0 || m_searchCategory >= m_columns) {
    i = 0;
  } else {
    i = GridCell(m_searchKind, m_searchCategory);
    if (i < 0) i = m_count;  // a cell no sequence can start at
  }
  for (; i < m_count; ++i) {
    Sequence* s = m_sequences[i];
    if (s == nullptr) break;
    const int32_t kind = s->GetKind();
    if ((kind != 0 && kind != m_searchKind) || s->category != m_searchCategory) break;
    const uint32_t mask = static_cast<uint32_t>(m_searchMask);
    if (m_searchExact && (s->flags & mask) != mask) continue;
    const bool match = m_searchMask == 0 ? s->flags == 0 : (m_searchMask < 0 || (s->flags & mask) != 0);
    if (match) {
      m_lastFound = s;
      return s;
    }
  }
  m_lastFound = nullptr;
  m_searching = false;
  return nullptr;
}

bool SequenceBank::GetCannedSequence(uint32_t index, Sequence** out) const {
  Sequence* s = At(static_cast<int32_t>(index & 0xFFFF));
  *out = s != nullptr && s->GetKind() == 1 ? s : nullptr;
  return *out != nullptr;
}

bool SequenceBank::GetMoveGroupItem(uint32_t index, MoveGroupSequence** out) const {
  Sequence* s = At(static_cast<int32_t>(index & 0xFFFF));
  *out = s != nullptr && s->GetKind() == 6 ? static_cast<MoveGroupSequence*>(s) : nullptr;
  return *out != nullptr;
}

const SequenceRootRecord* SequenceBank::RootOf(const Sequence* s) const {
  if (s == nullptr || s->bankId != m_id || !m_loaded) return nullptr;
  return RootRecord(s->index);
}

int32_t SequenceBank::GetVariantCount(const Sequence* s) const {
  const SequenceRootRecord* r = RootOf(s);
  if (r == nullptr) return 0;
  // A walk never takes more steps than there are sequences, whatever the links say.
  int32_t count = 0;
  for (uint32_t at = r->firstVariant; at != 0xFFFF && at < static_cast<uint32_t>(m_count) && count < m_count;
       at = m_roots[at].nextVariant)
    ++count;
  return count > 0 ? count : 1;
}

uint32_t SequenceBank::GetFirstVariantHandle(const Sequence* s) const {
  const SequenceRootRecord* r = RootOf(s);
  return r != nullptr ? static_cast<uint32_t>(m_id) << 16 | r->firstVariant : kNoSequence;
}

uint32_t SequenceBank::GetVariantHandle(const Sequence* s, int32_t n) const {
  const SequenceRootRecord* r = RootOf(s);
  if (r == nullptr || n < 0 || n >= GetVariantCount(s)) return kNoSequence;
  uint32_t at = r->firstVariant;
  for (int32_t i = 0; i < n; ++i) {
    if (at >= static_cast<uint32_t>(m_count)) return kNoSequence;
    at = m_roots[at].nextVariant;
  }
  return at == 0xFFFF ? kNoSequence : (static_cast<uint32_t>(m_id) << 16 | at);
}

void SequenceBank::GetRootOffset(const Sequence* s, float* x, float* y, float* z) const {
  const SequenceRootRecord* r = RootOf(s);
  if (r == nullptr) return;
  *x = r->rootX;
  *y = r->rootY;
  *z = r->rootZ;
}

float SequenceBank::GetRootHeading(const Sequence* s) const {
  const SequenceRootRecord* r = RootOf(s);
  return r != nullptr ? r->rootHeading : 0.0f;
}

void SequenceBank::GetOffsetBetween(const Sequence* a, const Sequence* b, float* distance, float* heading) const {
  const SequenceRootRecord* ra = RootOf(a);
  const SequenceRootRecord* rb = RootOf(b);
  if (ra == nullptr || rb == nullptr) return;
  const float dx = ra->rootX - rb->rootX;
  const float dz = ra->rootZ - rb->rootZ;
  *distance = MATH_sqrt(dx * dx + dz * dz);
  *heading = SEQ_wrap(MATH_atan2(dx, dz) - rb->rootHeading);
}

void SequenceBank::GetHeadingBetween(const Sequence* a, const Sequence* b, float* heading) const {
  const SequenceRootRecord* ra = RootOf(a);
  const SequenceRootRecord* rb = RootOf(b);
  if (ra == nullptr || rb == nullptr) return;
  *heading = SEQ_wrap(ra->rootHeading - rb->rootHeading);
}

// ---------------------------------------------------------------- registry

void SequenceBankRegistry::Reset() {
  *this = SequenceBankRegistry();
}

bool SequenceBankRegistry::Add(SequenceBank* bank) {
  if (bank == nullptr || Full()) return false;
  m_entries[m_count++] = {bank->Id(), bank};
  for (;;) {
    ++m_nextId;
    bool held = false;
    for (int32_t i = 0; i < m_count; ++i) held = held || m_entries[i].id == m_nextId;
    if (!held) break;
  }
  return true;
}

void SequenceBankRegistry::Remove(SequenceBank* bank) {
  if (bank == nullptr) return;
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_entries[i].id != bank->Id() || m_entries[i].bank != bank) continue;
    for (int32_t j = i + 1; j < m_count; ++j) m_entries[j - 1] = m_entries[j];
    --m_count;
    m_entries[m_count] = {};
    return;
  }
}

SequenceBank* SequenceBankRegistry::Find(int32_t id) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (m_entries[i].id == id) return m_entries[i].bank;
  return nullptr;
}

bool SequenceBankRegistry::Resolve(uint32_t handle, Sequence** out) const {
  SequenceBank* bank = Find(static_cast<int32_t>(handle >> 16));
  *out = bank != nullptr ? bank->At(static_cast<int32_t>(handle & 0xFFFF)) : nullptr;
  return *out != nullptr;
}

}  // namespace Animation

Animation::Sequence* ANIM_getCannedSequence(uint32_t index) {
  Animation::Sequence* s = nullptr;
  if (Animation::g_globalSequenceBank != nullptr) Animation::g_globalSequenceBank->GetCannedSequence(index, &s);
  return s;
}

uint32_t ANIM_getHandleByName(const char* name) {
  Animation::Sequence* s =
      Animation::g_globalSequenceBank != nullptr ? Animation::g_globalSequenceBank->FindByName(name) : nullptr;
  return s != nullptr ? s->Handle() : Animation::kNoSequence;
}
