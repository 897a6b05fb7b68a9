// Queries: conditions with key pruning, joins by key columns, enumeration of file records and store
// rows, counts and results.
#include <cstring>
#include <new>

#include "database/query.h"
#include "database/store.h"
#include "database/store_index.h"
#include "platform/core/sys.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Conditions

bool LeafCondition::CanPrune(const RangeList& list, const char* keyName, size_t keyLength, int32_t key) const {
  // Computed columns are never looked up in the tables, so they never narrow.
  if (column_.size() > 0 && column_.c_str()[0] == '_') return false;
  return column_.Equals(keyName, keyLength) && list.pinnedKey >= key - 1;
}

void LeafCondition::Prepare(const Row& row) {
  // Computed columns are worked out per row by their provider.
  if (column_.size() > 0 && column_.c_str()[0] == '_') return;
  int32_t position;
  ColumnLocation location;
  if (row.Locate(column_.c_str(), column_.size(), &location, &position)) {
    position_ = position;
    location_ = location;
  } else {
    position_ = kAbsent;
  }
}

bool EqualsCondition::Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) {
  if (!CanPrune(list, keyName, keyLength, key)) return false;
  list.NarrowEqual({key, value_});
  list.pinnedKey = key;
  return true;
}
bool EqualsCondition::Matches(const Row& row) const { return IntOf(row) == value_; }
int32_t EqualsCondition::Equalities(Equality* out, int32_t max) const {
  // Computed columns are not in the tables, so no index can hold them.
  if (max < 1 || (column_.size() > 0 && column_.c_str()[0] == '_')) return 0;
  out[0] = {&column_, value_, false};
  return 1;
}

#define DB_NARROWING(Class, Narrow, Op)                                                           \
  bool Class::Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) {        \
    if (!CanPrune(list, keyName, keyLength, key)) return false;                                   \
    list.Narrow({key, value_});                                                                    \
    return true;                                                                                   \
  }                                                                                                \
  bool Class::Matches(const Row& row) const { return IntOf(row) Op value_; }
DB_NARROWING(NotEqualsCondition, NarrowNotEqual, !=)
DB_NARROWING(GreaterCondition, NarrowGreater, >)
DB_NARROWING(GreaterEqualCondition, NarrowGreaterEqual, >=)
DB_NARROWING(LessCondition, NarrowLess, <)
DB_NARROWING(LessEqualCondition, NarrowLessEqual, <=)
#undef DB_NARROWING

int32_t StringEqualsCondition::Equalities(Equality* out, int32_t max) const {
  if (max < 1 || (column_.size() > 0 && column_.c_str()[0] == '_')) return 0;
  // Text indexes keep each text's hash: the rows with this one's are the candidates.
  out[0] = {&column_, static_cast<int32_t>(TextKey(value_.c_str(), value_.size())), true};
  return 1;
}

bool StringEqualsCondition::Matches(const Row& row) const {
  // A text column compares in place; anything else as the text a row read gives.
  int32_t position;
  const ColumnLocation* location;
  if (PreparedPlace(&position, &location) && location->type == kColumnText)
    return row.TextEqualsAt(position, *location, value_.c_str(), value_.size());
  return row.GetSmallString(column_.c_str()) == value_;
}

bool FloatNotEqualsCondition::Matches(const Row& row) const { return row.GetFloat(column_.c_str()) != value_; }

namespace {
Condition* CloneOrNull(const Condition* c) { return c ? c->Clone() : nullptr; }
}  // namespace

AndCondition::AndCondition(const Condition* first, const Condition* second)
    : first_(CloneOrNull(first)), second_(CloneOrNull(second)) {}
AndCondition::AndCondition(const AndCondition& other)
    : Condition(), first_(CloneOrNull(other.first_)), second_(CloneOrNull(other.second_)) {}
AndCondition::~AndCondition() {
  delete first_;
  delete second_;
}

Condition* AndCondition::Clone() const {
  auto* copy = new AndCondition(*this);
  // A copy that lost a child would match more rows than asked for.
  if (copy && ((first_ && !copy->first_) || (second_ && !copy->second_))) {
    delete copy;
    return nullptr;
  }
  return copy;
}

bool AndCondition::Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) {
  bool a = !first_ || first_->Prune(list, keyName, keyLength, key);
  if (a && first_) {
    delete first_;
    first_ = nullptr;
  }
  bool b = !second_ || second_->Prune(list, keyName, keyLength, key);
  if (b && second_) {
    delete second_;
    second_ = nullptr;
  }
  return a && b;
}

