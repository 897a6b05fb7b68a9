// Speech library: event queue, choice of the next event, phrase assembly and playback.
//
// Images are read through layout records computed from their counts; every layout is checked against
// the image's byte count before a field of it is used, so a damaged file or header is refused when it
// is handed over and nothing past its end is ever read. The registry links of an event file (a handle
// and a subscriber per event) cannot live in the image's 32-bit fields on a 64-bit build: they are kept
// in a block allocated through the library's hooks and withdrawn when the file is removed.
#include "audio/lib/speech.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "audio/lib/le.h"
#include "audio/lib/voks.h"

namespace {

using snd::rd16;
using snd::rd32;

// Rounds up to the next multiple of 4 and leaves multiples alone: 13 gives 16, 12 stays 12.
uint32_t align4(uint32_t x) { return (x + 3u) & ~3u; }

constexpr int kChannels = 8;
constexpr int kRows = 16;
constexpr int kFiles = 8;
// Sizes the fixed arrays for a template's slots and a phrase's pieces; tryTemplate refuses a
// template with more slots before it fills them.
constexpr int kSlots = 12;
// The candidates of all slots in one template try share this space, so an early slot with many of
// them leaves less room for later ones.
constexpr int kCandidates = 255;
constexpr int kLinkedImages = 16;
constexpr uint32_t kMaxCombinations = 200000;  // a bound on the search, so no file can stall the game

// ---------------------------------------------------------------------------------------------------
// Layouts

struct EventLayout {
  // Offsets in this record count from the start of the image, not from the event; keyRule, keys
  // and follow are 0 when the flags leave those parts out.
  uint32_t base;
  int16_t number;
  uint16_t expiry, priority;
  uint8_t templates, conditions, maxRepeats, filters, flags, args;
  int8_t chance;
  uint32_t conds, rowBytes, required, care, filterTable, keyRule, keys, follow;
  uint8_t followCount;
  uint32_t bytes;  // the whole record from base
};

struct TemplateLayout {
  uint32_t base;
  uint8_t weight, chance, slots, mode, vars, filters;
  uint32_t masks, varTable;
};

struct SlotLayout {
  uint32_t base;
  uint16_t header;
  uint8_t arg, kind;
  int conds;  // attribute conditions, 8 bytes each from base + 8
};

// Tests off first so that size - off cannot wrap below zero; need is 64-bit so that a large
// product can be passed without being cut.
bool fits(uint32_t off, uint64_t need, uint32_t size) { return off <= size && need <= size - off; }

// Walks the variable-sized parts in file order. With 3 templates and 2 conditions the offset table
// ends at 18, the conditions start at 20 and end at 26, the required rows start at 28, the care
// rows at 31, and the filter table at 36. On false the output may be half filled and must not be
// used.
bool eventAt(const uint8_t* f, uint32_t size, uint32_t base, EventLayout* e) {
  if (!fits(base, 12, size)) return false;
  const uint8_t* p = f + base;
  e->base = base;
  e->number = int16_t(rd16(p));
  e->expiry = rd16(p + 2);
  e->priority = rd16(p + 4);
  e->templates = p[6];
  e->conditions = p[7];
  e->maxRepeats = p[8] & 15;
  e->filters = p[8] >> 4;
  e->chance = int8_t(p[9]);
  e->flags = p[10];
  e->args = p[11];
  uint32_t at = 12 + 2u * e->templates;
  e->conds = base + align4(at);
  at = align4(at) + 3u * e->conditions;
  at = align4(at);
  // One bit per condition, rounded up to whole bytes, for each template: 9 conditions take 2
  // bytes.
  e->rowBytes = (e->conditions + 7u) / 8u;
  e->required = base + at;
  e->care = e->required + e->rowBytes * e->templates;
  at = align4(at + 2u * e->rowBytes * e->templates);
  e->filterTable = base + at;
  at = align4(at + 3u * e->filters);
  e->keyRule = e->keys = 0;
  if (e->flags & 0x08) {
    e->keyRule = base + at;
    e->keys = base + at + 4;
    at = align4(at + 4 + 2u * e->templates);
  }
  e->follow = 0;
  e->followCount = 0;
  if (e->flags & 0x10) {
    // The follow count is itself read from the image, so its two bytes are checked before the
    // final check of the whole record can be made.
    if (!fits(base + at, 2, size)) return false;
    e->followCount = f[base + at];
    e->follow = base + at + 2;
    at += 2 + 2u * e->followCount;
  }
  e->bytes = at;
  return fits(base, at, size);
}

// After 8 fixed bytes come one offset byte per slot, padding, the filter masks and the variables.
// With 5 slots and 2 filters the masks start at 16 and the variables at 24. The variables come
// last, so checking their end covers everything before them.
bool templateAt(const uint8_t* f, uint32_t size, uint32_t base, TemplateLayout* t) {
  if (!fits(base, 8, size)) return false;
  const uint8_t* p = f + base;
  t->base = base;
  t->weight = p[0];
  t->chance = p[1];
  t->slots = p[2] >> 2;
  t->mode = p[2] & 3;
  t->vars = p[3];
  t->filters = p[4];
  t->masks = base + align4(8u + t->slots);
  t->varTable = t->masks + 4u * t->filters;
  return fits(t->varTable, 4u * t->vars, size);
}

bool slotAt(const uint8_t* f, uint32_t size, uint32_t base, SlotLayout* s) {
  if (!fits(base, 8, size)) return false;
  const uint8_t* p = f + base;
  s->base = base;
  s->header = rd16(p);
  s->arg = p[2];
  s->kind = p[3];
  // The count is a signed byte; a negative one is read as no conditions.
  s->conds = int8_t(p[4]) < 0 ? 0 : int8_t(p[4]);
  return fits(base, 8u + 8u * uint32_t(s->conds), size);
}

// Offsets are stored in units of 4 bytes. An event's counts from the start of the image, a
// template's from its event and a slot's from its template, so a slot can only be found by going
// down through all three.
uint32_t eventOffset(const uint8_t* f, int i) { return 4u * rd16(f + 24 + 2 * i); }
uint32_t templateOffset(const uint8_t* f, const EventLayout& e, int i) { return e.base + 4u * rd16(f + e.base + 12 + 2 * i); }
uint32_t slotOffset(const uint8_t* f, const TemplateLayout& t, int i) { return t.base + 4u * f[t.base + 8 + i]; }
// The file's variables, one byte each, follow the 16-bit event offsets: with 3 events the offsets
// end at 30 and the variables start at 32.
uint32_t fileVarTable(const uint8_t* f) { return align4(24u + 2u * rd16(f + 16)); }

// The whole event file: every event, template and slot lies inside it.
bool checkEventFile(const uint8_t* f, uint32_t size) {
  // The size test comes first because everything below reads the 24 fixed bytes.
  if (size < 24 || f[0] != 3 || f[1] != 18) return false;
  uint16_t events = rd16(f + 16), vars = rd16(f + 18);
  if (!fits(fileVarTable(f), vars, size) || !fits(24, 2u * events, size)) return false;
  for (int i = 0; i < events; ++i) {
    EventLayout e;
    if (!eventAt(f, size, eventOffset(f, i), &e)) return false;
    for (int t = 0; t < e.templates; ++t) {
      TemplateLayout tl;
      if (!templateAt(f, size, templateOffset(f, e, t), &tl)) return false;
      // Slots past kSlots go unchecked here, which holds only as long as tryTemplate refuses such
      // a template before reading its slots.
      for (int s = 0; s < tl.slots && s < kSlots; ++s) {
        SlotLayout sl;
        if (!slotAt(f, size, slotOffset(f, tl, s), &sl)) return false;
      }
    }
  }
  // An offset of 0 means the file has no subscription records. Otherwise there are 32 bytes per
  // event, followed by a pool of names. Each name must end in a zero byte inside the image, since
  // linkImage passes it on as a plain C string.
  uint32_t subs = rd32(f + 4);
  if (subs) {
    if (!fits(subs, 32ull * events, size)) return false;
    uint32_t pool = subs + 32u * events;
    for (int i = 0; i < events; ++i) {
      uint32_t name = rd32(f + subs + 32 * i);
      if (!fits(pool, uint64_t(name) + 1, size) || !std::memchr(f + pool + name, 0, size - pool - name)) return false;
    }
  }
  return true;
}

struct HeaderLayout {
  uint16_t id, subId;
  uint8_t columns;
  bool partitioned;
  uint8_t samples, history;
  uint32_t unit;
  uint16_t end, copies;
  uint32_t sets, parts, enable, histPos, hist, perms, total;
};

// With 10 samples of 3 columns the sample records end at 62, the column masks take 64 to 75, a
// part count sits at 76 with its enable bits at 77 and 78, and a history of 4 has its position at
// 79 and its entries from 80. Optional parts take no room when absent, so each later offset
// depends on them.
bool headerLayout(const uint8_t* h, uint32_t size, HeaderLayout* l) {
  if (size < 12) return false;
  l->id = rd16(h);
  l->subId = rd16(h + 2);
  l->columns = h[4] & 0x7F;
  l->partitioned = (h[4] & 0x80) != 0;
  l->samples = h[5];
  l->history = h[6];
  // Sample starts are counted in this unit, which ranges from 256 to 65536 bytes.
  l->unit = (uint32_t(h[7]) + 1u) * 256u;
  l->end = rd16(h + 8);
  l->copies = rd16(h + 10);
  uint32_t at = 12u + uint32_t(l->samples) * (l->columns + 2u);
  l->sets = align4(at);
  at = l->sets + 4u * l->columns;
  l->parts = l->enable = 0;
  if (l->partitioned) {
    l->parts = at;
    l->enable = at + 1;
    at += 1 + (l->samples + 7u) / 8u;
  }
  l->histPos = l->hist = 0;
  if (l->history) {
    l->histPos = at;
    l->hist = at + 1;
    at += 1u + l->history;
  }
  l->perms = at;
  // A count of 0xFFFF means the header has no copies and no permission bits; otherwise there is
  // one bit per sample and copy, packed without gaps between copies.
  if (l->copies != 0xFFFF) at += uint32_t((uint64_t(l->copies) * l->samples + 7) / 8);
  l->total = at;
  return at <= size;
}

uint32_t sampleStart(const uint8_t* h, const HeaderLayout& l, int j) {
  // Asking for the sample after the last gives the end of the data, so the length of any sample is
  // the start of the next one less its own.
  if (j >= l.samples) return l.end;
  const uint8_t* p = h + 12 + j * (l.columns + 2);
  // Stored high byte first.
  return uint32_t((p[0] << 8) | p[1]);
}
uint8_t sampleValue(const uint8_t* h, const HeaderLayout& l, int j, int column) {
  return h[12 + j * (l.columns + 2) + 2 + column];
}

// ---------------------------------------------------------------------------------------------------
// State

struct Row {
  // A queued message. The row owns its message block once postMessage has accepted it, and refers
  // to the event by registry entry and offset, so it has to go when the file goes.
  uint32_t time;
  uint16_t sequence;
  uint8_t inUse;
  uint8_t channel;
  int file;          // registry entry of the event's file
  uint32_t event;    // offset of the event record
  int32_t* message;
  int words;
};

struct Piece {
  // headerId is the lasting name of the header; index is only its table position when the phrase
  // was built, and playPhrase looks it up again if the table has moved.
  int32_t headerId;
  int16_t index;
  int16_t copy;
  int16_t sample;
};

struct Phrase {
  int file;
  uint32_t event;
  uint32_t templ;
  uint8_t templateIndex;
  uint8_t ready;
  uint8_t pieces;
  // The phrase's own copy of the message, because the queue row it came from is released right
  // after assembly.
  int32_t* message;
  int words;
  Piece piece[kSlots];
};

struct Channel {
  // count is the number of rows queued for the channel, current the row posted last or -1, and
  // lastCode the event played last or -1.
  int count;
  int current;
  int mode;
  int32_t lastCode;
  int repeats;
  Phrase phrase;
};

struct FileEntry {
  uint8_t* image;
  uint32_t bytes;
  int channel;
};

struct HeaderEntry {
  // Entries are kept sorted by id and sub id for the halving search. The header memory stays with
  // the caller; this library writes into it but does not free it.
  int32_t id;
  uint32_t bytes;
  uint8_t* header;
};

struct Link {
  VOKS_HANDLE handle;
  VOKS_SUBSCRIBER subscriber;
};

struct LinkedImage {
  uint8_t* image;
  Link* links;
  int count;
};

struct HistoryEntry {
  // One ring serves all keys, so heavy drawing under one key pushes out what is remembered for the
  // others.
  int32_t value;
  int32_t key;
};

struct Library {
  SPCH_ALLOC alloc;
  SPCH_FREE release;
  SPCH_HOSTSERVICES host;
  SPCH_PLAYHOOK play;
  int32_t variation;
  int32_t dataRate;
  uint32_t marker;
  HeaderEntry* headers;
  int capacity, headerCount;
  int32_t nextId;
  FileEntry files[kFiles];
  Channel channels[kChannels];
  Row rows[kRows];
  uint32_t timeOffset;
  uint32_t lastPost;
  uint16_t postSequence;
  uint32_t w[6];
  HistoryEntry history[32];
  int historyIndex;
  bool postBusy, updateBusy;
  LinkedImage linked[kLinkedImages];
  int lastDuration;
};

Library g;

// Without a clock every time is 0: no row ever grows old, and the post sequence alone tells which
// message is newer.
uint32_t now() { return g.host.clock ? g.host.clock() : 0; }

void freeBlock(void* p) {
  if (p && g.release) g.release(p);
}

// ---------------------------------------------------------------------------------------------------
// Random numbers

uint32_t step() {
  // Adds neighbouring words from the end of the state towards the front, each sum using the word
  // just updated. The result depends on nothing but the state, so the same seed and the same calls
  // give the same numbers.
  uint32_t* w = g.w;
  uint32_t s4 = w[4] + w[5];
  uint32_t c = s4 < w[4] ? 1u : 0u;
  w[4] = s4;
  for (int i = 3; i >= 1; --i) {
    uint32_t s = w[i] + w[i + 1] + c;
    c = s < w[i] ? 1u : 0u;
    w[i] = s;
  }
  w[0] = w[0] + w[1] + c;
  // Then counts the six words up as one long number with w[5] lowest, going on to the next word
  // only when one rolls over to 0.
  for (int i = 5; i >= 0; --i)
    if (++w[i] != 0) break;
  return w[0];
}

// Scales the top 16 bits of a step to 0..n-1 without a division: n = 100 with top bits 0x8000
// gives 50. For n up to 65536 the product fits in 32 bits. Every call advances the generator, even
// when n is 1, so adding or dropping a call changes all later draws.
int randomN(int n) { return int((uint32_t(uint32_t(n) * (step() >> 16)) >> 16) & 0xFFFF); }

// Draws from 0..n-1 but avoids the latest values drawn under the same key: half of n, at most 10.
// With n = 6 the last three are avoided. Key -1 draws plainly and leaves the history alone.
int randomKey(int n, int key) {
  if (key == -1) return randomN(n);
  int limit = n < 2 ? 0 : (n / 2 < 10 ? n / 2 : 10);
  int32_t recent[10];
  int found = 0;
  for (int k = 0; k < 32 && found < limit; ++k) {
    // Walks from the newest entry back; adding 32 keeps the index from going negative.
    const HistoryEntry& h = g.history[(g.historyIndex - k + 32) % 32];
    if (h.key == key) recent[found++] = h.value;
  }
  int kept = -1, keptPos = -1;
  int value = 0;
  bool taken = false;
  for (int draw = 0; draw < 32; ++draw) {
    int v = randomN(n);
    int pos = -1;
    for (int i = 0; i < found; ++i)
      if (recent[i] == v) {
        pos = i;
        break;
      }
    if (pos < 0) {
      value = v;
      taken = true;
      break;
    }
    // recent runs from newest to oldest, so a higher position was drawn longer ago. If all 32
    // draws hit recent values, the oldest of those hit is used.
    if (pos > keptPos) {
      keptPos = pos;
      kept = v;
    }
  }
  if (!taken) value = kept;
  g.historyIndex = (g.historyIndex + 1) % 32;
  g.history[g.historyIndex] = {value, key};
  return value;
}

void seed(int32_t s) {
  // For a seed from 0 to 65535 this puts the same 16 bits in both halves: 5 becomes 0x00050005.
  uint32_t x = uint32_t(s) * 0x10001u;
  static const uint32_t kBase[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu, 0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
  for (int i = 0; i < 6; ++i) g.w[i] = x + kBase[i];
  for (auto& h : g.history) h = {-1, -1};
  g.historyIndex = 0;
  // Seed 5 throws away 27 draws and seed 32 throws away 32. A negative seed gives a remainder of 0
  // or below, so the count stays positive. The argument of the discarded draws does not matter,
  // since each one advances the state by one step.
  int discard = 32 - (s % 32);
  for (int i = 0; i < discard; ++i) randomN(10);
}

// ---------------------------------------------------------------------------------------------------
// Look-ups

int findFile(int32_t code) {
  // A code holds the set in its top byte, the bank in the next and the event number in the low 16
  // bits: 0x02050011 is set 2, bank 5, event 17. Bytes 8 and 9 of an image hold its set and bank.
  int bank = (code >> 16) & 0xFF, set = (uint32_t(code) >> 24) & 0xFF;
  for (int i = 0; i < kFiles; ++i)
    if (g.files[i].image && g.files[i].image[9] == bank && g.files[i].image[8] == set) return i;
  return -1;
}

// Compares only the low 16 bits of the code, as the file has already been picked by the rest. The
// entry must hold an image. On false the layout holds leftovers of the search.
bool findEvent(int file, int32_t code, EventLayout* e) {
  const FileEntry& fe = g.files[file];
  uint16_t events = rd16(fe.image + 16);
  for (int i = 0; i < events; ++i)
    if (eventAt(fe.image, fe.bytes, eventOffset(fe.image, i), e) && uint16_t(e->number) == uint16_t(code)) return true;
  return false;
}

// Rows keep only an offset, so the layout is worked out afresh on each use. False also covers a
// row whose file is gone.
bool eventOfRow(const Row& r, EventLayout* e) {
  const FileEntry& fe = g.files[r.file];
  return fe.image && eventAt(fe.image, fe.bytes, r.event, e);
}

// Header table: halving search on (id, sub id), or on id alone.
int headerSearch(uint16_t id, int subId) {
  // Relies on the order SPCH_addheader keeps. With a negative subId any entry with the id will do,
  // and which one comes back depends on where the halving lands.
  int lo = 0, hi = g.headerCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const uint8_t* h = g.headers[mid].header;
    int c = int(rd16(h)) - int(id);
    if (c == 0 && subId >= 0) c = int(rd16(h + 2)) - subId;
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// Cuts the samples into runs of nearly equal length and enables only the run picked by the
// variation number. With 10 samples in 3 parts the runs are 0-3, 4-6 and 7-9; variation 7 picks
// part 1, samples 4 to 6. With no parts at all, every sample is left disabled.
void enablePart(uint8_t* h, const HeaderLayout& l) {
  uint8_t parts = h[l.parts];
  for (uint32_t i = 0; i < (l.samples + 7u) / 8u; ++i) h[l.enable + i] = 0;
  if (parts == 0) return;
  int p = int(uint32_t(g.variation) % parts);
  int n = l.samples, div = n / parts, mod = n % parts;
  int from = p * div + (p < mod ? p : mod);
  int to = (p + 1) * div + (p + 1 < mod ? p + 1 : mod);
  for (int j = from; j < to; ++j) h[l.enable + j / 8] |= uint8_t(1u << (j % 8));
}

// Tells how long ago a sample was played: 1 for the latest, higher for older ones, 0 if it is not
// in the ring. The stored position is the next place to write, so with 4 entries and position 1
// the latest is in entry 0 and the one before it in entry 3.
int recency(const uint8_t* h, const HeaderLayout& l, int sample) {
  if (!l.history) return 0;
  int pos = h[l.histPos] % l.history;
  for (int k = 1; k <= l.history; ++k)
    if (h[l.hist + (pos - k + l.history) % l.history] == sample) return k;
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Queue rows

void releaseRow(int i) {
  Row& r = g.rows[i];
  freeBlock(r.message);
  r.message = nullptr;
  int c = r.channel;
  r.inUse = 0;
  r.channel = 255;
  // A released row has channel 255, so releasing it again leaves the channel counts as they are.
  if (c < kChannels) {
    if (g.channels[c].current == i) g.channels[c].current = -1;
    if (g.channels[c].count > 0) --g.channels[c].count;
  }
}

// Finds a row in three steps: a free one, then an expired one of whatever channel, then the first
// in table order on the same channel whose priority is not above the new one. If none of these
// exists the post fails with -1.
int takeRow(int priority, int channel) {
  for (int i = 0; i < kRows; ++i)
    if (!g.rows[i].inUse) return i;
  uint32_t t = now();
  for (int i = 0; i < kRows; ++i) {
    EventLayout e;
    // An expiry of 0 means the event does not expire. With an expiry of 100 a row lives through
    // age 100 and goes at 101. The unsigned difference stays right when the clock wraps.
    if (eventOfRow(g.rows[i], &e) && e.expiry && e.expiry < t - g.rows[i].time) {
      releaseRow(i);
      return i;
    }
  }
  for (int i = 0; i < kRows; ++i) {
    Row& r = g.rows[i];
    EventLayout e;
    if (r.channel != channel || !eventOfRow(r, &e) || e.priority > priority) continue;
    // Unlike releaseRow this leaves the old message in place; postMessage frees it just before
    // storing the new one.
    r.inUse = 0;
    if (g.channels[channel].current == i) g.channels[channel].current = -1;
    if (g.channels[channel].count > 0) --g.channels[channel].count;
    return i;
  }
  return -1;
}

void clearPhrase(Phrase& p) {
  freeBlock(p.message);
  // Zeroing also resets ready, so a cleared phrase cannot be played, and drops the pointer that
  // was just freed.
  std::memset(&p, 0, sizeof(p));
  for (auto& piece : p.piece) piece = {-1, -1, -1, 0};
}

// ---------------------------------------------------------------------------------------------------
// Phrase assembly

struct SlotWork {
  // Work for one slot; its candidates are the run of count entries from first in the shared cand
  // array.
  int header;       // table index
  int copy;         // -1 none
  int first, count; // candidates
  int chosen;       // sample
  bool done;
};

struct Assembly {
  uint8_t* f;
  uint32_t size;
  EventLayout e;
  const int32_t* msg;
  int words;
  SlotWork slot[kSlots];
  uint8_t cand[kCandidates];
  int candCount;
};

// Word 0 is the event code and not an argument, so index 0 reads as 0, as does one past the end of
// the message.
int32_t argument(const Assembly& a, int index) { return index > 0 && index < a.words ? a.msg[index] : 0; }

// Template variables live in the file image. Each is a mask with one bit per value from 0 to 31,
// where 0 means nothing has been set yet.
uint32_t* templateVar(Assembly& a, const TemplateLayout& t, int number) {
  if (number >= t.vars) return nullptr;
  return reinterpret_cast<uint32_t*>(a.f + t.varTable + 4 * number);
}

// A variable the template does not have reads as 0. A slot that tests one therefore waits for
// good, and the template fails.
uint32_t getVar(Assembly& a, const TemplateLayout& t, int number) {
  uint32_t* v = templateVar(a, t, number);
  uint32_t x = 0;
  if (v) std::memcpy(&x, v, 4);
  return x;
}
void setVar(Assembly& a, const TemplateLayout& t, int number, uint32_t value) {
  if (uint32_t* v = templateVar(a, t, number)) std::memcpy(v, &value, 4);
}

// File variables hold a plain value, not a mask, and keep it from one phrase to the next. They are
// reset to 255, which no sample value can match.
uint8_t* fileVar(Assembly& a, int number) {
  if (number >= rd16(a.f + 18)) return nullptr;
  return a.f + fileVarTable(a.f) + number;
}

// A slot waits while one of its tests names a template variable still 0.
bool slotWaits(Assembly& a, const TemplateLayout& t, const SlotLayout& s) {
  for (int c = 0; c < s.conds; ++c) {
    const uint8_t* cond = a.f + s.base + 8 + 8 * c;
    if (cond[4] == 255 && cond[6] != 255 && (cond[6] & 0x80) && getVar(a, t, cond[6] & 0x7F) == 0) return true;
  }
  return false;
}

// Kind 0 finds the header by id, kind 1 by id and a sub id taken from the message, and kind 2 by
// id with the message choosing one of the header's copies. An argument outside the copies fails
// the slot.
bool resolveHeader(Assembly& a, const SlotLayout& s, int* index, int* copy) {
  *copy = -1;
  switch (s.kind) {
    case 0: *index = headerSearch(s.header, -1); break;
    case 1: *index = headerSearch(s.header, uint16_t(argument(a, s.arg))); break;
    case 2: {
      *index = headerSearch(s.header, -1);
      if (*index < 0) return false;
      HeaderLayout l;
      // The result needs no test here: SPCH_addheader took the header only after the same check
      // with the same size.
      headerLayout(g.headers[*index].header, g.headers[*index].bytes, &l);
      int32_t k = argument(a, s.arg);
      if (l.copies == 0xFFFF || k < 0 || k >= l.copies) return false;
      *copy = k;
      break;
    }
    default: return false;
  }
  return *index >= 0;
}

// Each condition is 8 bytes: a mask of allowed values, then a source in byte 4 and a variable in
// byte 6. Source 1 to 253 tests a message argument, 255 tests a variable and 254 sets one. The top
// bit of byte 6 marks a template variable, a clear one a file variable, and 255 stands for none. A
// sample value of 3 needs bit 3, that is 8, in every mask tested.
bool qualifies(Assembly& a, const TemplateLayout& t, const SlotLayout& s, const uint8_t* h, const HeaderLayout& l,
               int j, int copy) {
  int columns = s.conds < l.columns ? s.conds : l.columns;
  for (int c = 0; c < columns; ++c) {
    const uint8_t* cond = a.f + s.base + 8 + 8 * c;
    uint8_t v = sampleValue(h, l, j, c);
    // Values above 31 have no bit in a mask, and the shift would be undefined for them.
    if (v > 31 || !(rd32(cond) & (1u << v))) return false;
    uint8_t src = cond[4], var = cond[6];
    if (src >= 1 && src <= 253) {
      if (!(uint32_t(argument(a, src)) & (1u << v))) return false;
    } else if (src == 255 && var != 255) {
      if (var & 0x80) {
        if (!(getVar(a, t, var & 0x7F) & (1u << v))) return false;
      } else {
        uint8_t* fv = fileVar(a, var);
        if (!fv || *fv != v) return false;
      }
    }
  }
  if (copy >= 0) {
    // With 10 samples, copy 2 and sample 5 use bit 25, which is bit 1 of byte 3.
    uint32_t bit = uint32_t(copy) * l.samples + j;
    if (!(h[l.perms + bit / 8] & (1u << (bit % 8)))) return false;
  }
  if (l.partitioned && !(h[l.enable + j / 8] & (1u << (j % 8)))) return false;
  return true;
}

// While candidates are being collected, a variable gathers the values of all of them. That union
// tells the waiting slots what is possible; consistent later narrows it to the samples actually
// chosen.
void addSetBits(Assembly& a, const TemplateLayout& t, const SlotLayout& s, const uint8_t* h, const HeaderLayout& l, int j) {
  int columns = s.conds < l.columns ? s.conds : l.columns;
  for (int c = 0; c < columns; ++c) {
    const uint8_t* cond = a.f + s.base + 8 + 8 * c;
    uint8_t v = sampleValue(h, l, j, c);
    if (cond[4] == 254 && cond[6] != 255 && (cond[6] & 0x80) && v <= 31)
      setVar(a, t, cond[6] & 0x7F, getVar(a, t, cond[6] & 0x7F) | (1u << v));
  }
}

bool collectSlot(Assembly& a, const TemplateLayout& t, const SlotLayout& s, SlotWork& w) {
  const uint8_t* h = g.headers[w.header].header;
  HeaderLayout l;
  headerLayout(h, g.headers[w.header].bytes, &l);
  int columns = s.conds < l.columns ? s.conds : l.columns;
  for (int c = 0; c < columns; ++c) {
    const uint8_t* cond = a.f + s.base + 8 + 8 * c;
    // The header's own mask for the column can rule out the whole header before its samples are
    // looked at.
    if (cond[4] >= 1 && cond[4] <= 253 && !(rd32(h + l.sets + 4 * c) & uint32_t(argument(a, cond[4])))) return false;
  }
  w.first = a.candCount;
  w.count = 0;
  int best = -1, bestRecency = -1;
  for (int j = 0; j < l.samples; ++j) {
    if (!qualifies(a, t, s, h, l, j, w.copy)) continue;
    int r = recency(h, l, j);
    // Samples missing from the play history become candidates. Played ones are only compared, and
    // the one played longest ago stands in when no fresh sample qualifies.
    if (r == 0) {
      // Once the shared space is full, further samples are left out without failing the slot.
      if (a.candCount < kCandidates) {
        a.cand[a.candCount++] = uint8_t(j);
        ++w.count;
        addSetBits(a, t, s, h, l, j);
      }
    } else if (r > bestRecency) {
      bestRecency = r;
      best = j;
    }
  }
  if (w.count == 0) {
    if (best < 0 || a.candCount >= kCandidates) return false;
    a.cand[a.candCount++] = uint8_t(best);
    w.count = 1;
    addSetBits(a, t, s, h, l, best);
  }
  return true;
}

// Starts 10 and 14 with a unit of 512 bytes give 2048 bytes.
uint32_t pieceBytes(int index, int sample) {
  const uint8_t* h = g.headers[index].header;
  HeaderLayout l;
  headerLayout(h, g.headers[index].bytes, &l);
  uint32_t from = sampleStart(h, l, sample), to = sampleStart(h, l, sample + 1);
  return to > from ? (to - from) * l.unit : 0;
}

// Template variables for one combination, slot by slot in passes.
bool consistent(Assembly& a, const TemplateLayout& t, const SlotLayout* slots) {
  // Starts from cleared variables, so the unions left by collecting, or by the combination before,
  // cannot let a wrong choice through.
  for (int v = 0; v < t.vars; ++v) setVar(a, t, v, 0);
  bool done[kSlots] = {};
  int left = t.slots;
  while (left > 0) {
    bool progress = false;
    for (int i = 0; i < t.slots; ++i) {
      // A slot that tests a variable has to wait until the slot that sets it has been handled,
      // whatever their order in the file.
      if (done[i] || slotWaits(a, t, slots[i])) continue;
      const SlotWork& w = a.slot[i];
      const uint8_t* h = g.headers[w.header].header;
      HeaderLayout l;
      headerLayout(h, g.headers[w.header].bytes, &l);
      int columns = slots[i].conds < l.columns ? slots[i].conds : l.columns;
      for (int c = 0; c < columns; ++c) {
        const uint8_t* cond = a.f + slots[i].base + 8 + 8 * c;
        uint8_t var = cond[6], v = sampleValue(h, l, w.chosen, c);
        if (var == 255 || !(var & 0x80) || v > 31) continue;
        // If one slot chose a sample with value 3, the variable is 8; a sample with value 5 needs
        // 32, so the two do not go together.
        if (cond[4] == 255 && !(getVar(a, t, var & 0x7F) & (1u << v))) return false;
        if (cond[4] == 254) setVar(a, t, var & 0x7F, 1u << v);
      }
      done[i] = true;
      --left;
      progress = true;
    }
    // Each pass must finish at least one slot. Without this test, slots waiting for a variable
    // that nobody sets would loop forever.
    if (!progress) return false;
  }
  return true;
}

void storeFileVars(Assembly& a, const SlotLayout* slots, int count) {
  for (int i = 0; i < count; ++i) {
    const SlotWork& w = a.slot[i];
    const uint8_t* h = g.headers[w.header].header;
    HeaderLayout l;
    headerLayout(h, g.headers[w.header].bytes, &l);
    int columns = slots[i].conds < l.columns ? slots[i].conds : l.columns;
    for (int c = 0; c < columns; ++c) {
      const uint8_t* cond = a.f + slots[i].base + 8 + 8 * c;
      // Keeps only conditions that set a file variable. Slots are handled in order, so the last
      // one to set a variable decides its value for later phrases.
      if (cond[4] != 254 || cond[6] == 255 || (cond[6] & 0x80)) continue;
      if (uint8_t* fv = fileVar(a, cond[6])) *fv = sampleValue(h, l, w.chosen, c);
    }
  }
}

// Collects the candidates of every slot and then settles on one sample for each. It works on the
// variables inside the file image, so only one try can be under way for a template at a time.
bool tryTemplate(Assembly& a, const TemplateLayout& t, int limit) {
  if (t.slots > kSlots) return false;
  if (t.mode == 1 || t.mode == 3) return false;  // channels stay in mode 0
  for (int v = 0; v < t.vars; ++v) setVar(a, t, v, 0);
  std::memset(a.slot, 0, sizeof(a.slot));
  a.candCount = 0;
  SlotLayout slots[kSlots];
  // Read again for every try: the template's variables live in the file and were just cleared, and a
  // damaged file can lay them over its slot table, so a slot that no longer fits fails the template.
  for (int i = 0; i < t.slots; ++i)
    if (!slotAt(a.f, a.size, slotOffset(a.f, t, i), &slots[i])) return false;
  int left = t.slots;
  // A slot can depend on a later one, so the slots are gone over repeatedly. The pass limit ends
  // the wait for a variable that is never set.
  for (int pass = 0; pass < 200 && left > 0; ++pass) {
    for (int i = 0; i < t.slots; ++i) {
      SlotWork& w = a.slot[i];
      if (w.done || slotWaits(a, t, slots[i])) continue;
      if (!resolveHeader(a, slots[i], &w.header, &w.copy)) return false;
      if (!collectSlot(a, t, slots[i], w)) return false;
      w.done = true;
      --left;
    }
  }
  if (left > 0) return false;
  bool ok = true;
  // With no limit and no variables the slots do not affect each other, so each is drawn alone,
  // avoiding its recent picks. As assemble passes a limit of 0, the search below serves templates
  // with variables.
  if (limit == 0 && t.vars == 0) {
    for (int i = 0; i < t.slots; ++i) {
      SlotWork& w = a.slot[i];
      if (w.count == 0) return false;
      w.chosen = a.cand[w.first + randomKey(w.count, w.header)];
    }
  } else {
    for (int i = 0; i < t.slots; ++i) {
      SlotWork& w = a.slot[i];
      // Shuffles the slot's candidates in place, so that the first combination that works is a
      // random one even though the search runs in a fixed order.
      for (int j = w.count; j >= 2; --j) {
        int k = randomN(j);
        uint8_t x = a.cand[w.first + j - 1];
        a.cand[w.first + j - 1] = a.cand[w.first + k];
        a.cand[w.first + k] = x;
      }
    }
    int pos[kSlots] = {};
    ok = false;
    for (uint32_t visited = 0; visited < kMaxCombinations; ++visited) {
      uint64_t bytes = 0;
      for (int i = 0; i < t.slots; ++i) {
        a.slot[i].chosen = a.cand[a.slot[i].first + pos[i]];
        bytes += pieceBytes(a.slot[i].header, a.slot[i].chosen);
      }
      // Playing time in hundredths of a second, with the data rate in bytes per second: 88200
      // bytes at 44100 give 200. If no rate is set, no combination meets a limit.
      bool fitsLimit = limit <= 0 || (g.dataRate > 0 && bytes * 100 / uint32_t(g.dataRate) <= uint32_t(limit));
      if (fitsLimit && (t.vars == 0 || consistent(a, t, slots))) {
        ok = true;
        break;
      }
      int i = t.slots - 1;
      // Counts like an odometer with the last slot fastest: for 2 and 3 candidates the positions
      // run 0,0 then 0,1 then 0,2 then 1,0. Carrying past the first slot means all were tried.
      for (; i >= 0; --i) {
        if (++pos[i] < a.slot[i].count) break;
        pos[i] = 0;
      }
      if (i < 0) break;
    }
    if (!ok)
      for (int i = 0; i < t.slots; ++i) a.slot[i].chosen = a.cand[a.slot[i].first];
  }
  storeFileVars(a, slots, t.slots);
  return ok;
}

// Tries the event's templates in a weighted random order until one can be built, and leaves the
// result in the channel's phrase. The message is only read, so the caller still owns it.
bool assemble(int channel, const int32_t* msg, int words) {
  int file = findFile(msg[0]);
  if (file < 0) return false;
  Assembly a;
  a.f = g.files[file].image;
  a.size = g.files[file].bytes;
  if (!findEvent(file, msg[0], &a.e)) return false;
  a.msg = msg;
  a.words = words;
  Channel& ch = g.channels[channel];
  const EventLayout& e = a.e;
  // A maxRepeats of 0 sets no limit. Repeats are counted by playPhrase, so an event that was
  // queued but not played does not count.
  if (uint16_t(msg[0]) == uint16_t(ch.lastCode) && ch.lastCode != -1 && e.maxRepeats && ch.repeats >= e.maxRepeats)
    return false;
  if (e.templates == 0) return false;
  // Template order: weighted draws without replacement, then the unweighted ones.
  uint8_t order[256];
  uint32_t weight[256];
  int n = 0;
  uint32_t sum = 0;
  for (int t = 0; t < e.templates; ++t) {
    uint8_t w = a.f[templateOffset(a.f, e, t)];
    // The low five bits are the weight and the top three a power of 4 to scale it by: 0x45 is 5
    // times 16, or 80.
    weight[t] = uint32_t(w & 31) << (2 * (w >> 5));
    sum += weight[t];
  }
  bool used[256] = {};
  while (sum > 0) {
    uint32_t x = uint32_t(randomN(int(sum)));
    uint32_t run = 0;
    int pick = -1;
    for (int t = 0; t < e.templates; ++t) {
      if (used[t] || !weight[t]) continue;
      run += weight[t];
      // Weights of 10 and 30 give x from 0 to 39; below 10 picks the first, the rest picks the
      // second. A picked template's weight then leaves the sum, so the next draw is among those
      // left.
      if (run > x) {
        pick = t;
        break;
      }
    }
    if (pick < 0) break;
    used[pick] = true;
    order[n++] = uint8_t(pick);
    sum -= weight[pick];
  }
  for (int t = 0; t < e.templates; ++t)
    if (!used[t]) order[n++] = uint8_t(t);
  uint32_t key = 0;
  if (e.flags & 0x08) {
    // Two bits per argument for the first 16: code 1 sets the key bit when the argument is not 0,
    // code 2 when it is not -1. Rule 0x9 with arguments 7 and -1 gives key 1. A template is used
    // only if its stored key is exactly this one.
    uint32_t rule = rd32(a.f + e.keyRule);
    for (int i = 0; i < 16; ++i) {
      int code = (rule >> (2 * i)) & 3;
      int32_t arg = i + 1 < words ? msg[i + 1] : 0;
      if ((code == 1 && arg != 0) || (code == 2 && arg != -1)) key |= 1u << i;
    }
  }
  for (int k = 0; k < n; ++k) {
    int ti = order[k];
    TemplateLayout t;
    if (!templateAt(a.f, a.size, templateOffset(a.f, e, ti), &t)) continue;
    // A chance of 100 lets the template through every time and 0 never does.
    if (randomN(100) >= t.chance) continue;
    bool pass = true;
    for (int fi = 0; fi < e.filters && fi < t.filters && pass; ++fi) {
      uint32_t mask = rd32(a.f + t.masks + 4 * fi);
      int argIndex = a.f[e.filterTable + 3 * fi + 1];
      // A mask of 0 places no demand; any other must share a bit with the argument named in the
      // event's filter table.
      if (mask && !(mask & uint32_t(argument(a, argIndex)))) pass = false;
    }
    // Without a condition hook every condition is unknown, and the tables pass every template.
    if (!pass) continue;
    if ((e.flags & 0x08) && rd16(a.f + e.keys + 2 * ti) != uint16_t(key)) continue;
    if (!tryTemplate(a, t, 0)) continue;
    Phrase& p = ch.phrase;
    clearPhrase(p);
    int copyWords = e.args + 1;
    p.message = static_cast<int32_t*>(g.alloc(uint32_t(copyWords) * 4));
    if (!p.message) return false;
    // The copy has the event's own argument count: missing arguments become 0 and extra ones are
    // dropped.
    for (int i = 0; i < copyWords; ++i) p.message[i] = i < words ? msg[i] : 0;
    p.words = copyWords;
    p.file = file;
    p.event = e.base;
    p.templ = t.base;
    p.templateIndex = uint8_t(ti);
    p.pieces = t.slots;
    for (int i = 0; i < t.slots; ++i)
      p.piece[i] = {g.headers[a.slot[i].header].id, int16_t(a.slot[i].header), int16_t(a.slot[i].copy),
                    int16_t(a.slot[i].chosen)};
    p.ready = 1;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Playing

int playPhrase(int channel, bool atOnce) {
  if (channel >= kChannels) return 0;
  Channel& ch = g.channels[channel];
  Phrase& p = ch.phrase;
  if (!p.ready) return 0;
  bool gone = false;
  for (int i = 0; i < p.pieces; ++i) {
    Piece& piece = p.piece[i];
    // Adding or removing a header shifts the table, so the stored index is trusted only while the
    // id there still matches.
    if (piece.index >= 0 && piece.index < g.headerCount && g.headers[piece.index].id == piece.headerId) continue;
    piece.index = -1;
    for (int k = 0; k < g.headerCount; ++k)
      if (g.headers[k].id == piece.headerId) piece.index = int16_t(k);
    // One missing header silences the whole phrase, as the rest would make a broken sentence.
    if (piece.index < 0) gone = true;
  }
  uint64_t total = 0;
  int32_t code = p.message[0];
  if (!gone) {
    for (int i = 0; i < p.pieces; ++i) {
      const Piece& piece = p.piece[i];
      uint8_t* h = g.headers[piece.index].header;
      HeaderLayout l;
      headerLayout(h, g.headers[piece.index].bytes, &l);
      int j = piece.sample;
      // A sample in a partitioned header is used up once played, until the enable bits are built
      // again by SPCH_setvariation.
      if (l.partitioned) h[l.enable + j / 8] &= uint8_t(~(1u << (j % 8)));
      const uint64_t from = uint64_t(sampleStart(h, l, j)) * l.unit;
      const uint64_t to = uint64_t(sampleStart(h, l, j + 1)) * l.unit;
      const uint64_t length = to > from ? to - from : 0;
      uint64_t offset = from;
      // Copies lie one after another, each unit times end bytes long: with unit 256 and end 100,
      // copy 2 starts 51200 bytes further on.
      if (piece.copy >= 0) offset += uint64_t(piece.copy) * l.unit * l.end;
      // The host's places are signed 32-bit: a header whose starts, unit and copies reach past them is
      // damaged, and its piece is left out rather than played from a wrapped place.
      const bool placeable = offset + length <= uint64_t(INT32_MAX);
      SPCH_PLAYREQ req{piece.headerId, int32_t(offset), int32_t(length), code, channel, l.subId,
                       g.files[p.file].image ? g.files[p.file].image[9] : 0, atOnce && i == 0 ? 1 : 0};
      if (g.play && placeable) g.play(&req);
      if (l.history) {
        // The stored position comes from the image and may be out of range, so it is brought
        // inside the ring before it is used.
        int pos = h[l.histPos] % l.history;
        h[l.hist + pos] = uint8_t(j);
        h[l.histPos] = uint8_t((pos + 1) % l.history);
      }
      if (placeable) total += length;
    }
  }
  g.lastDuration = g.dataRate > 0 ? int(total * 100 / uint32_t(g.dataRate)) : 0;
  if (ch.lastCode != -1 && uint16_t(code) == uint16_t(ch.lastCode)) {
    // Only the event number is compared. The count starts at 1 with the first playing and is what
    // assemble holds against maxRepeats.
    ++ch.repeats;
  } else {
    ch.lastCode = code;
    ch.repeats = 1;
  }
  int pieces = p.pieces;
  clearPhrase(p);
  return pieces;
}

void playAtOnce(int channel) {
  // During an update the row simply stays queued for a later SPCH_update.
  if (g.updateBusy) return;
  g.updateBusy = true;
  Channel& ch = g.channels[channel];
  int row = ch.current;
  if (row >= 0) {
    clearPhrase(ch.phrase);
    Row& r = g.rows[row];
    bool ok = assemble(channel, r.message, r.words);
    // The row goes whether or not a phrase could be built, so an event that fails here is not
    // tried again later.
    releaseRow(row);
    if (ok) playPhrase(channel, true);
  }
  g.updateBusy = false;
}

// Picks the best queued message of the channel and builds its phrase. A message whose phrase
// cannot be built is dropped and the next best is tried.
bool chooseNext(int channel) {
  if (channel >= kChannels || g.channels[channel].count == 0) return false;
  Channel& ch = g.channels[channel];
  // Events that may follow the last one played.
  const uint8_t* follow = nullptr;
  int followCount = 0;
  if (ch.lastCode != -1) {
    int file = findFile(ch.lastCode);
    EventLayout le;
    if (file >= 0 && findEvent(file, ch.lastCode, &le) && (le.flags & 0x10)) {
      follow = g.files[file].image + le.follow;
      followCount = le.followCount;
    }
  }
  // Every failed round releases a row, so the queue runs out before this bound is reached.
  for (int guard = 0; guard < 2 * kRows + 2; ++guard) {
    int winner = -1;
    // The first round looks only at events on the last event's follow list; the second, taken when
    // that finds none, looks at all of them.
    for (int useList = follow ? 1 : 0; useList >= 0 && winner < 0; --useList) {
      uint32_t t = now() + g.timeOffset;
      int bestPriority = -1;
      uint32_t bestAge = 0;
      uint16_t bestSeq = 0;
      for (int i = 0; i < kRows; ++i) {
        Row& r = g.rows[i];
        EventLayout e;
        if (!r.inUse || r.channel != channel) continue;
        if (!eventOfRow(r, &e)) {
          releaseRow(i);
          continue;
        }
        uint32_t age = t - r.time;
        if (e.expiry && e.expiry < age) {
          releaseRow(i);
          continue;
        }
        if (useList) {
          bool listed = false;
          for (int k = 0; k < followCount; ++k)
            if (int16_t(rd16(follow + 2 * k)) == e.number) listed = true;
          if (!listed) continue;
        }
        // Higher priority wins, then the newer message, then the later of those posted at the same
        // time. Of two at priority 50 with ages 20 and 5, the one aged 5 wins.
        bool better = winner < 0 || e.priority > bestPriority ||
                      (e.priority == bestPriority && (age < bestAge || (age == bestAge && r.sequence > bestSeq)));
        if (better) {
          winner = i;
          bestPriority = e.priority;
          bestAge = age;
          bestSeq = r.sequence;
        }
      }
    }
    if (winner < 0) return false;
    Row& w = g.rows[winner];
    clearPhrase(ch.phrase);
    if (assemble(channel, w.message, w.words)) {
      for (int i = 0; i < kRows; ++i) {
        Row& r = g.rows[i];
        if (i == winner || !r.inUse || r.channel != channel) continue;
        // Messages older than the winner are out of date and are dropped, unless their event has
        // flag 0x04. The signed difference keeps the order right when the clock wraps.
        bool earlier = int32_t(r.time - w.time) < 0 || (r.time == w.time && r.sequence < w.sequence);
        EventLayout e;
        if (earlier && !(eventOfRow(r, &e) && (e.flags & 0x04))) releaseRow(i);
      }
      releaseRow(winner);
      return true;
    }
    releaseRow(winner);
  }
  return false;
}

// Takes ownership of the message only when it returns 1; on 0 the caller still has to free it.
int postMessage(int32_t* message, int words) {
  if (g.postBusy || g.marker != SPCH_INITIALISED) return 0;
  g.postBusy = true;  // a post from a hook while this one runs fails
  bool posted = false;
  int file = findFile(message[0]);
  EventLayout e;
  // An unknown event costs no random draw, since the look-ups come first. A chance of 99 or more
  // passes every time and a negative one never does.
  if (file >= 0 && findEvent(file, message[0], &e) && randomN(100) <= e.chance) {
    int channel = g.files[file].channel;
    int row = takeRow(e.priority, channel);
    if (row >= 0) {
      uint32_t t = now();
      // Numbers the posts that share one clock value, so chooseNext can still tell which came
      // last.
      if (t == g.lastPost) ++g.postSequence;
      else g.postSequence = 0;
      g.lastPost = t;
      Row& r = g.rows[row];
      // Frees what a row taken over by priority still holds; for a free or released row the
      // pointer is already null.
      freeBlock(r.message);
      r.time = t;
      r.sequence = g.postSequence;
      r.file = file;
      r.event = e.base;
      r.channel = uint8_t(channel);
      r.message = message;
      r.words = words;
      r.inUse = 1;
      ++g.channels[channel].count;
      g.channels[channel].current = row;
      posted = true;
      // The row is fully filled in and marked as current by now, which playAtOnce depends on.
      if (e.flags & 0x20) playAtOnce(channel);
    }
  }
  g.postBusy = false;
  return posted ? 1 : 0;
}

// A registry call through an event file's subscription: the user word is the event's code.
void registryCallback(void* args, uintptr_t user) {
  int32_t code = int32_t(uint32_t(user));
  int file = findFile(code);
  EventLayout e;
  if (file < 0 || !findEvent(file, code, &e) || !g.alloc) return;
  int words = e.args + 1;
  int32_t* msg = static_cast<int32_t*>(g.alloc(uint32_t(words) * 4));
  if (!msg) return;
  msg[0] = code;
  // The caller's block must hold as many 32-bit words as the event has arguments; a null block
  // gives zeros.
  for (int i = 1; i < words; ++i) msg[i] = args ? static_cast<const int32_t*>(args)[i - 1] : 0;
  if (!postMessage(msg, words)) freeBlock(msg);
}

void unlinkImage(LinkedImage& li) {
  // Each link subscribed through its own handle, which nothing else uses: 0 unlinked it, and a stale
  // answer means the registry module went away with its lists (or the link never resolved). Either way
  // nothing reaches the links once they are freed.
  for (int i = 0; i < li.count; ++i) VOKS_unsubscribe(&li.links[i].handle, &li.links[i].subscriber);
  freeBlock(li.links);
  li = {};
}

void linkImage(uint8_t* f, uint32_t size) {
  uint32_t subs = rd32(f + 4);
  // Byte 11 of the image marks it as linked, which stops a second set of subscriptions for the
  // same file.
  if (f[11] || subs == 0) return;
  int slot = -1;
  for (int i = 0; i < kLinkedImages; ++i)
    if (!g.linked[i].image) {
      slot = i;
      break;
    }
  uint16_t events = rd16(f + 16);
  // With no free entry or no memory the file goes without subscriptions; its events can still be
  // posted by code.
  if (slot < 0 || events == 0) return;
  Link* links = static_cast<Link*>(g.alloc(uint32_t(sizeof(Link)) * events));
  if (!links) return;
  uint32_t pool = subs + 32u * events;
  for (int i = 0; i < events; ++i) {
    const uint8_t* rec = f + subs + 32 * i;
    VOKS_DESC desc{reinterpret_cast<const char*>(f + pool + rd32(rec)), rd16(rec + 4), rd16(rec + 6)};
    Link& l = links[i];
    l.handle = VOKS_HANDLE{};
    std::memset(&l.subscriber, 0, sizeof(l.subscriber));
    VOKS_findfunction(&l.handle, &desc);
    l.subscriber.function = registryCallback;
    EventLayout e{};
    eventAt(f, size, eventOffset(f, i), &e);
    // Going through uint32_t keeps a set of 128 or more from being sign-extended in the wider user
    // word.
    l.subscriber.user = uintptr_t(uint32_t(SPCH_makecode(f[8], f[9], uint16_t(e.number))));
    VOKS_subscribe(&l.handle, &l.subscriber);
  }
  g.linked[slot] = {f, links, events};
  f[11] = 1;
}

}  // namespace

// -----------------------------------------------------------------------------------------------------

void SPCH_setallocator(SPCH_ALLOC allocate, SPCH_FREE release) {
  // Must come before SPCH_init, which refuses to start without both hooks. Blocks already handed
  // out will be freed through whichever release hook is set at that time.
  g.alloc = allocate;
  g.release = release;
}

SPCH_HOSTSERVICES* SPCH_hostservices() { return &g.host; }

// Bytes per second: at 22050 Hz and 16 bits, coding 1 gives 4410, coding 2 gives 12600 and
// anything else 44100. Divisions round down.
int SPCH_datarate(int rate, int bits, int coding) {
  if (coding == 1) return rate * bits / 80;
  if (coding == 2) return (rate * bits / 8) * 2 / 7;
  return rate * bits / 8;
}

// Leaves no header table and no event files, so both have to be set up after this call. A second
// start first shuts down, which releases the subscriptions and messages of the first.
int SPCH_init(SPCH_PLAYHOOK play, int32_t seedValue, int32_t dataRate) {
  if (!g.alloc || !g.release) return 0;
  if (g.marker == SPCH_INITIALISED) SPCH_shutdown();
  g.play = play;
  g.variation = seedValue;
  g.dataRate = dataRate;
  seed(seedValue);
  for (auto& c : g.channels) {
    clearPhrase(c.phrase);
    c.mode = 0;
    c.lastCode = -1;
    c.repeats = 0;
    c.count = 0;
    c.current = -1;
  }
  g.timeOffset = 0;
  for (auto& f : g.files) f = {};
  g.headers = nullptr;
  g.capacity = g.headerCount = 0;
  g.nextId = 0;
  for (int i = 0; i < kRows; ++i) {
    freeBlock(g.rows[i].message);
    g.rows[i] = {};
    g.rows[i].channel = 255;
  }
  g.lastPost = 0;
  g.postSequence = 0;
  g.postBusy = g.updateBusy = false;
  g.lastDuration = 0;
  g.marker = SPCH_INITIALISED;
  return 1;
}

// Frees the links, messages and phrases but not the header table or the images, which belong to
// the caller. The allocator hooks stay set.
void SPCH_shutdown() {
  for (auto& li : g.linked)
    if (li.image) unlinkImage(li);
  for (int i = 0; i < kRows; ++i) {
    freeBlock(g.rows[i].message);
    g.rows[i] = {};
    g.rows[i].channel = 255;
  }
  for (auto& c : g.channels) {
    clearPhrase(c.phrase);
    c.count = 0;
    c.current = -1;
  }
  g.marker = 0;
  g.play = nullptr;
  g.headers = nullptr;
  g.capacity = g.headerCount = 0;
  for (auto& f : g.files) f = {};
}

bool SPCH_initialised() { return g.marker == SPCH_INITIALISED; }

int SPCH_headertablesize(int entries) { return entries > 0 ? entries * int(sizeof(HeaderEntry)) : 0; }

// The memory must hold SPCH_headertablesize(capacity) bytes and outlast its use here. Setting a
// table forgets all headers added before.
int SPCH_setheadertable(int capacity, void* memory) {
  if (!memory || capacity < 1) return 0;
  g.headers = static_cast<HeaderEntry*>(memory);
  std::memset(g.headers, 0, sizeof(HeaderEntry) * size_t(capacity));
  g.capacity = capacity;
  g.headerCount = 0;
  return capacity;
}

// Returns an id that stays valid while other headers come and go, or -1 for a damaged header, a
// full table or a pair of ids already present. The header must stay writable, as enable bits and
// play history are kept in it.
int32_t SPCH_addheader(void* header, uint32_t bytes) {
  if (!g.headers || !header || g.headerCount >= g.capacity) return -1;
  uint8_t* h = static_cast<uint8_t*>(header);
  HeaderLayout l;
  if (!headerLayout(h, bytes, &l)) return -1;
  // Samples must lie inside one copy of the data, in order.
  for (int j = 0; j < l.samples; ++j)
    if (sampleStart(h, l, j) > sampleStart(h, l, j + 1)) return -1;
  int lo = 0, hi = g.headerCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const uint8_t* m = g.headers[mid].header;
    // Both ids are joined into one number, id on top, which gives the same order headerSearch
    // relies on.
    uint32_t a = (uint32_t(rd16(m)) << 16) | rd16(m + 2), b = (uint32_t(l.id) << 16) | l.subId;
    if (a == b) return -1;
    if (a < b) lo = mid + 1;
    else hi = mid;
  }
  if (l.partitioned) enablePart(h, l);
  for (int i = g.headerCount; i > lo; --i) g.headers[i] = g.headers[i - 1];
  // Ids count up and are not handed out again after a removal, so a phrase still holding an old id
  // cannot pick up a newer header by mistake.
  g.headers[lo] = {g.nextId++, bytes, h};
  ++g.headerCount;
  return g.headers[lo].id;
}

void SPCH_removeheader(int32_t id) {
  for (int i = 0; i < g.headerCount; ++i) {
    if (g.headers[i].id != id) continue;
    // Closing the gap keeps the table sorted. Phrases already built find their headers again by id
    // when played.
    for (int k = i; k + 1 < g.headerCount; ++k) g.headers[k] = g.headers[k + 1];
    --g.headerCount;
    return;
  }
}

namespace {

// The engine keeps the file's and the templates' variables in the file itself and writes them while it
// reads the events, templates and slots around them: a damaged file that lays a variable over one of
// those records would change their counts and offsets under the reader. Called on a checked file.
bool variablesClearOfRecords(const uint8_t* f, uint32_t size) {
  // One scratch byte per byte of the image, released on both ways out. If it cannot be allocated
  // the file is refused.
  auto* mark = static_cast<uint8_t*>(g.alloc(size));
  if (!mark) return false;
  std::memset(mark, 0, size);
  auto cover = [&](uint64_t from, uint64_t n) {
    for (uint64_t i = from; i < from + n && i < size; ++i) mark[i] = 1;
  };
  auto clear = [&](uint64_t from, uint64_t n) {
    for (uint64_t i = from; i < from + n && i < size; ++i)
      if (mark[i]) return false;
    return true;
  };
  const uint16_t events = rd16(f + 16);
  // Visits every event and each of its templates, until the visit answers false.
  auto walk = [&](auto&& onEvent, auto&& onTemplate) {
    for (int i = 0; i < events; ++i) {
      EventLayout e{};
      if (!eventAt(f, size, eventOffset(f, i), &e)) continue;  // never so in a checked file
      if (!onEvent(e)) return false;
      for (int t = 0; t < e.templates; ++t) {
        TemplateLayout tl{};
        if (templateAt(f, size, templateOffset(f, e, t), &tl) && !onTemplate(tl)) return false;
      }
    }
    return true;
  };
  // First mark every record the reader walks, then check every variable table against the marks.
  cover(0, 24 + 2u * events);
  walk([&](const EventLayout& e) { return cover(e.base, e.bytes), true; },
       [&](const TemplateLayout& tl) {
         // Covers the template up to its variables: the fixed bytes, the slot offsets and the
         // filter masks. The variables themselves are what gets tested afterwards.
         cover(tl.base, tl.varTable - tl.base);
         for (int k = 0; k < tl.slots && k < kSlots; ++k) {
           SlotLayout sl{};
           if (slotAt(f, size, slotOffset(f, tl, k), &sl)) cover(sl.base, 8u + 8u * uint32_t(sl.conds));
         }
         return true;
       });
  const bool ok = clear(fileVarTable(f), rd16(f + 18)) &&
                  walk([](const EventLayout&) { return true; },
                       [&](const TemplateLayout& tl) { return clear(tl.varTable, 4u * tl.vars); });
  if (!ok) {
    g.release(mark);
    return false;
  }
  g.release(mark);
  return true;
}

}  // namespace

// Returns 1 only if the file got a registry entry; the image must stay in place and writable while
// it is registered.
int SPCH_addeventfile(void* file, uint32_t bytes, int channel) {
  if (channel < 0 || channel >= kChannels || !file || g.marker != SPCH_INITIALISED) return 0;
  uint8_t* f = static_cast<uint8_t*>(file);
  if (!checkEventFile(f, bytes) || !variablesClearOfRecords(f, bytes)) return 0;
  int registered = 0;
  bool clash = false;
  // Codes find their file by set and bank alone, so a second file with the same pair could not be
  // reached.
  for (const auto& fe : g.files)
    if (fe.image && fe.image[8] == f[8] && fe.image[9] == f[9]) clash = true;
  if (!clash) {
    for (auto& fe : g.files)
      if (!fe.image) {
        fe = {f, bytes, channel};
        registered = 1;
        break;
      }
  }
  // Linked while the file is as it was checked: resetting the variables below writes into it, and a
  // variable table may lie over the records linking reads.
  linkImage(f, bytes);
  // Resets the file variables of every file on the channel, not just the new one, so nothing
  // remembered from earlier phrases carries over.
  for (const auto& fe : g.files) {
    if (!fe.image || fe.channel != channel) continue;
    uint16_t vars = rd16(fe.image + 18);
    std::memset(fe.image + fileVarTable(fe.image), 255, vars);
  }
  return registered;
}

int SPCH_removeeventfile(void* file, int channel) {
  if (!file) return 0;
  for (auto& fe : g.files) {
    if (fe.image != file || fe.channel != channel) continue;
    fe = {};
    for (int i = 0; i < kRows; ++i)
      if (g.rows[i].inUse && !g.files[g.rows[i].file].image) releaseRow(i);
    for (auto& li : g.linked)
      if (li.image == file) {
        unlinkImage(li);
        // Lets the image be linked again if it is added later.
        static_cast<uint8_t*>(file)[11] = 0;
      }
    return 1;
  }
  return 0;
}

void SPCH_eventfileids(const void* file, int* set, int* bank) {
  const uint8_t* f = static_cast<const uint8_t*>(file);
  if (set) *set = f ? f[8] : 0;
  if (bank) *bank = f ? f[9] : 0;
}

// Set 2, bank 5 and event 17 make 0x02050011; higher bits of each part are cut off. findFile and
// findEvent take the code apart again.
int32_t SPCH_makecode(int set, int bank, int event) {
  return int32_t((uint32_t(set & 0xFF) << 24) | (uint32_t(bank & 0xFF) << 16) | uint32_t(event & 0xFFFF));
}

// Builds the message block with the code in word 0 and the arguments after it; a null args gives
// zeros. The block passes to the queue if the post is accepted and is freed here if not.
int SPCH_postevent(int32_t code, int count, const int32_t* args) {
  if (!g.alloc || count < 0 || count > 255) return 0;
  int32_t* msg = static_cast<int32_t*>(g.alloc(uint32_t(count + 1) * 4));
  if (!msg) return 0;
  msg[0] = code;
  for (int i = 0; i < count; ++i) msg[i + 1] = args ? args[i] : 0;
  if (postMessage(msg, count + 1)) return 1;
  freeBlock(msg);
  return 0;
}

int SPCH_postargs(int32_t code, int count, ...) {
  int32_t args[255];
  if (count < 0 || count > 255) return 0;
  va_list list;
  va_start(list, count);
  // Each extra argument is read as a 32-bit integer, so callers must pass values of that type.
  for (int i = 0; i < count; ++i) args[i] = va_arg(list, int32_t);
  va_end(list);
  return SPCH_postevent(code, count, args);
}

// Plays at most one phrase per call and returns its number of pieces, or 0. The busy flag makes a
// call from inside the play hook return 0.
int SPCH_update(int channel) {
  if (g.updateBusy || channel < 0 || channel >= kChannels || g.marker != SPCH_INITIALISED) return 0;
  g.updateBusy = true;
  int result = 0;
  if (g.channels[channel].phrase.ready || chooseNext(channel)) result = playPhrase(channel, false);
  g.updateBusy = false;
  return result;
}

void SPCH_stopall() {
  for (int i = 0; i < kRows; ++i) {
    freeBlock(g.rows[i].message);
    g.rows[i].message = nullptr;
    g.rows[i].inUse = 0;
    g.rows[i].channel = 255;
  }
  for (auto& c : g.channels) {
    c.count = 0;
    c.current = -1;
    // Forgetting the last event also lifts its repeat limit and its follow list.
    c.lastCode = -1;
    c.repeats = 0;
  }
}

// Rebuilds the enable bits of every partitioned header, which also brings back samples already
// used up in the chosen part.
void SPCH_setvariation(int32_t number) {
  if (g.marker != SPCH_INITIALISED) return;
  g.variation = number;
  for (int i = 0; i < g.headerCount; ++i) {
    HeaderLayout l;
    if (headerLayout(g.headers[i].header, g.headers[i].bytes, &l) && l.partitioned) enablePart(g.headers[i].header, l);
  }
}

void SPCH_seedrandom(int32_t s) { seed(s); }
int SPCH_random(int n) { return randomN(n); }
int SPCH_randomkey(int n, int key) { return randomKey(n, key); }

// For a channel out of range the output is left untouched.
void SPCH_channelinfo(int channel, SPCH_CHANNELINFO* out) {
  if (!out || channel < 0 || channel >= kChannels) return;
  const Channel& c = g.channels[channel];
  *out = {c.count, c.current, c.lastCode, c.repeats, c.phrase.ready != 0};
}

int32_t SPCH_rowcode(int row) {
  if (row < 0 || row >= kRows || !g.rows[row].inUse || !g.rows[row].message) return -1;
  return g.rows[row].message[0];
}

int SPCH_lastduration() { return g.lastDuration; }
