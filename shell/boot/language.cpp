/*
 * Holds the current text language and answers localised texts by id from that language's database.
 * Construction only picks a code; the database opens in Set, and until that succeeds GetText
 * answers placeholders. The file source, page buffer and database belong together: Set builds them
 * in that order and Close takes them down in reverse. The list of available languages is separate
 * state, and Set does not consult it.
 */
#include "shell/boot/language.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "shell/system/fileio.h"
#include "shell/tunables/mirelin.h"

// Created on first use and never deleted. The settings should be initialised before that first
// call, because the constructor reads the default code only once and otherwise takes "eng".
Language& Language::Instance() {
  static Language* language = new Language();
  return *language;
}

Language::Language() {
  const char* code = Mirelin::Instance().IsInitialised()
                         ? Mirelin::Instance().GetStringOr("OPTIONS/DEFAULT_TEXT_LANGUAGE", "eng")
                         : "eng";
  // The field holds three characters and the terminator, so a longer setting is cut: "english"
  // becomes "eng".
  std::snprintf(code_, sizeof code_, "%s", code);
}

void Language::DatabasePath(const char* code, char* out, size_t size) {
  std::snprintf(out, size, "data/cmn/fe/%s.db", code != nullptr ? code : "");
}

void Language::LoadAvailable() { LoadAvailableFrom(Mirelin::Instance().GetString("AVAILABLE_LANGS")); }

namespace {

// The next code of a list: tokens split at spaces, tabs, line feeds and commas, cut to three
// characters. Answers false at the end.
bool nextCode(const char*& p, char code[4]) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',') ++p;
  // Tested after the separators are skipped, so trailing ones do not yield an empty code.
  if (*p == '\0') return false;
  const char* start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ',') ++p;
  size_t length = static_cast<size_t>(p - start);
  // Only the copy is shortened; p already stands behind the whole token, so the rest of "english"
  // is not read as another code.
  if (length > 3) length = 3;
  std::memcpy(code, start, length);
  code[length] = '\0';
  return true;
}

}  // namespace

void Language::LoadAvailableFrom(const char* list) {
  // Reset first, so a null list leaves no languages. The loop checks the limit before nextCode
  // writes into the array; repeated codes are kept.
  availableCount_ = 0;
  if (list == nullptr) return;
  const char* p = list;
  while (availableCount_ < kMaxAvailable && nextCode(p, available_[availableCount_])) ++availableCount_;
}

// The comparison is exact and entries are cut to three characters, so a longer code never matches.
bool Language::ListContains(const char* list, const char* code) {
  if (list == nullptr || code == nullptr) return false;
  char entry[4];
  for (const char* p = list; nextCode(p, entry);) {
    if (std::strcmp(entry, code) == 0) return true;
  }
  return false;
}

bool Language::IsAvailable(const char* code) const {
  if (code == nullptr) return false;
  for (int i = 0; i < availableCount_; ++i) {
    if (std::strcmp(available_[i], code) == 0) return true;
  }
  return false;
}

const char* Language::GetFirstAvailable() {
  iterator_ = 0;
  return availableCount_ > 0 ? available_[0] : "";
}

// The position stops at the count, so further calls keep answering "" until GetFirstAvailable
// restarts the walk.
const char* Language::GetNextAvailable() {
  if (iterator_ < availableCount_) ++iterator_;
  return iterator_ < availableCount_ ? available_[iterator_] : "";
}

void Language::Close() {
  // The database goes first, as it was created on the source and buffer freed next. Nulling both
  // pointers lets Close run repeatedly.
  db_.Release();
  delete source_;
  source_ = nullptr;
  delete[] buffer_;
  buffer_ = nullptr;
}

// Null changes nothing. On any later failure the new code stays current with no database open.
void Language::Set(const char* code) {
  if (code == nullptr) return;
  std::snprintf(code_, sizeof code_, "%s", code);
  Close();
  char name[64];
  DatabasePath(code_, name, sizeof name);
  char path[SHELL_PATHSIZE];
  if (!SHELL_findDataFile(path, sizeof path, name) || !FILEIO_exists(path)) {
    PRINT_alert("Language - no text database %s\n", name);
    return;
  }
  source_ = new (std::nothrow) DB::PosixFileSource();
  DB::Text error;
  if (source_ == nullptr || !source_->Open(path, &error)) {
    PRINT_alert("Language - %s: %s\n", name, error.c_str());
    Close();
    return;
  }
  // The whole file in pages of 4 KB.
  constexpr uint32_t kPage = 4096;
  // Rounds up to whole pages: 10000 bytes need three, or 12288. An empty file still gets one page.
  uint32_t bytes = (source_->Size() + kPage - 1) / kPage * kPage;
  if (bytes == 0) bytes = kPage;
  buffer_ = new (std::nothrow) uint8_t[bytes];
  if (buffer_ == nullptr ||
      !db_.Create(source_, &allocator_, buffer_, static_cast<int32_t>(bytes), static_cast<int32_t>(kPage), false)) {
    PRINT_alert("Language - %s is not a usable text database\n", name);
    Close();
  }
}

DB::Text Language::GetText(int32_t id) {
  char placeholder[48];
  if (db_.IsOpen()) {
    DB::ResultSetHandle rows = db_.Query("language").Where(DB::EqualsCondition("textid", id)).Execute();
    // Only a single match counts; no row or several rows end in "not found".
    if (rows.GetNumRows() == 1) {
      DB::Text text = rows->GetRow(0).GetString("string");
      if (!text.empty()) return text;
      std::snprintf(placeholder, sizeof placeholder, "$%d is empty", id);
      return DB::Text(placeholder);
    }
  }
  std::snprintf(placeholder, sizeof placeholder, "$%d not found", id);
  return DB::Text(placeholder);
}

const char* Language_GetText(int id) {
  // Kept static so the returned pointer outlives the call; the next call replaces the text, so
  // callers must copy what they keep.
  static DB::Text text;
  text = Language::Instance().GetText(id);
  return text.c_str();
}