int32_t AndCondition::Equalities(Equality* out, int32_t max) const {
  int32_t n = first_ ? first_->Equalities(out, max) : 0;
  if (second_) n += second_->Equalities(out + n, max - n);
  return n;
}

void AndCondition::Prepare(const Row& row) {
  if (first_) first_->Prepare(row);
  if (second_) second_->Prepare(row);
}

bool AndCondition::Matches(const Row& row) const {
  return (!first_ || first_->Matches(row)) && (!second_ || second_->Matches(row));
}

OrCondition::OrCondition(const Condition* first, const Condition* second)
    : first_(CloneOrNull(first)), second_(CloneOrNull(second)) {}
OrCondition::OrCondition(const OrCondition& other)
    : Condition(), first_(CloneOrNull(other.first_)), second_(CloneOrNull(other.second_)) {}
OrCondition::~OrCondition() {
  delete first_;
  delete second_;
}

Condition* OrCondition::Clone() const {
  auto* copy = new OrCondition(*this);
  if (copy && ((first_ && !copy->first_) || (second_ && !copy->second_))) {
    delete copy;
    return nullptr;
  }
  return copy;
}

bool OrCondition::Prune(RangeList& list, const char* keyName, size_t keyLength, int32_t key) {
  // Each side is tried on a copy of itself: when only one side can be expressed by ranges, both sides
  // must stay whole for the row test (pruning would otherwise drop parts of a nested And).
  Condition* a = CloneOrNull(first_);
  Condition* b = CloneOrNull(second_);
  if ((first_ && !a) || (second_ && !b)) {
    delete a;
    delete b;
    return false;
  }
  RangeList other(list);
  RangeList original(list);
  bool pa = !a || a->Prune(list, keyName, keyLength, key);
  bool pb = !b || b->Prune(other, keyName, keyLength, key);
  delete a;
  delete b;
  if (pa && pb) {
    int32_t pinned = list.pinnedKey < other.pinnedKey ? list.pinnedKey : other.pinnedKey;
    list.Union(other);
    list.pinnedKey = pinned;
    delete first_;
    delete second_;
    first_ = second_ = nullptr;
    return true;
  }
  list = original;
  return false;
}

void OrCondition::Prepare(const Row& row) {
  if (first_) first_->Prepare(row);
  if (second_) second_->Prepare(row);
}

bool OrCondition::Matches(const Row& row) const {
  if (first_ && second_) return first_->Matches(row) || second_->Matches(row);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Column cache

ColumnCache::ColumnCache() {
  memset(buckets_, -1, sizeof buckets_);
  blocks_[0] = first_;
}

ColumnCache* ColumnCache::Create() {
  void* memory = Alloc(sizeof(ColumnCache));
  return memory ? new (memory) ColumnCache() : nullptr;
}

ColumnCache::~ColumnCache() {
  for (Entry* block : blocks_)
    if (block != first_) Free(block);
}

void ColumnCache::Release() {
  if (--refs_ > 0) return;
  this->~ColumnCache();
  Free(this);
}

uint32_t ColumnCache::Hash(const char* name, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 16777619u;
  return h;
}

const ColumnCache::Entry* ColumnCache::Find(const char* name, size_t length) const {
  if (length > kMaxName) return nullptr;
  uint32_t bucket = Hash(name, length) & 127;
  for (int probe = 0; probe < 128; ++probe) {
    int8_t i = buckets_[(bucket + probe) & 127];
    if (i < 0) return nullptr;
    const Entry& e = At(i);
    // Names are compared in full: two names with one hash never share an entry.
    if (e.nameLength == length && memcmp(e.name, name, length) == 0) return &e;
  }
  return nullptr;
}

void ColumnCache::Add(const char* name, size_t length, const ColumnLocation& location, int32_t position,
                      bool found) {
  if (count_ >= kEntries || length > kMaxName || Find(name, length)) return;
  Entry*& block = blocks_[count_ / kBlock];
  if (!block) {
    block = static_cast<Entry*>(Alloc(sizeof(Entry) * kBlock));
    if (!block) return;
  }
  Entry& e = At(count_);
  e.location = location;
  e.position = position;
  e.found = found;
  e.nameLength = static_cast<uint8_t>(length);
  memcpy(e.name, name, length);
  e.name[length] = 0;
  uint32_t bucket = Hash(name, length) & 127;
  while (buckets_[bucket] >= 0) bucket = (bucket + 1) & 127;
  buckets_[bucket] = static_cast<int8_t>(count_);
  ++count_;
}

// ---------------------------------------------------------------------------------------------------
// Result sets

ResultSet::~ResultSet() {
  if (cache_) cache_->Release();
  if (records_ != inlineRecords_) Free(records_);
  if (engine_) engine_->Release();
}

void ResultSet::Release() {
  if (--refs_ > 0) return;
  this->~ResultSet();
  Free(this);
}

bool ResultSet::AppendRow(const uint32_t* handles) {
  if (!records_) {
    records_ = inlineRecords_;
    capacity_ = static_cast<int32_t>(sizeof inlineRecords_ / sizeof inlineRecords_[0]);
  }
  if (count_ + tablesPerRow_ > capacity_) {
    int64_t grown = capacity_ > 16 ? capacity_ * 2LL : 63LL * tablesPerRow_;
    if (grown < count_ + tablesPerRow_) grown = count_ + tablesPerRow_;
    if (grown > 0x7FFFFFFF / 4) return false;
    auto* records = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * static_cast<size_t>(grown)));
    if (!records) return false;
    if (records_) memcpy(records, records_, sizeof(uint32_t) * count_);
    if (records_ != inlineRecords_) Free(records_);
    records_ = records;
    capacity_ = static_cast<int32_t>(grown);
  }
  memcpy(records_ + count_, handles, sizeof(uint32_t) * tablesPerRow_);
  count_ += tablesPerRow_;
  return true;
}

