// STAND-IN for the text language, until it is built: the current language code, the languages this
// installation offers ("AVAILABLE_LANGS"), and the localised texts by id from the language database
// "data/cmn/fe/<code>.db" (table "language": "textid", "string"). No string cache and no collation.
#pragma once

#include <cstdint>

#include "database/db.h"

class Language {
 public:
  static constexpr int kMaxAvailable = 16;
  static Language& Instance();
  // Whether a list of codes in the form of "AVAILABLE_LANGS" holds code.
  static bool ListContains(const char* list, const char* code);

  // "AVAILABLE_LANGS" split at spaces, tabs, line feeds and commas; the first three characters of each
  // token; at most 16.
  void LoadAvailable();
  void LoadAvailableFrom(const char* list);
  bool IsAvailable(const char* code) const;
  int GetAvailableCount() const { return availableCount_; }
  const char* GetFirstAvailable();
  const char* GetNextAvailable();
  // Makes code current and opens its database (a missing database leaves every text a placeholder).
  void Set(const char* code);
  const char* GetCode() const { return code_; }
  // The UTF-8 text of id; "$<id> not found" or "$<id> is empty" when there is none.
  DB::Text GetText(int32_t id);
  void Close();
  static void DatabasePath(const char* code, char* out, size_t size);

 private:
  Language();
  char code_[4] = {};
  char available_[kMaxAvailable][4] = {};
  int availableCount_ = 0;
  int iterator_ = 0;
  DB::Interface db_;
  DB::PosixFileSource* source_ = nullptr;
  DB::HeapAllocator allocator_;
  uint8_t* buffer_ = nullptr;
};

// The localised title shown to the user and naming the save folder: text 99 when the language has it.
const char* Language_GetText(int id);
