/*
 * Keeps the registry of tunable declarations as a doubly linked list in order of construction,
 * threaded through the declarations themselves, so registering allocates nothing. Constructors
 * append and mark repeats of a name, destructors unlink and hand the repeats on, and the lookup,
 * report and creation functions walk the list. The rest builds and matches the keys of stems. The
 * list has no lock, so declarations must not come or go while another thread walks it.
 */
#include "foundation/system/tunable.h"

#include <cstdio>
#include <cstring>

#include "platform/core/sys.h"

namespace {

// Constant-initialised, so declarations made before main in any order find the list ready.
TunableDeclaration* g_first = nullptr;
// Null exactly when g_first is null; it lets a new declaration be appended without a walk.
TunableDeclaration* g_last = nullptr;

const char* typeName(TunableType type) {
  switch (type) {
    case TunableType::kInt:
      return "int";
    case TunableType::kFloat:
      return "float";
    default:
      return "text";
  }
}

// A stem and a plain key with the same text are different names and do not count as repeats.
bool sameName(const TunableDeclaration* a, const TunableDeclaration* b) {
  return a->IsStem() == b->IsStem() && std::strcmp(a->Key(), b->Key()) == 0;
}

}  // namespace

TunableDeclaration::TunableDeclaration(const char* key, TunableType type, bool stem, TunableFlags flags,
                                       const char* help)
    : key_(key != nullptr ? key : ""), type_(type), stem_(stem), flags_(flags), help_(help) {
  // Runs before this declaration is linked, so it cannot find itself.
  for (const TunableDeclaration* d = g_first; d != nullptr; d = d->next_) {
    if (sameName(d, this)) {
      duplicateOf_ = d;  // the first declaration of the name: it is met before its repeats
      break;
    }
  }
  previous_ = g_last;
  if (g_last != nullptr) g_last->next_ = this;
  else g_first = this;
  g_last = this;
}

TunableDeclaration::~TunableDeclaration() {
  if (previous_ != nullptr) previous_->next_ = next_;
  else g_first = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  else g_last = previous_;
  // Repeats point at the first declaration, not at each other, so when a repeat goes nothing
  // refers to it.
  if (duplicateOf_ != nullptr) return;
  // The repeats of this declaration now repeat the first of them, which stands alone.
  TunableDeclaration* first = nullptr;
  // List order decides the heir: if A goes while B and C repeat it, B becomes a first declaration
  // and C now repeats B.
  for (TunableDeclaration* d = g_first; d != nullptr; d = d->next_) {
    if (d->duplicateOf_ != this) continue;
    if (first == nullptr) {
      first = d;
      d->duplicateOf_ = nullptr;
    } else {
      d->duplicateOf_ = first;
    }
  }
}

const TunableDeclaration* TUNABLES_first() { return g_first; }

const TunableDeclaration* TUNABLES_find(const char* key) {
  if (key == nullptr) return nullptr;
  for (const TunableDeclaration* d = g_first; d != nullptr; d = d->Next()) {
    // Skipping repeats makes the answer the first declaration of the key; a stem is passed over
    // because its pattern is not a key.
    if (!d->IsStem() && d->DuplicateOf() == nullptr && std::strcmp(d->Key(), key) == 0) return d;
  }
  return nullptr;
}

int TUNABLES_reportDuplicates() {
  int count = 0;
  for (const TunableDeclaration* d = g_first; d != nullptr; d = d->Next()) {
    const TunableDeclaration* first = d->DuplicateOf();
    if (first == nullptr) continue;
    // Counts the repeats, not the keys: one key declared three times adds 2.
    ++count;
    PRINT_alert("Tunables - %s%s is declared twice (as %s and as %s): a key is declared once\n",
                d->IsStem() ? "the stem " : "", d->Key(), typeName(first->Type()), typeName(d->Type()));
  }
  return count;
}

int TUNABLES_createDeclaredKeys(bool (*create)(const char* key)) {
  if (create == nullptr) return 0;
  TunableReader* reader = SHELL_tunableReader();
  int created = 0;
  for (const TunableDeclaration* d = g_first; d != nullptr; d = d->Next()) {
    if (!d->CreatedAtLoad() || d->IsStem() || d->DuplicateOf() != nullptr) continue;
    int32_t value = 0;
    // Only presence matters here, so a key set to 0 is left alone. Without a reader every
    // candidate goes to create.
    if (reader != nullptr && reader->ReadInt(d->Key(), &value)) continue;
    // The walk continues from d afterwards, so create must not destroy the declaration it is
    // called for.
    if (create(d->Key())) ++created;
  }
  return created;
}

bool TUNABLES_stemKey(const char* pattern, int32_t n, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  const char* star = pattern != nullptr ? std::strchr(pattern, '*') : nullptr;
  // Exactly one star is accepted, since a single number could not fill two places.
  if (star == nullptr || std::strchr(star + 1, '*') != nullptr) return false;
  const int written = std::snprintf(out, size, "%.*s%d%s", static_cast<int>(star - pattern), pattern, n, star + 1);
  // snprintf returns the length the whole key needs, so a result equal to size is already cut.
  // "OPTIONS/VIBRATION*" with 3 gives 18 characters and needs a size of 19.
  if (written < 0 || static_cast<size_t>(written) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// On a mismatch the last star takes one more character of the key and the rest of the pattern is
// tried again. For "A1_B2_C" and "A*_C", the first "_" matches but "B" is not "C", so the star
// grows until it covers "1_B2" and "_C" meets the end. Earlier stars need no second try, because
// their shortest match leaves the most key for what follows.
bool TUNABLES_matchesPattern(const char* key, const char* pattern) {
  if (key == nullptr || pattern == nullptr) return false;
  // Glob matching with "*" only, backtracking to the last star.
  const char* k = key;
  const char* p = pattern;
  const char* star = nullptr;
  const char* retry = nullptr;
  while (*k != '\0') {
    if (*p == '*') {
      star = ++p;
      retry = k;
    } else if (*p == *k) {
      ++p;
      ++k;
    } else if (star != nullptr) {
      p = star;
      k = ++retry;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  // The key is used up, so whatever is left of the pattern after trailing stars is text the key
  // lacks.
  return *p == '\0';
}

void TUNABLES_reportStemMismatch(const char* key, const char* pattern) {
  PRINT_alert("Tunables - the key %s is read through the stem %s, which it does not match: it reads as absent\n",
              key != nullptr ? key : "(none)", pattern);
}