Row ResultSet::GetRow(int32_t i) const {
  if (i < 0 || i >= GetNumRows()) return Row();
  return Row(tablesPerRow_, headers_, infos_, records_ + static_cast<size_t>(i) * tablesPerRow_, cache_, engine_);
}

ResultIterator ResultSet::Begin() const { return ResultIterator(this, records_); }
ResultIterator ResultSet::End() const { return ResultIterator(this, records_ ? records_ + count_ : nullptr); }

ResultIterator::ResultIterator(const ResultSet* set, const uint32_t* position)
    : set_(set), current_(position), first_(set ? set->Records() : nullptr), end_(nullptr) {
  if (set) {
    end_ = first_ ? first_ + static_cast<size_t>(set->GetNumRows()) * set->TablesPerRow() : nullptr;
    Row view = set->GetRow(0);
    row_ = view;
    row_.SetRecords(position);
  }
}

ResultIterator& ResultIterator::operator++() {
  if (set_ && current_) {
    current_ += set_->TablesPerRow();
    row_.SetRecords(current_);
  }
  return *this;
}

ResultIterator& ResultIterator::operator--() {
  if (set_ && current_) {
    current_ -= set_->TablesPerRow();
    row_.SetRecords(current_);
  }
  return *this;
}

ResultSetHandle& ResultSetHandle::operator=(const ResultSetHandle& o) {
  if (this != &o) {
    if (o.set_) o.set_->AddRef();
    if (set_) set_->Release();
    set_ = o.set_;
  }
  return *this;
}

ResultIterator ResultSetHandle::Begin() const { return set_ ? set_->Begin() : ResultIterator(nullptr, nullptr); }
ResultIterator ResultSetHandle::End() const { return set_ ? set_->End() : ResultIterator(nullptr, nullptr); }

// ---------------------------------------------------------------------------------------------------
// Queries

Query::~Query() {
  if (cache_) cache_->Release();
  delete condition_;
  if (engine_) engine_->Release();
}

void Query::Release() {
  if (--refs_ > 0) return;
  this->~Query();
  Free(this);
}

bool Query::Resolve(const TableInfo** infos, uint32_t* headers, int32_t* tableCount) {
  int32_t n = 0;
  auto add = [&](const Text& name) {
    const TableInfo* info = engine_->FindTable(name.c_str(), name.size());
    infos[n] = info;
    headers[n] = info ? info->headerHandle : kNoRecord;
    ++n;
  };
  add(table_);
  for (int32_t i = 0; i < innerCount_; ++i) add(inner_[i]);
  for (int32_t i = 0; i < optionalCount_; ++i) add(optional_[i]);
  for (int32_t i = n; i < kMaxTablesPerRow; ++i) {
    infos[i] = nullptr;
    headers[i] = kNoRecord;
  }
  *tableCount = n;
  return infos[0] != nullptr;
}

namespace {

// A small growable array of plain values from the database allocator.
template <typename T>
struct Pod {
  T* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  ~Pod() { Free(items); }
  bool Push(const T& v) {
    if (count == capacity) {
      int32_t grown = capacity ? capacity * 2 : 20;
      auto* bigger = static_cast<T*>(Alloc(sizeof(T) * static_cast<size_t>(grown)));
      if (!bigger) return false;
      if (items) memcpy(static_cast<void*>(bigger), items, sizeof(T) * count);
      Free(items);
      items = bigger;
      capacity = grown;
    }
    items[count++] = v;
    return true;
  }
};

// How one joined table is found from a record of the first table: the first table's locations of the
// joined table's key columns, and the joined table's full file and store ranges.
struct JoinPlan {
  const TableInfo* info = nullptr;
  bool impossible = true;
  int32_t keys = 0;
  ColumnLocation* locations = nullptr;
  RangeList file;

