/*
 * Keeps an ascending table of text ids with a private copy of each text, so that a text can be
 * found without touching the language database. Fill walks the table, asks Language::LookupText
 * for each id and hands the answer to Store, which puts longer texts in the heap that CreateHeap
 * made. Find searches the table by halving and reports a miss when the id is not in it or its text
 * did not fit. Clear frees the texts before the heap and its block, and a later Fill builds both
 * again. Table and heap are shared by the whole process.
 */
#include "shell/language/langcache.h"

#include <cstring>

#include "platform/core/sys.h"
#include "platform/memory/mem.h"
#include "shell/language/language.h"

namespace DB {

namespace {

struct IdRange {
  int32_t first;
  int32_t last;
};

// The ids a match needs (a range stands for every id from its first to its last).
constexpr IdRange kIdRanges[] = {
    {104, 112}, {118, 118}, {123, 123}, {127, 127}, {420, 420}, {436, 436}, {500, 505}, {600, 632},
    {702, 702}, {710, 710}, {713, 713}, {717, 717}, {719, 721}, {734, 734}, {739, 739}, {745, 748},
    {756, 764}, {766, 766}, {776, 776}, {784, 789}, {795, 795}, {797, 797}, {799, 799}, {801, 802},
    {825, 827}, {829, 829}, {833, 833}, {841, 842}, {844, 844}, {852, 852}, {864, 864}, {867, 867},
    {870, 870}, {886, 886}, {890, 892}, {1003, 1003}, {1041, 1041}, {1060, 1060}, {1086, 1086},
    {1088, 1088}, {1092, 1092}, {1130, 1130}, {1180, 1180}, {1192, 1192}, {1370, 1370}, {1397, 1397},
    {1401, 1401}, {1403, 1403}, {1592, 1592}, {1656, 1657}, {1876, 1879}, {1892, 1893}, {2130, 2132},
    {2134, 2135}, {2154, 2155}, {2201, 2203}, {5102, 5102}, {5311, 5311}, {5354, 5354}, {5366, 5366},
    {5571, 5572}, {5756, 5756}, {6301, 6301}, {6303, 6303}, {6307, 6308}, {6311, 6312}, {6315, 6315},
    {6318, 6319}, {6321, 6321}, {6323, 6326}, {6328, 6330}, {6334, 6336}, {6338, 6342}, {8302, 8302},
    {8311, 8312}, {8314, 8314}, {8316, 8317}, {8326, 8327}, {8329, 8329}, {8336, 8338}, {8341, 8341},
    {8345, 8345}, {8348, 8348}, {8354, 8354}, {8356, 8360}, {8362, 8362}, {8364, 8364}, {8376, 8377},
    {8391, 8391}, {8450, 8450}, {8470, 8470}, {8474, 8474}, {8491, 8491}, {8620, 8620}, {8623, 8623},
    {8713, 8713}, {8740, 8740}, {8742, 8743}, {8750, 8750}, {8752, 8752}, {8759, 8759}, {8843, 8843},
    {8862, 8863}, {8866, 8867}, {8870, 8870}, {8878, 8879}, {8988, 8991}, {9028, 9028}, {9030, 9030},
    {9059, 9060}, {9076, 9076}, {9107, 9107}, {9109, 9109}, {9111, 9112}, {9137, 9137}, {9157, 9157},
    {9175, 9175}, {9344, 9346}, {9348, 9363}, {9366, 9366}, {9376, 9377}, {9410, 9410}, {10004, 10007},
    {10009, 10012}, {10016, 10020}, {10024, 10024}, {10033, 10045}, {10101, 10221}, {11258, 11261},
    {11263, 11269}, {11463, 11465}, {12304, 12304}, {200000000, 200000000},
};

// Both ends of a range count: {104, 112} gives 112 - 104 + 1 = 9 ids.
constexpr int32_t CountIds() {
  int32_t n = 0;
  for (const IdRange& r : kIdRanges) n += r.last - r.first + 1;
  return n;
}
// The Table constructor writes without a bounds check, so a changed range needs kEntries changed
// with it. The count says nothing of order: the ranges must also ascend without overlap, or
// IndexOf misses ids.
static_assert(CountIds() == LanguageDb::kEntries, "the cache holds 418 ids");

// A cached text: up to one byte in the entry itself, longer texts in a block of the cache heap.
struct CacheString {
  int32_t length = 0;
  char inlineText[4] = {};
  char* data = nullptr;  // null: the inline bytes
  const char* Text() const { return data ? data : inlineText; }
};

struct Entry {
  int32_t id;
  CacheString text;
  bool cached;  // false when the heap had no room for the text: a look-up then misses
};

struct Table {
  Entry entries[LanguageDb::kEntries];
  Table() {
    int32_t i = 0;
    for (const IdRange& r : kIdRanges)
      for (int32_t id = r.first; id <= r.last; ++id) entries[i++] = {id, CacheString(), true};
  }
};

// Built on the first call, so the ids are in place even for a look-up made before the first Fill.
Table& Entries() {
  static Table table;
  return table;
}

// 0 means no heap. Id and block are set together, once the heap stands on the block.
int32_t g_heapId = 0;
void* g_heapBlock = nullptr;

void Release(CacheString& s) {
  if (s.data) MEM_free(s.data);
  s = CacheString();
}

// The old text goes first, so a failure leaves the entry empty. Texts of up to one byte succeed
// even without a heap; the zeroed inline bytes already hold their terminator.
bool Store(CacheString& s, const char* text, int32_t length) {
  Release(s);
  if (length <= 1) {
    s.length = length;
    if (length == 1) s.inlineText[0] = text[0];
    return true;
  }
  if (!g_heapId) return false;
  auto* block = static_cast<char*>(MEM_alloc("LANGDB::STRING", length + 1, static_cast<uint32_t>(g_heapId)));
  if (!block) return false;
  memcpy(block, text, static_cast<size_t>(length));
  block[length] = 0;
  s.data = block;
  s.length = length;
  return true;
}

// Finds the first entry not below id. For 113, lo stops at index 9 (id 118, after the nine ids 104
// to 112), which is no match: -1. For an id above the last, lo is 418, so the bound is tested
// before the read.
int32_t IndexOf(int32_t id) {
  const Entry* e = Entries().entries;
  int32_t lo = 0, hi = LanguageDb::kEntries;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (e[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < LanguageDb::kEntries && e[lo].id == id ? lo : -1;
}

}  // namespace

void LanguageDb::CreateHeap() {
  if (g_heapId) return;
  void* block = MEM_alloc("DB::LanguageDb::string cache", kHeapBytes, 0);
  if (!block) {
    PRINT_alert("DB::LanguageDb - no memory for the string cache\n");
    return;
  }
  int id = MEM_findfreeheap();
  if (id >= MEM_MAXHEAPS ||
      !MEM_createheap(static_cast<uint32_t>(id), "DB::LanguageDb::String cache", block, kHeapBytes, 8, 32, 4, false,
                      false, true)) {
    PRINT_alert("DB::LanguageDb - no heap for the string cache\n");
    // The globals are still zero here, so the next call tries again.
    MEM_free(block);
    return;
  }
  g_heapBlock = block;
  g_heapId = id;
  MEM_checkheaps();
}

void LanguageDb::Fill() {
  CreateHeap();
  Language& language = Language::Instance();
  int32_t dropped = 0;
  for (Entry& e : Entries().entries) {
    // LookupText and not GetText, which could answer from the very cache being filled. An id the
    // database lacks is cached too, as its "$<id> not found" placeholder.
    System::STRING text = language.LookupText(e.id);
    e.cached = Store(e.text, text.c_str(), text.Length());
    if (!e.cached) ++dropped;
  }
  // Filled again at each language switch: a figure for whoever looks at memory, not for every run.
  PRINT_printf(PRINT_CH_MEMORY, "Lang DB Cache size: %i. Num Strings: %i. Free Mem: %i\n", kHeapBytes, kEntries,
              g_heapId ? MEM_totalfree(g_heapId) : 0);
  if (dropped)
    PRINT_alert("Lang DB Cache: %i texts did not fit; they are read from the language database\n", dropped);
}

// found may be null. An entry emptied by Clear still counts as a hit and gives the empty text.
System::STRING LanguageDb::Find(int32_t id, bool* found) {
  int32_t i = IndexOf(id);
  if (i >= 0 && Entries().entries[i].cached) {
    if (found) *found = true;
    const CacheString& s = Entries().entries[i].text;
    return System::STRING(s.Text(), s.length);
  }
  if (found) *found = false;
  PRINT_alert(">>>>>> Land DB Cache Miss: %i.  Add this to the ids in database/lang_string_cache_ids.inc\n", id);
  return System::STRING();
}

void LanguageDb::Clear() {
  for (Entry& e : Entries().entries) {
    Release(e.text);
    e.cached = true;
  }
  // The heap lies inside the block, so it is destroyed before the block is freed.
  if (g_heapId) MEM_destroyheap(g_heapId);
  if (g_heapBlock) MEM_free(g_heapBlock);
  g_heapId = 0;
  g_heapBlock = nullptr;
}

int32_t LanguageDb::IdAt(int32_t index) {
  return index >= 0 && index < kEntries ? Entries().entries[index].id : -1;
}

int32_t LanguageDb::HeapId() { return g_heapId; }

// Also true for an empty entry and for one whose text did not fit, since neither has a block.
bool LanguageDb::IsInline(int32_t id) {
  int32_t i = IndexOf(id);
  return i >= 0 && Entries().entries[i].text.data == nullptr;
}

}  // namespace DB
