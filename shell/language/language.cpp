/*
 * Turns text ids into strings of the current language and compares strings by that language's
 * order. Set points the database at the new file, refills the string cache, reads the collation
 * and then runs the refresh hook. GetText asks the cache first while it is in use and falls back
 * to LookupText, which queries the database and answers a placeholder when there is no text. The
 * constructor hands comparison and look-up to the string classes, so they reach the one Language
 * object too. The free functions at the end lend out plain pointers from small rings of strings.
 */
#include "shell/language/language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "shell/language/langcache.h"
#include "foundation/system/fileio.h"

namespace {

System::STRING LookupHook(int32_t id) { return Language::Instance().GetText(id); }

// The next code of a list: tokens split at spaces, tabs, line feeds and commas, cut to three
// characters. Answers false at the end.
bool NextCode(const char*& p, char code[4]) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',') ++p;
  // Separators were skipped first, so those at the end of a list yield no empty code.
  if (*p == '\0') return false;
  const char* start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ',') ++p;
  size_t length = static_cast<size_t>(p - start);
  // "spani" becomes "spa", which leaves room for the terminator in code[4]. p already stands
  // behind the whole token, so the cut "ni" is not read as another code.
  if (length > 3) length = 3;
  std::memcpy(code, start, length);
  code[length] = '\0';
  return true;
}

struct IsoRow {
  const char* code;
  const char* iso;
};
// "mex" and "spa" share "es", so the table cannot be read backwards; CodeFromLocale tells them
// apart by region.
constexpr IsoRow kIso[] = {
    {"brp", "bp"}, {"dan", "da"}, {"dut", "nl"}, {"eng", "en"}, {"fre", "fr"}, {"ger", "de"}, {"gre", "el"},
    {"hun", "hu"}, {"ita", "it"}, {"jpn", "ja"}, {"kor", "ko"}, {"mex", "es"}, {"nor", "no"}, {"pol", "pl"},
    {"por", "pt"}, {"spa", "es"}, {"swe", "sv"}, {"chi", "ch"}, {"tha", "th"},
};

const char* DefaultCode() {
  const char* code = kDefaultTextLanguage.Get();
  return code != nullptr ? code : "eng";
}

}  // namespace

Language& Language::Instance() {
  // Never destroyed: texts may be asked for by anything that runs at exit.
  static Language* language = new Language();
  return *language;
}

// Both installed functions go through Instance(), so neither may be called before this constructor
// has returned.
Language::Language() : code_(DefaultCode()), database_(DatabasePath(DefaultCode()).c_str(), false) {
  DB::SetLanguageDatabase(&database_);
  System::SetTextLanguageFunctions(&Language::CompareText, &LookupHook);
}

System::STRING Language::GetDefault() { return System::STRING(DefaultCode()); }

System::STRING Language::DatabasePath(const char* code) {
  // The fixed parts take 15 characters, so a code of up to 112 fits with the terminator; a longer
  // path is cut.
  char path[128];
  DatabasePath(code, path, sizeof path);
  return System::STRING(path);
}

void Language::DatabasePath(const char* code, char* out, size_t size) {
  std::snprintf(out, size, "data/cmn/fe/%s.db", code != nullptr ? code : "");
}

bool Language::IsUsableCode(const char* code) {
  if (code == nullptr || code[0] == '\0') return false;
  if (std::strstr(code, "..") != nullptr) return false;
  for (const char* p = code; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':' || *p == '|') return false;
  return true;
}

// The entries are cut to three characters but code is not, so a longer code never matches.
bool Language::ListContains(const char* list, const char* code) {
  if (list == nullptr || code == nullptr) return false;
  char entry[4];
  for (const char* p = list; NextCode(p, entry);)
    if (std::strcmp(entry, code) == 0) return true;
  return false;
}

void Language::LoadAvailableFrom(const char* list) {
  availableCount_ = 0;
  iterator_ = 0;
  if (list == nullptr) return;
  // The count is tested before NextCode writes, so a seventeenth code cannot land behind
  // available_.
  const char* p = list;
  while (availableCount_ < kMaxAvailable && NextCode(p, available_[availableCount_])) ++availableCount_;
}

void Language::LoadAvailable() {
  LoadAvailableFrom(kAvailableLanguages.Get());
  // The language buffer of the front end holds the largest of the offered files.
  for (int i = 0; i < availableCount_ && FILESYS_isrunning(); ++i) {
    if (!IsUsableCode(available_[i])) continue;
    uint32_t size = FILEIO_size(DatabasePath(available_[i]).c_str());
    // The maximum only grows: a later, shorter list does not lower it.
    if (size > largestDatabase_) largestDatabase_ = size;
  }
  DB::LanguageDb::CreateHeap();
}