  ~JoinPlan() { Free(locations); }

  void Prepare(Engine* engine, const TableInfo* first, const TableInfo* joined, ColumnCache* cache) {
    info = joined;
    if (!joined) return;  // a table the database does not hold matches nothing
    file.InitFromTable(joined);
    keys = joined->nInt;
    locations = static_cast<ColumnLocation*>(Alloc(sizeof(ColumnLocation) * (keys ? keys : 1)));
    if (!locations) return;
    for (int32_t k = 0; k < keys; ++k) {
      Text name = engine->ColumnName(joined, k);
      const ColumnCache::Entry* entry = cache ? cache->Find(name.c_str(), name.size()) : nullptr;
      if (entry && entry->found && entry->position == 0) {
        locations[k] = entry->location;
      } else {
        locations[k] = engine->Location(first, name.c_str(), name.size());
        if (cache && !entry && !locations[k].IsAbsent())
          cache->Add(name.c_str(), name.size(), locations[k], 0, true);
      }
      // A key column the first table lacks: no record of the first table can name a match.
      if (locations[k].IsAbsent()) return;
    }
    impossible = false;
  }

  uint32_t Lookup(Engine* engine, uint32_t record) const {
    if (impossible) return kNoRecord;
    int32_t stackValues[16];
    int32_t* values = keys <= 16 ? stackValues : static_cast<int32_t*>(Alloc(sizeof(int32_t) * keys));
    if (!values) return kNoRecord;
    for (int32_t k = 0; k < keys; ++k) values[k] = engine->ReadInt(locations[k], record);
    uint32_t found = kNoRecord;
    // The store as it is now: an update may have copied rows into it since the plan was made.
    RangeList s;
    s.InitFromStore(engine->StoreFor(info), info);
    s.NarrowByValues(values, keys);
    found = s.OnlyRecord();
    if (found == kNoRecord) {
      RangeList f(file);
      f.NarrowByValues(values, keys);
      found = f.OnlyRecord();
    }
    if (values != stackValues) Free(values);
    return found;
  }
};

}  // namespace

