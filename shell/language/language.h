// The text language: the current language, the languages this installation offers, the language
// database that localised texts are read from by id, and the collation order text comparison uses for
// characters outside ASCII. Every localised text of the game comes through Language::GetText.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/holders.h"
#include "foundation/system/string.h"
#include "foundation/system/tunable.h"

// The text languages offered (codes separated by spaces or commas), and the one used when no other
// is chosen (read as "eng" when absent).
inline Tunable<const char*> kAvailableLanguages{"AVAILABLE_LANGS"};
inline Tunable<const char*> kDefaultTextLanguage{"OPTIONS/DEFAULT_TEXT_LANGUAGE"};

class Language {
 public:
  static constexpr int kMaxAvailable = 16;

  // The one object, built on first use: the code from "OPTIONS/DEFAULT_TEXT_LANGUAGE" (default "eng"),
  // its database aimed at but not opened. Building it installs the comparison and text look-up that the
  // string classes use.
  static Language& Instance();

  // "OPTIONS/DEFAULT_TEXT_LANGUAGE", default "eng".
  static System::STRING GetDefault();
  // "data/cmn/fe/" + code + ".db".
  static System::STRING DatabasePath(const char* code);
  static void DatabasePath(const char* code, char* out, size_t size);
  // Whether a list of codes in the form of "AVAILABLE_LANGS" holds code.
  static bool ListContains(const char* list, const char* code);
  // A code may name a file: empty codes and codes with a separator or ".." are refused.
  static bool IsUsableCode(const char* code);

  // "AVAILABLE_LANGS" split at spaces, tabs, line feeds and commas, the first three characters of each
  // token, at most 16; notes the largest language file and creates the string cache's heap.
  void LoadAvailable();
  // The same from a list (no file sizes, no heap).
  void LoadAvailableFrom(const char* list);
  bool IsAvailable(const char* code) const;
  bool IsCurrentAvailable() const { return IsAvailable(code_.c_str()); }
  int GetAvailableCount() const { return availableCount_; }
  // The first code (and the iterator back to it); then the next ones, the empty text after the last.
  const char* GetFirstAvailable();
  const char* GetNextAvailable();

  // Makes code current: the database follows it, the string cache is filled again, the collation is
  // read (texts 5559 and 5560) and the front end refreshes its texts. A code that could leave the data
  // folder is refused with a message.
  void Set(const char* code);
  void Set(const System::STRING& code) { Set(code.c_str()); }
  // Closes the language database and empties the string cache.
  void Close();
  bool Is(const char* code) const;
  const char* GetCode() const { return code_.c_str(); }
  // The two-letter form of the current code ("en" for codes not in the table).
  System::STRING GetIsoCode() const;
  static const char* IsoCodeOf(const char* code);

  // The text of id: from the string cache first while it is in use, else from the database.
  System::STRING GetText(int32_t id);
  // The text of id from the database: "$<id> not found" without exactly one row, "$<id> is empty"
  // for an empty text.
  System::STRING LookupText(int32_t id);
  // GetText with every space a no-break space (UTF-8 C2 A0).
  System::STRING GetTextNonBreaking(int32_t id);
  // -1, 0 or 1: ASCII letters compared without case, other characters by the collation ranks.
  static int CompareText(const char* a, const char* b);

  bool UsesStringCache() const { return useStringCache_; }
  void SetUseStringCache(bool on) { useStringCache_ = on; }
  uint32_t LargestDatabase() const { return largestDatabase_; }
  DB::REDUX::Database& Database() { return database_; }
  // Collation in use (tests and the front end's sorting).
  void SetCollation(const System::WSTRING& chars, const System::WSTRING& ranks);

  // The language code for a locale name such as "pt_BR.UTF-8" ("eng" when none matches), and for the
  // system's locale (LC_ALL, LC_MESSAGES, then LANG).
  static const char* CodeFromLocale(const char* locale);
  static const char* SystemCode();

 private:
  Language();
  int CompareWith(const char* a, const char* b) const;

  System::STRING code_;
  DB::REDUX::Database database_;
  char available_[kMaxAvailable][4] = {};
  int availableCount_ = 0;
  int iterator_ = 0;
  bool useStringCache_ = false;
  uint32_t largestDatabase_ = 0;
  System::WSTRING collationChars_;
  System::WSTRING collationRanks_;
};

// The localised text of id for callers that want a plain pointer (the task loop's services); valid
// until the fourth call after it.
const char* Language_GetText(int id);
// The text of id read from the language database itself (not the match's text cache), or fallback when
// the text language has no such text (a missing text reads as "$<id> ..."): for what the game prints on
// its console, which must read well in any case. Valid until the fourth call after it.
const char* Language_GetTextOr(int id, const char* fallback);
// The text of id (or fallback) with "{0}" to "{3}" replaced by args[0..count), in out (cut to size). The
// text comes from a data file: it is never used as a printf format.
void Language_Format(int id, const char* fallback, char* out, size_t size, const char* const* args, int count);

// What runs after every language switch: the front end refreshes the texts it keeps. The boot installs
// the front end's routine; null (the default) runs nothing.
void Language_setRefreshHook(void (*hook)());