bool Language::IsAvailable(const char* code) const {
  if (code == nullptr) return false;
  for (int i = 0; i < availableCount_; ++i)
    if (std::strcmp(available_[i], code) == 0) return true;
  return false;
}

const char* Language::GetFirstAvailable() {
  iterator_ = 0;
  return availableCount_ > 0 ? available_[0] : "";
}

// Stops at the count, so further calls keep giving the empty text. The pointers lead into
// available_, which the next load overwrites.
const char* Language::GetNextAvailable() {
  if (iterator_ < availableCount_) ++iterator_;
  return iterator_ < availableCount_ ? available_[iterator_] : "";
}

namespace {
void (*g_refreshHook)() = nullptr;
}  // namespace

void Language_setRefreshHook(void (*hook)()) { g_refreshHook = hook; }

void Language::Set(const char* code) {
  if (!IsUsableCode(code)) {
    PRINT_alert("Language::Set - \"%s\" is not a language code\n", code ? code : "");
    return;
  }
  code_ = code;
  // The path must change before Fill, which reads the new file through LookupText.
  database_.SetPath(DatabasePath(code).c_str());
  DB::LanguageDb::Fill();
  // Neither 5559 nor 5560 is among the cached ids, so these come from the database even while the
  // cache is in use.
  collationChars_ = GetText(5559).ToWide();
  collationRanks_ = GetText(5560).ToWide();
  // Last, so that the hook already sees the new texts and collation.
  if (g_refreshHook != nullptr) g_refreshHook();
}

void Language::Close() {
  database_.Close();
  DB::LanguageDb::Clear();
}

// Ignores ASCII case, so "ENG" is "eng"; IsAvailable and IsoCodeOf compare exactly.
bool Language::Is(const char* code) const { return CompareText(code, code_.c_str()) == 0; }

const char* Language::IsoCodeOf(const char* code) {
  if (code != nullptr)
    for (const IsoRow& row : kIso)
      if (std::strcmp(row.code, code) == 0) return row.iso;
  return "en";
}

System::STRING Language::GetIsoCode() const { return System::STRING(IsoCodeOf(code_.c_str())); }

System::STRING Language::GetText(int32_t id) {
  if (useStringCache_) {
    bool found = false;
    System::STRING text = DB::LanguageDb::Find(id, &found);
    if (found) return text;
  }
  return LookupText(id);
}

System::STRING Language::LookupText(int32_t id) {
  char placeholder[48];
  if (DB::Interface* db = database_.GetInterface()) {
    DB::ResultSetHandle rows = db->Query("language").Where(DB::EqualsCondition("textid", id)).Execute();
    // More than one row for an id counts as not found, as does a database without an interface.
    if (rows.GetNumRows() == 1) {
      DB::Text text = rows->GetRow(0).GetString("string");
      if (!text.empty()) return System::STRING(text.c_str(), static_cast<int32_t>(text.size()));
      std::snprintf(placeholder, sizeof placeholder, "$%d is empty", id);
      return System::STRING(placeholder);
    }
  }
  std::snprintf(placeholder, sizeof placeholder, "$%d not found", id);
  return System::STRING(placeholder);
}

System::STRING Language::GetTextNonBreaking(int32_t id) {
  System::STRING text = GetText(id);
  System::STRING out;
  // Each space grows from one byte to two, so twice the length covers even a text of spaces alone.
  out.Reserve(text.Length() * 2);
  const char* p = text.c_str();
  // Start of the stretch not yet copied. Between two adjacent spaces it is empty, and only the
  // no-break space is added.
  const char* run = p;
  for (; *p; ++p) {
    if (*p != ' ') continue;
    out.InsertChars(out.Length(), run, static_cast<int32_t>(p - run));
    out.InsertChars(out.Length(), "\xC2\xA0", 2);
    run = p + 1;
  }
  out.InsertChars(out.Length(), run, static_cast<int32_t>(p - run));
  return out;
}

void Language::SetCollation(const System::WSTRING& chars, const System::WSTRING& ranks) {
  collationChars_ = chars;
  collationRanks_ = ranks;
}

int Language::CompareText(const char* a, const char* b) { return Instance().CompareWith(a, b); }