template <typename Action>
void Query::Enumerate(const TableInfo* const* infos, int32_t tableCount, bool rowsStay, Action&& action) {
  Engine* engine = engine_;
  const TableInfo* first = infos[0];
  if (!first) return;
  // Only the joined tables get a plan; most queries have none.
  alignas(JoinPlan) unsigned char planMemory[sizeof(JoinPlan) * kMaxTablesPerRow];
  auto* plans = reinterpret_cast<JoinPlan*>(planMemory);
  for (int32_t j = 1; j < tableCount; ++j) {
    new (&plans[j]) JoinPlan();
    plans[j].Prepare(engine, first, infos[j], cache_);
  }

  // Names of the first table's key columns, for pruning (read in place when the file is in memory).
  int32_t keyCount = condition_ ? first->nInt : 0;
  const char* keyNameBytes[8];
  size_t keyNameLengths[8];
  Text keyNameCopies[8];
  if (keyCount > 8) keyCount = 8;  // pruning stops at the eighth key column; later ones are row-tested
  for (int32_t k = 0; k < keyCount; ++k) {
    if (!engine->ColumnNameView(first, k, &keyNameBytes[k], &keyNameLengths[k])) {
      keyNameCopies[k] = engine->ColumnName(first, k);
      keyNameBytes[k] = keyNameCopies[k].c_str();
      keyNameLengths[k] = keyNameCopies[k].size();
    }
  }

  uint32_t headers[kMaxTablesPerRow];
  for (int32_t i = 0; i < kMaxTablesPerRow; ++i) headers[i] = infos[i] ? infos[i]->headerHandle : kNoRecord;
  uint32_t handles[kMaxTablesPerRow];
  for (int32_t i = 0; i < kMaxTablesPerRow; ++i) handles[i] = kNoRecord;
  Row row(tableCount, headers, infos, handles, cache_, engine);
  TableStore* store = engine->StoreFor(first);
  int32_t limit = rowLimit_;
  bool stop = false;
  // A join of the first table to itself could copy rows into its store while the pass walks it.
  bool selfJoined = false;
  for (int32_t j = 1; j < tableCount; ++j) selfJoined = selfJoined || infos[j] == first;

  for (int pass = 0; pass < 2 && !stop; ++pass) {
    if (pass == 0 && store && store->HidesAllFileRecords()) continue;  // the store has every row
    RangeList list;
    if (pass == 0)
      list.InitFromTable(first);
    else
      list.InitFromStore(store, first);
    Condition* test = nullptr;
    bool owned = false;
    if (list.Total() == 0) continue;  // nothing to test in this pass
    if (condition_) {
      // Pruning takes apart the Ands and Ors it expresses, so they are pruned on a copy; a leaf only
      // narrows the list and stays as it is.
      owned = !condition_->PrunesInPlace();
      test = owned ? condition_->Clone() : condition_;
      // Without its condition the pass would take every row; take none instead.
      if (!test) continue;
      if (list.Count() > 0) {
        for (int32_t k = 0; k < keyCount; ++k) {
          if (test->Prune(list, keyNameBytes[k], keyNameLengths[k], k)) {
            if (owned) delete test;
            test = nullptr;
            break;
          }
        }
      }
    }
    // One candidate record: false once the row limit is reached.
    auto visit = [&](int32_t index) -> bool {
      if (limit == 0) {
        stop = true;
        return false;
      }
      if (pass == 0 && store && store->IsShadowed(index)) return true;
      if (pass == 1 && !store->IsRow(index)) return true;  // a gap between the store's rows
      uint32_t record = list.TableHandle() + 8 + static_cast<uint32_t>(index) * first->recordSize;
      handles[0] = record;  // the joined positions are all written below; the rest stay no record
      for (int32_t j = 1; j < tableCount; ++j) {
        handles[j] = plans[j].Lookup(engine, record);
        if (handles[j] == kNoRecord && j <= innerCount_) return true;
      }
      row.SetRecords(handles);
      if (test && !test->Matches(row)) return true;
      action(handles);
      if (limit > 0) --limit;
      return true;
    };

    if (test) test->Prepare(row);

    // A condition left for the row test may require a column value that an index holds: then only the
    // records with that value are visited, in the same ascending order. The row test still runs on them.
    const int32_t* candidates = nullptr;
    int32_t candidateCount = 0;
    Pod<int32_t> storeCandidates;  // the store's rows an index gave, ascending
    if (test && engine->HasIndexes() && (pass == 0 || rowsStay || !selfJoined)) {
      Equality equalities[8];
      int32_t n = test->Equalities(equalities, 8);
      int32_t best = list.Total();
      for (int32_t e = 0; e < n && !candidates; ++e) {
        ValueIndex* index = engine->FindIndex(first, equalities[e].column->c_str(), equalities[e].column->size());
        if (!index || index->IsText() != equalities[e].text) continue;
        if (pass == 0) {
          int32_t begin, end;
          if (!engine->EnsureIndexBuilt(index)) continue;
          index->Find(equalities[e].value, &begin, &end);
          if (end - begin < best) {
            best = end - begin;
            candidates = index->rows + begin;
            candidateCount = end - begin;
          }
          continue;
        }
        // The store's own index names rows by their keys; the rows of each key found lie together.
        StoreIndex* rows = store->IndexFor(index->column);
        if (!rows) continue;
        StoreIndex::Cursor cursor = rows->Begin(equalities[e].value);
        const int32_t* keys = nullptr;
        bool failed = false;
        while (!failed && rows->Next(&cursor, &keys)) {
          int32_t from, to;
          store->KeyRange(keys, rows->KeyCount(), &from, &to);
          for (int32_t slot = store->NextRow(from - 1); slot >= 0 && slot < to && !failed; slot = store->NextRow(slot))
            failed = !storeCandidates.Push(slot);
        }
        if (failed) {
          storeCandidates.count = 0;
          continue;  // without memory for the list the pass walks its ranges
        }
        candidates = storeCandidates.items;
        candidateCount = storeCandidates.count;
        if (!candidates) candidates = &candidateCount;  // none: an empty walk
      }
    }
    if (candidates) {
      // Both the candidates and the ranges ascend: walk them together.
      int32_t r = 0;
      uint32_t stamp = store ? store->Stamp() : 0;
      for (int32_t c = 0; c < candidateCount; ++c) {
        // A row test that runs other work (a computed column) could change the store under the pass:
        // its rows then are no longer where the index said.
        if (pass == 1 && rowsStay && store->Stamp() != stamp) break;
        int32_t index = candidates[c];
        while (r < list.Count() && list.At(r).end <= index) ++r;
        if (r == list.Count()) break;
        if (index < list.At(r).begin) continue;
        if (!visit(index)) break;
      }
    } else {
      for (int32_t r = 0; r < list.Count() && !stop; ++r) {
        RangeList::Range range = list.At(r);
        for (int32_t index = range.begin; index < range.end; ++index)
          if (!visit(index)) break;
      }
    }
    if (owned) delete test;
  }
  for (int32_t j = 1; j < tableCount; ++j) plans[j].~JoinPlan();
}

QueryHandle& QueryHandle::operator=(const QueryHandle& o) {
  if (this != &o) {
    if (o.q_) o.q_->AddRef();
    if (q_) q_->Release();
    q_ = o.q_;
  }
  return *this;
}

namespace {
int32_t SetNames(Text* list, const char* n1, const char* n2, const char* n3, const char* n4, const char* n5,
                 const char* n6) {
  const char* names[kMaxJoins] = {n1, n2, n3, n4, n5, n6};
  int32_t count = 0;
  while (count < kMaxJoins && names[count]) {
    list[count] = names[count];
    ++count;
  }
  return count;
}
}  // namespace

QueryHandle& QueryHandle::Join(const char* n1, const char* n2, const char* n3, const char* n4, const char* n5,
                               const char* n6) {
  if (q_) q_->innerCount_ = SetNames(q_->inner_, n1, n2, n3, n4, n5, n6);
  return *this;
}

QueryHandle& QueryHandle::JoinOptional(const char* n1, const char* n2, const char* n3, const char* n4,
                                       const char* n5, const char* n6) {
  if (q_) q_->optionalCount_ = SetNames(q_->optional_, n1, n2, n3, n4, n5, n6);
  return *this;
}

QueryHandle& QueryHandle::Where(const Condition& condition) {
  if (!q_) return *this;
  q_->engine_->MakeCurrent();
  Condition* copy = condition.Clone();
  delete q_->condition_;
  q_->condition_ = copy;
  if (!copy) {
    // A query that lost its condition must not see every row; it sees none.
    PRINT_alert("DB::Query::Where - out of memory, the query matches nothing\n");
    q_->rowLimit_ = 0;
  }
  return *this;
}

ResultSetHandle QueryHandle::Execute() {
  if (!q_) return ResultSetHandle();
  Engine* engine = q_->engine_;
  engine->MakeCurrent();
  const TableInfo* infos[kMaxTablesPerRow];
  uint32_t headers[kMaxTablesPerRow];
  int32_t count = 0;
  q_->Resolve(infos, headers, &count);
  void* memory = Alloc(sizeof(ResultSet));
  if (!memory) return ResultSetHandle();
  auto* set = new (memory) ResultSet();
  set->tablesPerRow_ = count;
  set->engine_ = engine;
  engine->AddRef();  // the rows point into the engine's table descriptions
  for (int32_t i = 0; i < kMaxTablesPerRow; ++i) {
    set->headers_[i] = headers[i];
    set->infos_[i] = infos[i];
  }
  set->cache_ = q_->cache_;
  if (set->cache_) set->cache_->AddRef();
  q_->Enumerate(infos, count, true, [set](const uint32_t* handles) {
    if (!set->failed_ && !set->AppendRow(handles)) {
      set->failed_ = true;
      PRINT_alert("DB::Query::Execute - out of memory, result cut at %d rows\n", set->GetNumRows());
    }
  });
  return ResultSetHandle(set);
}

int32_t QueryHandle::Count() {
  if (!q_) return 0;
  Engine* engine = q_->engine_;
  engine->MakeCurrent();
  const TableInfo* infos[kMaxTablesPerRow];
  uint32_t headers[kMaxTablesPerRow];
  int32_t count = 0;
  if (!q_->Resolve(infos, headers, &count)) return 0;
  if (q_->innerCount_ == 0 && !q_->condition_ && q_->rowLimit_ < 0) {
    // Visible records: the store's rows and the file records it has not taken over.
    const TableInfo* first = infos[0];
    TableStore* store = engine->StoreFor(first);
    int32_t visible = first->recordCount;
    if (store) {
      visible += store->RowCount();
      for (int32_t i = 0; i < first->recordCount; ++i)
        if (store->IsShadowed(i)) --visible;
    }
    return visible;
  }
  int32_t rows = 0;
  q_->Enumerate(infos, count, true, [&rows](const uint32_t*) { ++rows; });
  return rows;
}

int32_t QueryHandle::ColumnCount() {
  if (!q_) return 0;
  q_->engine_->MakeCurrent();
  const TableInfo* t = q_->engine_->FindTable(q_->table_.c_str(), q_->table_.size());
  return t ? t->nColumns : 0;
}