int Language::CompareWith(const char* a, const char* b) const {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  const uint16_t* chars = collationChars_.Text();
  const uint16_t* ranks = collationRanks_.Text();
  int32_t charCount = collationChars_.Length();
  int32_t rankCount = collationRanks_.Length();
  while (*a) {
    if (!*b) return 1;
    uint32_t ca = System::STRING::DecodeUtf8(&a);
    uint32_t cb = System::STRING::DecodeUtf8(&b);
    // Only when both are ASCII. An ASCII character against any other goes through the collation
    // list below.
    if (ca <= 127 && cb <= 127) {
      uint32_t ua = (ca >= 'a' && ca <= 'z') ? ca - 32 : ca;
      uint32_t ub = (cb >= 'a' && cb <= 'z') ? cb - 32 : cb;
      if (ua != ub) return ua < ub ? -1 : 1;
      continue;
    }
    int32_t ia = -1, ib = -1;
    for (int32_t i = 0; i < charCount && (ia < 0 || ib < 0); ++i) {
      if (ia < 0 && chars[i] == ca) ia = i;
      if (ib < 0 && chars[i] == cb) ib = i;
    }
    // Characters of equal rank sort together; a character outside the list counts as equal.
    if (ia < 0 || ib < 0 || ia >= rankCount || ib >= rankCount || ranks[ia] == ranks[ib]) continue;
    // Ranks decide only whether two characters are equal; the order comes from their positions in
    // the list. At positions 0 and 2 with ranks 1 and 2, the first sorts before the second.
    return ia < ib ? -1 : 1;
  }
  return *b ? -1 : 0;
}

const char* Language::CodeFromLocale(const char* locale) {
  if (locale == nullptr || std::strlen(locale) < 2) return "eng";
  char lang[3] = {locale[0], locale[1], 0};
  char c = locale[2];
  // A third letter means this is no two-letter language: "POSIX" stops here at its 'S'.
  if (c != '\0' && c != '_' && c != '.' && c != '@' && c != '-') return "eng";
  const char* region = (c == '_' || c == '-') ? locale + 3 : "";
  // Compares two characters only, so "BR.UTF-8" is BR. An empty region fails on its first
  // character, and nothing behind its end is read.
  auto regionIs = [region](const char* r) { return region[0] == r[0] && region[1] == r[1]; };
  struct Map {
    const char* language;
    const char* code;
  };
  static const Map kMap[] = {{"da", "dan"}, {"nl", "dut"}, {"en", "eng"}, {"fr", "fre"}, {"de", "ger"},
                             {"el", "gre"}, {"hu", "hun"}, {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"},
                             {"nb", "nor"}, {"nn", "nor"}, {"no", "nor"}, {"pl", "pol"}, {"sv", "swe"},
                             {"zh", "chi"}, {"th", "tha"}};
  if (std::strcmp(lang, "pt") == 0) return regionIs("BR") ? "brp" : "por";
  if (std::strcmp(lang, "es") == 0) return regionIs("MX") ? "mex" : "spa";
  for (const Map& m : kMap)
    if (std::strcmp(lang, m.language) == 0) return m.code;
  return "eng";
}

// The first variable with a value decides, even when it maps to nothing: LC_ALL "C" gives "eng"
// whatever LANG says.
const char* Language::SystemCode() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return CodeFromLocale(value);
  }
  return "eng";
}

const char* Language_GetText(int id) {
  static System::STRING ring[4];
  static int next = 0;
  System::STRING& slot = ring[next];
  // The fifth call comes back to the first slot and overwrites its text.
  next = (next + 1) % 4;
  slot = Language::Instance().GetText(id);
  return slot.c_str();
}

const char* Language_GetTextOr(int id, const char* fallback) {
  // Straight from the language database: the match's text cache holds the match's own texts only, and
  // these are read rarely (a miss there would be reported as a missing cache entry).
  static System::STRING ring[4];
  static int next = 0;
  System::STRING& slot = ring[next];
  next = (next + 1) % 4;
  slot = Language::Instance().LookupText(id);
  const char* text = slot.c_str();
  // The '$' marks a LookupText placeholder, so a real text that begins with '$' gives way to the
  // fallback too. The fallback is returned as passed, not copied into the ring.
  return text == nullptr || text[0] == '\0' || text[0] == '$' ? (fallback != nullptr ? fallback : "") : text;
}

// "{0} - {1} on penalties" with "4" and "3" gives "4 - 3 on penalties". An argument that is null
// or beyond count leaves nothing, "{4}" is copied as it stands, and braces inside an argument are
// not expanded. Both loops keep one byte for the terminator.
void Language_Format(int id, const char* fallback, char* out, size_t size, const char* const* args, int count) {
  if (out == nullptr || size == 0) return;
  const char* text = Language_GetTextOr(id, fallback);
  size_t w = 0;
  for (const char* p = text; *p != '\0' && w + 1 < size;) {
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '3' && p[2] == '}') {
      const int index = p[1] - '0';
      const char* arg = index < count && args != nullptr && args[index] != nullptr ? args[index] : "";
      for (; *arg != '\0' && w + 1 < size; ++arg) out[w++] = *arg;
      p += 3;
    } else {
      out[w++] = *p++;
    }
  }
  out[w] = '\0';
}