int32_t QueryHandle::PackedColumnCount() {
  if (!q_) return 0;
  q_->engine_->MakeCurrent();
  const TableInfo* t = q_->engine_->FindTable(q_->table_.c_str(), q_->table_.size());
  return t ? t->nPacked : 0;
}

Text QueryHandle::PackedColumnName(int32_t k) {
  if (!q_) return Text();
  q_->engine_->MakeCurrent();
  const TableInfo* t = q_->engine_->FindTable(q_->table_.c_str(), q_->table_.size());
  if (!t || k < 0 || k >= t->nPacked) return Text();
  return q_->engine_->ColumnName(t, t->nInt + t->nFloat + t->nString + k);
}

QueryHandle Interface::Query(const char* tableName) {
  if (!engine_) return QueryHandle();
  engine_->MakeCurrent();
  void* memory = Alloc(sizeof(DB::Query));
  if (!memory) return QueryHandle();
  auto* q = new (memory) DB::Query();
  q->engine_ = engine_;
  engine_->AddRef();  // the query keeps its engine alive
  q->table_ = tableName;
  if (engine_->ColumnCacheEnabled()) q->cache_ = ColumnCache::Create();
  return QueryHandle(q);
}

// ---------------------------------------------------------------------------------------------------
// Updates and deletes

namespace {

// The quicksort of the range lists applied to row indices: small parts by insertion.
void SortIndices(int32_t* v, int32_t n) {
  while (n > 8) {
    int32_t pivot = v[82139 % n];
    int32_t i = 0, j = n - 1;
    while (i <= j) {
      while (v[i] < pivot) ++i;
      while (v[j] > pivot) --j;
      if (i <= j) {
        int32_t t = v[i];
        v[i] = v[j];
        v[j] = t;
        ++i;
        --j;
      }
    }
    // Recurse on the smaller part, loop on the larger.
    if (j + 1 < n - i) {
      SortIndices(v, j + 1);
      v += i;
      n -= i;
    } else {
      SortIndices(v + i, n - i);
      n = j + 1;
    }
  }
  for (int32_t i = 1; i < n; ++i) {
    int32_t x = v[i];
    int32_t j = i;
    while (j > 0 && v[j - 1] > x) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

}  // namespace

bool Query::Update(FieldSetter* const* setters, int32_t setterCount) {
  Engine* engine = engine_;
  engine->MakeCurrent();
  const TableInfo* infos[kMaxTablesPerRow];
  uint32_t headers[kMaxTablesPerRow];
  int32_t tableCount = 0;
  if (!Resolve(infos, headers, &tableCount)) return true;
  TableStore* stores[kMaxTablesPerRow] = {};
  // Per table position, the setters whose column the table has (argument order).
  int32_t applies[kMaxTablesPerRow][10];
  int32_t applyCount[kMaxTablesPerRow] = {};
  for (int32_t k = 0; k < tableCount; ++k) {
    stores[k] = infos[k] ? engine->StoreFor(infos[k]) : nullptr;
    if (!infos[k]) continue;
    for (int32_t s = 0; s < setterCount; ++s) {
      const Text& name = setters[s]->Name();
      if (engine->Location(infos[k], name.c_str(), name.size()).type != kColumnAbsent) applies[k][applyCount[k]++] = s;
    }
  }
  for (int32_t k = 0; k < tableCount; ++k) {
    bool seen = false;
    for (int32_t j = 0; j < k; ++j) seen = seen || stores[j] == stores[k];
    if (stores[k] && !seen) stores[k]->PrepareUpdate();
  }

  struct Assignment {
    TableStore* store;
    int32_t row;
    int32_t position;
    int32_t fileIndex;  // the file record copied for this position, -1 for a store row
  };
  Enumerate(infos, tableCount, false, [&](const uint32_t* handles) {
    Assignment work[kMaxTablesPerRow];
    int32_t workCount = 0;
    // Copies made for earlier positions of this row move store rows by one slot at most; the handles
    // of the row were taken before, so each is followed through the moves made since.
    struct Move {
      TableStore* store;
      int32_t first, end, shift;
    } moves[kMaxTablesPerRow];
    int32_t moveCount = 0;
    auto follow = [&](TableStore* store, int32_t slot, int32_t fromMove) {
      for (int32_t m = fromMove; m < moveCount; ++m)
        if (moves[m].store == store && slot >= moves[m].first && slot < moves[m].end) slot += moves[m].shift;
      return slot;
    };
    for (int32_t k = 0; k < tableCount; ++k) {
      TableStore* store = stores[k];
      uint32_t record = handles[k];
      // Positions without a store, without a record (an optional join that found none) or without a
      // column to assign are left alone.
      if (applyCount[k] == 0 || !store || record == kNoRecord) continue;
      if (IsRuntimeHandle(record)) {
        if ((record & kRuntimeTextBit) || (record & kRuntimeBits) != store->TableHandle() || !infos[k]->recordSize) continue;
        uint32_t offset = record & (kFileHandleLimit - 1);
        if (offset < 8 || (offset - 8) % infos[k]->recordSize != 0) continue;
        int32_t row = follow(store, static_cast<int32_t>((offset - 8) / infos[k]->recordSize), 0);
        if (!store->IsRow(row) || store->RowCopiedThisUpdate(row)) continue;
        work[workCount++] = {store, row, k, -1};
      } else {
        uint32_t size = infos[k]->recordSize ? infos[k]->recordSize : 1;
        int32_t fileIndex = static_cast<int32_t>((record - infos[k]->tableHandle - 8) / size);
        int32_t row = -1;
        for (int32_t w = 0; w < workCount; ++w)
          if (work[w].store == store && work[w].fileIndex == fileIndex) row = work[w].row;  // copied already
        if (row < 0) {
          row = store->InsertFileRow(fileIndex);
          if (row < 0) continue;  // a full store: the record is not updated
          Move& move = moves[moveCount++];
          move.store = store;
          store->LastMove(&move.first, &move.end, &move.shift);
          for (int32_t w = 0; w < workCount; ++w) work[w].row = follow(work[w].store, work[w].row, moveCount - 1);
        }
        work[workCount++] = {store, row, k, fileIndex};
      }
    }
    for (int32_t w = 0; w < workCount; ++w) {
      int32_t k = work[w].position;
      for (int32_t a = 0; a < applyCount[k]; ++a)
        work[w].store->ApplySetter(work[w].store->RowHandle(work[w].row), setters[applies[k][a]]);
    }
  });

  for (int32_t k = 0; k < tableCount; ++k) {
    bool seen = false;
    for (int32_t j = 0; j < k; ++j) seen = seen || stores[j] == stores[k];
    if (stores[k] && !seen) stores[k]->FinishUpdate();
  }
  return true;
}

void Query::Delete() {
  Engine* engine = engine_;
  engine->MakeCurrent();
  const TableInfo* infos[kMaxTablesPerRow];
  uint32_t headers[kMaxTablesPerRow];
  int32_t tableCount = 0;
  if (!Resolve(infos, headers, &tableCount)) return;
  TableStore* store = engine->StoreFor(infos[0]);
  if (!store) return;  // only a table with a store can lose rows
  const TableInfo* first = infos[0];
  Pod<int32_t> rows;
  bool failed = false;
  // Rows are only noted here and deleted afterwards.
  Enumerate(infos, tableCount, true, [&](const uint32_t* handles) {
    uint32_t record = handles[0];
    if (IsRuntimeHandle(record)) {
      int32_t row = store->RowIndexOf(record);
      if (row >= 0 && !rows.Push(row)) failed = true;
    } else if (first->recordSize) {
      store->SetShadowed(static_cast<int32_t>((record - first->tableHandle - 8) / first->recordSize));
    }
  });
  if (failed) PRINT_alert("DB::Query::Delete - out of memory, some rows were not deleted\n");
  SortIndices(rows.items, rows.count);
  // A deleted row leaves a gap: no other row moves, so every noted slot still names its row.
  for (int32_t j = 0; j < rows.count; ++j) store->DeleteRow(rows.items[j]);
}

bool QueryHandle::Update(const FieldSetter& s1, const FieldSetter& s2, const FieldSetter& s3, const FieldSetter& s4,
                         const FieldSetter& s5, const FieldSetter& s6, const FieldSetter& s7, const FieldSetter& s8,
                         const FieldSetter& s9, const FieldSetter& s10) {
  if (!q_) return true;
  q_->engine_->MakeCurrent();
  const FieldSetter* args[10] = {&s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8, &s9, &s10};
  const FieldSetter* none = &EmptyFieldSetter::ForUpdate();
  FieldSetter* copies[10];
  int32_t count = 0;
  for (const FieldSetter* arg : args) {
    if (arg == none) continue;
    if (FieldSetter* copy = arg->Clone()) copies[count++] = copy;
  }
  q_->Update(copies, count);
  for (int32_t i = 0; i < count; ++i) delete copies[i];
  return true;
}

void QueryHandle::Delete() {
  if (q_) q_->Delete();
}

}  // namespace DB
